#pragma once

#include "AesCipher.h"

#include <QFile>

// A QFile whose reads come out deciphered: the file holds the AES-128-CBC
// cipher text (zero IV) of a plain file padded to whole blocks, and any reader
// of a QIODevice (a QXmlStreamReader) reads the plain bytes, padding included.
// The key is the first 16 Latin-1 bytes of the key text; a shorter key text
// gives no key, and every read then fails.
// Reading is sequential: open() and seek(0) start the chain afresh, a seek
// elsewhere is refused. Writing is QFile's own and is not enciphered.
// One thread at a time, as any QIODevice.
class AesEncryptedFile : public QFile
{
public:
    AesEncryptedFile(const QString &path, const QString &key);
    ~AesEncryptedFile() override;

    using QFile::open;
    bool open(OpenMode mode) override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void restartChain();
    qint64 takePlain(char *data, qint64 maxSize);

    AesCipher m_cipher;
    // A deciphered block that did not fit into the caller's room.
    uint8_t m_plain[AesCipher::BlockSize] = {};
    int m_plainOffset = 0;
    int m_plainLength = 0;
    // Stored bytes read that do not yet make a whole block.
    uint8_t m_partial[AesCipher::BlockSize] = {};
    int m_partialLength = 0;
};
