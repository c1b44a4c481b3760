/*
 * Writes enciphered files into a temporary directory and reads them back through AesEncryptedFile,
 * directly or beneath a QXmlStreamReader. The stored bytes come from libcrypto, so a mistake made
 * alike in both directions of the project's own cipher can't cancel out. Reading doesn't strip the
 * padding, so expected contents are the padded text. The CBC chain runs from the start of the
 * file, which is why opening and rewinding restart it and a seek into the middle is refused.
 */
#include "AesEncryptedFile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Exactly 16 characters, which as Latin-1 give the 16 bytes of an AES-128 key.
const QString Key = QStringLiteral("Sixteen byte key");

// The outer % 16 turns a result of 16 into 0, so whole blocks get no padding. Nine bytes get (16 -
// 9) % 16 = 7 bytes of 0x07; 32 bytes get none.
QByteArray padded(const QByteArray &plain)
{
    const int padding = (16 - plain.size() % 16) % 16;
    return plain + QByteArray(padding, static_cast<char>(padding));
}

// The stored form, made with libcrypto alone: AES-128-CBC, zero IV, padded to whole blocks.
QByteArray enciphered(const QByteArray &plain, const QString &key = Key)
{
    const QByteArray input = padded(plain);
    // The deleter frees the context when the function returns.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const unsigned char iv[16] = {};
    QByteArray output(input.size(), '\0');
    int written = 0;
    // libcrypto reads 16 key bytes from the pointer, so the text must supply at least that many.
    // The named array keeps them alive during the call.
    const QByteArray keyBytes = key.toLatin1().left(16);
    EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                  reinterpret_cast<const unsigned char *>(keyBytes.constData()), iv),
        1);
    // libcrypto's own padding would add a full block to input that is already whole, and would
    // hold the last block back for a final call. With it off, one update writes as many bytes as
    // it reads, so output can be the size of input and no final call follows.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EXPECT_EQ(EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
                  reinterpret_cast<const unsigned char *>(input.constData()), input.size()),
        1);
    EXPECT_EQ(written, input.size());
    return output;
}

class AesEncryptedFileTest : public ::testing::Test
{
protected:
    // EXPECT is used because gtest's ASSERT macros return without a value and so can't stand in a
    // function that returns one. The file closes when it goes out of scope, so its bytes are on
    // disk before the caller opens the path.
    QString write(const QString &name, const QByteArray &stored)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(stored), stored.size());
        return path;
    }

    // Reads the file through an unbuffered device in pieces of chunk bytes.
    static QByteArray readInChunks(AesEncryptedFile &file, int chunk)
    {
        QByteArray all;
        QByteArray piece(chunk, '\0');
        // The bound turns a device that never reports its end into a failed comparison instead of
        // a hanging test. End and error both stop the loop; an early error shows up as missing
        // bytes.
        for (int guard = 0; guard < 100000; ++guard) {
            const qint64 got = file.read(piece.data(), chunk);
            if (got <= 0)
                break;
            all.append(piece.constData(), static_cast<int>(got));
        }
        return all;
    }

    // Removes the directory and the files in it when the test's fixture is destroyed.
    QTemporaryDir m_dir;
};

// Mixes CR LF with LF and holds multi-byte UTF-8 letters. QIODevice::Text would drop the CR, so
// tests that compare the bytes open the file without that flag.
const QByteArray Document = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<connection version=\"2\">\r\n"
                                       "  <server host=\"call.example.net\" port=\"5061\"/>\n"
                                       "  <label>Zentrale Köln – Empfang</label>\n"
                                       "  <backup host=\"backup.example.net\"/>\n"
                                       "</connection>\n");

} // namespace

TEST_F(AesEncryptedFileTest, XmlReaderReadsTheEncipheredDocument)
{
    const QString path = write("connection.xml.aes", enciphered(Document));
    AesEncryptedFile file(path, Key);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QXmlStreamReader xml(&file);
    QStringList seen;
    QString label;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // An element without a host gives an empty value, hence "connection@". This must be
            // recorded before the label's text is read, because readElementText moves the reader
            // on to the label's end tag.
            seen << xml.name().toString() + QLatin1Char('@') + xml.attributes().value(QLatin1String("host")).toString();
            if (xml.name() == QLatin1String("label"))
                label = xml.readElementText();
        }
        // The padding follows the document element; the reader stops there.
        if (xml.isEndElement() && xml.name() == QLatin1String("connection"))
            break;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(seen, QStringList({"connection@", "server@call.example.net", "label@", "backup@backup.example.net"}));
    EXPECT_EQ(label, QString::fromUtf8("Zentrale Köln – Empfang"));
}

