/*
 * Deciphers a file while it is being read. open() and seek(0) reset the chain; readData() then
 * first hands out plain bytes left from the previous call, next fills the caller's memory with
 * whole blocks, and for a last stretch shorter than a block deciphers one into m_plain and keeps
 * the rest. Cipher bytes short of a block wait in m_partial, so the cipher is fed whole blocks in
 * file order, as its chaining needs.
 */
#include "AesEncryptedFile.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int BlockSize = AesCipher::BlockSize;
// Keeps one deciphering step within the cipher's int lengths.
constexpr qint64 MaxStep = qint64(1) << 30;

} // namespace

AesEncryptedFile::AesEncryptedFile(const QString &path, const QString &key)
    : QFile(path)
{
    QByteArray keyBytes = key.toLatin1();
    if (keyBytes.size() >= 16)
        m_cipher.setKey(reinterpret_cast<const uint8_t *>(keyBytes.constData()), 128);
    // The converted key text is this constructor's own copy, wiped before its memory is given
    // back.
    OPENSSL_cleanse(keyBytes.data(), static_cast<size_t>(keyBytes.size()));
}

AesEncryptedFile::~AesEncryptedFile()
{
    OPENSSL_cleanse(m_plain, sizeof m_plain);
}

bool AesEncryptedFile::open(OpenMode mode)
{
    restartChain();
    return QFile::open(mode);
}

bool AesEncryptedFile::seek(qint64 position)
{
    // The chain can only be followed from the start of the file.
    if (position == 0) {
        restartChain();
        return QFile::seek(0);
    }
    // A seek to the present position moves nothing and so leaves the chain whole.
    return position == pos();
}

void AesEncryptedFile::restartChain()
{
    const uint8_t zero[BlockSize] = {};
    m_cipher.setIV(zero);
    OPENSSL_cleanse(m_plain, sizeof m_plain);
    m_plainOffset = 0;
    m_plainLength = 0;
    m_partialLength = 0;
}

qint64 AesEncryptedFile::takePlain(char *data, qint64 maxSize)
{
    // Nothing is left once the offset reaches the length, which also holds after a restart, when
    // both are 0.
    const qint64 count = std::min<qint64>(maxSize, m_plainLength - m_plainOffset);
    if (count <= 0)
        return 0;
    std::memcpy(data, m_plain + m_plainOffset, static_cast<size_t>(count));
    m_plainOffset += static_cast<int>(count);
    return count;
}

qint64 AesEncryptedFile::readData(char *data, qint64 maxSize)
{
    if (!m_cipher.hasKey()) {
        setErrorString(QStringLiteral("No valid decryption key"));
        return -1;
    }
    qint64 done = takePlain(data, maxSize);
    bool endOfFile = false;
    while (done < maxSize && !endOfFile) {
        const qint64 room = maxSize - done;
        uint8_t *target = reinterpret_cast<uint8_t *>(data) + done;
        if (room >= BlockSize) {
            // Whole blocks are read straight into the caller's memory and deciphered there.
            const qint64 step = std::min(room, MaxStep) / BlockSize * BlockSize;
            std::memcpy(target, m_partial, static_cast<size_t>(m_partialLength));
            // With room for 40 bytes and 5 kept, step is 32 and 27 are wanted; if 20 arrive, 16 of
            // the 25 are deciphered and 9 kept for the next read.
            const qint64 wanted = step - m_partialLength;
            const qint64 got = QFile::readData(reinterpret_cast<char *>(target) + m_partialLength, wanted);
            if (got < 0)
                return done > 0 ? done : -1;
            const qint64 total = m_partialLength + got;
            const qint64 whole = total / BlockSize * BlockSize;
            m_partialLength = static_cast<int>(total - whole);
            std::memcpy(m_partial, target + whole, static_cast<size_t>(m_partialLength));
            if (!m_cipher.decryptBlocks(target, target, static_cast<int>(whole / BlockSize)))
                return -1;
            done += whole;
            // At least one byte was asked for, so 0 means the end.
            endOfFile = got == 0;
            // A short read hands over what is there rather than waiting for more.
            if (got < wanted && done > 0)
                break;
        } else {
            // Less room than a block: decipher one block and keep what does not fit.
            uint8_t block[BlockSize];
            std::memcpy(block, m_partial, static_cast<size_t>(m_partialLength));
            const qint64 got
                = QFile::readData(reinterpret_cast<char *>(block) + m_partialLength, BlockSize - m_partialLength);
            if (got < 0)
                return done > 0 ? done : -1;
            m_partialLength += static_cast<int>(got);
            std::memcpy(m_partial, block, static_cast<size_t>(m_partialLength));
            endOfFile = got == 0;
            if (m_partialLength < BlockSize)
                continue;
            m_partialLength = 0;
            if (!m_cipher.decryptBlocks(block, m_plain, 1))
                return -1;
            m_plainOffset = 0;
            m_plainLength = BlockSize;
            // With room for 6 bytes, 6 go out here and the next call begins with the other 10.
            done += takePlain(data + done, room);
        }
    }
    // Whole blocks are handed out first: a 20-byte file yields 16 bytes, and the following call
    // fails.
    if (done == 0 && endOfFile && m_partialLength > 0) {
        // The stored file is not a whole number of blocks: its tail cannot be deciphered.
        setErrorString(QStringLiteral("The encrypted file ends inside a cipher block"));
        return -1;
    }
    return done;
}