TEST_F(AesEncryptedFileTest, OneBlockReadsBackWithItsPadding)
{
    const QByteArray plain = "<a>hi</a>";
    const QString path = write("one.aes", enciphered(plain));
    AesEncryptedFile file(path, Key);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The text has 9 bytes, so 7 bytes of value 7 fill the block.
    EXPECT_EQ(file.readAll(), plain + QByteArray(7, '\x07'));
}

TEST_F(AesEncryptedFileTest, ReadsOfAnySizeFollowTheChain)
{
    // 300 bytes pad to 304, or 19 blocks. The pattern repeats after 57 bytes, which shares no
    // factor with 16, so no two blocks are alike and a misplaced one shows.
    QByteArray plain;
    for (int i = 0; i < 300; ++i)
        plain += static_cast<char>('A' + i % 57);
    const QString path = write("chunks.aes", enciphered(plain));
    const QByteArray expected = padded(plain);
    // The sizes lie below, at and just beside one and two blocks, so reads stop inside blocks and
    // later reads must deliver the rest. 4096 asks for more than the whole file.
    for (int chunk : {1, 5, 15, 16, 17, 31, 33, 64, 4096}) {
        SCOPED_TRACE(chunk);
        AesEncryptedFile file(path, Key);
        // Unbuffered, since QIODevice would otherwise fetch larger pieces itself and hide the
        // small sizes from the device.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_EQ(readInChunks(file, chunk), expected);
    }
}

TEST_F(AesEncryptedFileTest, EveryOpeningStartsTheChainAfresh)
{
    const QString path = write("twice.aes", enciphered(Document));
    const QByteArray expected = padded(Document);

    // Two objects are open on one file at once, so reading one to its end must not move the
    // other's chain.
    AesEncryptedFile first(path, Key), second(path, Key);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), expected);
    EXPECT_EQ(second.readAll(), expected);

    // The same object again: reopened, and rewound.
    first.close();
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), expected);
    // Going back to 0 must reset the chain along with the file position; otherwise the first block
    // would be mixed with the last cipher block read.
    ASSERT_TRUE(first.seek(0));
    EXPECT_EQ(first.readAll(), expected);
    // The chain cannot be entered in the middle of the file.
    EXPECT_FALSE(first.seek(5));
}

TEST_F(AesEncryptedFileTest, EmptyFileReadsAsEmpty)
{
    const QString path = write("empty.aes", QByteArray());
    // An empty text gets no padding, so a file of zero bytes is a valid stored form and opens
    // without error.
    AesEncryptedFile file(path, Key);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_TRUE(file.readAll().isEmpty());
    EXPECT_TRUE(file.atEnd());
}

TEST_F(AesEncryptedFileTest, WrongKeyMakesTheXmlMalformed)
{
    const QString path = write("wrong.aes", enciphered(Document));
    AesEncryptedFile file(path, QStringLiteral("Another 16B key!"));
    // Opening succeeds because nothing in the stored form tells whether the key fits. A wrong key
    // shows only in the garbage that the XML reader then rejects.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QXmlStreamReader xml(&file);
    for (int guard = 0; guard < 1000 && !xml.atEnd(); ++guard)
        xml.readNext();
    EXPECT_TRUE(xml.hasError());
}

TEST_F(AesEncryptedFileTest, OnlyTheFirstSixteenKeyCharactersCount)
{
    const QString path = write("long.aes", enciphered(Document));
    // The file was enciphered with the first 16 characters alone, so equal output shows that the
    // rest is ignored.
    AesEncryptedFile file(path, Key + QStringLiteral(" and more"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), padded(Document));
}

TEST_F(AesEncryptedFileTest, ReportsAReadErrorWhereNothingCanBeDeciphered)
{
    // A key text too short for AES-128.
    const QString path = write("short.aes", enciphered(Document));
    AesEncryptedFile shortKey(path, QStringLiteral("short"));
    // Opening succeeds even with an unusable key; the failure comes with the first read.
    ASSERT_TRUE(shortKey.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    char buffer[64];
    EXPECT_EQ(shortKey.read(buffer, sizeof buffer), -1);

    // A stored file cut inside a block: the whole blocks come out, then an error.
    const QByteArray stored = enciphered(Document);
    // 40 bytes are two whole blocks and 8 bytes over. A CBC block needs just itself and the one
    // before it, so the cut doesn't harm the first 32 bytes. They arrive as a short read, and the
    // error waits for the next call.
    const QString cut = write("cut.aes", stored.left(40));
    AesEncryptedFile truncated(cut, Key);
    ASSERT_TRUE(truncated.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(truncated.read(buffer, sizeof buffer), 32);
    EXPECT_EQ(QByteArray(buffer, 32), Document.left(32));
    EXPECT_EQ(truncated.read(buffer, sizeof buffer), -1);

    AesEncryptedFile missing(m_dir.filePath("missing.aes"), Key);
    // Unlike a bad key or a cut file, a missing file already fails when opened.
    EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
}
