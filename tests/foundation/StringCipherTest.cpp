/*
 * Checks string encryption, digit scrambling and hex conversion against results built by hand or
 * by a second route. The encryption cases compare with AES-CBC run directly through OpenSSL, so a
 * mistake shared by encryptString and decryptString still shows. Stored data is the salt followed
 * by the cipher text, and the salt is also joined to the key text to form the AES key. Several
 * outputs start with a marker such as "kept" or "previous", which tells appended, untouched and
 * cleared results apart.
 */
#include "StringCipher.h"

#include "CLBuffer.h"
#include "CLString.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Sixteen one-byte characters, so a salt of 0, 8 or 16 characters gives an AES key of 16, 24 or 32
// bytes.
const QString Key = QStringLiteral("0123456789abcdef");
// Mixes characters of one, two and three UTF-8 bytes, so a mix-up of character count and byte
// count would break the round trip.
const QString NonAscii = QString::fromUtf8("Grüße aus Köln: 5 € für ½ Stück, 日本語, ação");

// The length is passed explicitly because cipher text can contain zero bytes, which would end a C
// string early.
QByteArray bytesOf(const CLBuffer &buffer)
{
    return QByteArray(reinterpret_cast<const char *>(buffer.data()), static_cast<int>(buffer.length()));
}

CLBuffer bufferOf(const QByteArray &bytes)
{
    return CLBuffer(bytes.constData(), bytes.size());
}

// AES-CBC with a zero IV and no padding of OpenSSL's own, straight from
// libcrypto, so the tests do not check the cipher with itself.
QByteArray openSslCbc(bool encrypting, const QByteArray &key, const QByteArray &input)
{
    // Any key size other than 16 or 24 selects AES-256, so callers must then pass 32 bytes.
    const EVP_CIPHER *type = key.size() == 16 ? EVP_aes_128_cbc()
        : key.size() == 24                    ? EVP_aes_192_cbc()
                                              : EVP_aes_256_cbc();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const unsigned char iv[16] = {};
    // One spare block, because EVP_CipherUpdate may need room for more than the input size; the
    // resize below trims it to what was really written.
    QByteArray output(input.size() + 16, '\0');
    int written = 0, last = 0;
    // With padding off, EVP_CipherFinal_ex fails when the input is no whole number of blocks.
    // Every failure comes back as an empty array, which then differs from the text or size the
    // tests expect.
    if (EVP_CipherInit_ex(context.get(), type, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), iv,
            encrypting ? 1 : 0)
            != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1
        || EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
               reinterpret_cast<const unsigned char *>(input.constData()), input.size())
            != 1
        || EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char *>(output.data()) + written, &last) != 1)
        return QByteArray();
    output.resize(written + last);
    return output;
}

// Builds the plain text that the stored format enciphers: UTF-8, a zero byte, then padding bytes
// that each hold the padding count. "abc" takes 4 bytes with its zero byte and gets 12 bytes of
// value 12.
QByteArray paddedText(const QString &text)
{
    QByteArray plain = text.toUtf8() + '\0';
    // The outer modulo turns 16 into 0, so text that already fills its blocks gets no padding.
    // Standard PKCS#7 would add a whole block here, which is why OpenSSL's own padding is switched
    // off above.
    const int padding = (16 - plain.size() % 16) % 16;
    return plain + QByteArray(padding, static_cast<char>(padding));
}

} // namespace

TEST(StringCipherTest, SaltedCipherTextHasTheSaltThenWholeBlocks)
{
    // The length is salt plus cipher text. Fifteen letters and the zero byte fill one block
    // exactly; sixteen letters make 17 bytes and need two. Nine two-byte letters make 19 bytes, so
    // they also need two, though a count of characters would suggest one.
    struct Case
    {
        const char *name;
        QString text;
        int length;
    } cases[] = {
        {"three letters", QStringLiteral("abc"), 16 + 16},
        {"fifteen letters", QStringLiteral("fifteen letters"), 16 + 16},
        {"sixteen letters: the zero byte starts a block", QStringLiteral("sixteen letters!"), 16 + 32},
        {"two-byte UTF-8", QString::fromUtf8("ééééééééé"), 16 + 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The four bytes already in the buffer must survive, since encryptString appends to its
        // output.
        CLBuffer out = bufferOf("kept");
        ASSERT_TRUE(encryptString(CLString(Key), 16, CLString(c.text), out));
        ASSERT_EQ(static_cast<int>(out.length()), 4 + c.length);
        EXPECT_EQ(bytesOf(out).left(4), QByteArray("kept"));

        // Deciphered with libcrypto itself: key + salt, zero IV, text, zero byte, padding.
        const QByteArray stored = bytesOf(out).mid(4);
        const QByteArray salt = stored.left(16);
        EXPECT_EQ(openSslCbc(false, Key.toLatin1() + salt, stored.mid(16)), paddedText(c.text));
    }
}

TEST(StringCipherTest, EmptyTextLeavesTheOutputUntouched)
{
    // Empty text counts as success but appends nothing, not even a salt.
    CLBuffer out = bufferOf("kept");
    EXPECT_TRUE(encryptString(CLString(Key), 16, CLString(), out));
    EXPECT_EQ(bytesOf(out), QByteArray("kept"));

    // An empty buffer is the matching stored form, so decryptString succeeds and keeps the earlier
    // text, whereas a failure clears it.
    CLString text(u"kept");
    EXPECT_TRUE(decryptString(CLString(Key), 16, CLBuffer(), text));
    EXPECT_EQ(text.toQString(), QStringLiteral("kept"));
}

TEST(StringCipherTest, NonAsciiTextSurvivesTheRoundTrip)
{
    // The names give key length plus salt length; the sum picks the AES variant. Without a salt
    // the key text alone is the 16-byte key.
    struct Case
    {
        const char *name;
        QString key;
        int saltLength;
    } cases[] = {
        {"16 + 16: AES-256", Key, 16},
        {"8 + 8: AES-128", QStringLiteral("k3y-text"), 8},
        {"16 + 8: AES-192", Key, 8},
        {"no salt", Key, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLBuffer stored;
        ASSERT_TRUE(encryptString(CLString(c.key), c.saltLength, CLString(NonAscii), stored));
        CLString back;
        ASSERT_TRUE(decryptString(CLString(c.key), c.saltLength, stored, back));
        EXPECT_EQ(back.toQString(), NonAscii);
    }
}

TEST(StringCipherTest, DeciphersTextStoredWithAFixedSalt)
{
    // Built here with libcrypto alone: salt bytes, then AES-256-CBC (key + salt, zero IV).
    const QByteArray salt = "Zq8LmN3pXr5tVw7y";
    const QString secret = QString::fromUtf8("pässwörd-€-42");
    const QByteArray stored = salt + openSslCbc(true, Key.toLatin1() + salt, paddedText(secret));
    // The secret has 17 UTF-8 bytes; with the zero byte that is 18, padded to 32, after the 16
    // salt bytes.
    ASSERT_EQ(stored.size(), 16 + 32);

    CLString text;
    ASSERT_TRUE(decryptString(CLString(Key), 16, bufferOf(stored), text));
    EXPECT_EQ(text.toQString(), secret);

    // Another key gives another text and no error: the format carries no check.
    CLString garbled;
    EXPECT_TRUE(decryptString(CLString(u"fedcba9876543210"), 16, bufferOf(stored), garbled));
    EXPECT_NE(garbled.toQString(), secret);
}

TEST(StringCipherTest, UnusableInputEmptiesTheText)
{
    CLBuffer stored;
    ASSERT_TRUE(encryptString(CLString(Key), 16, CLString(u"abc"), stored));
    const QByteArray bytes = bytesOf(stored);
    struct Case
    {
        const char *name;
        QByteArray data;
        int saltLength;
        QString key;
    } cases[] = {
        {"shorter than the salt", bytes.left(10), 16, Key},
        {"partial block after the salt", bytes.left(24), 16, Key},
        {"key and salt make no AES key", bytes, 15, Key},
        {"negative salt length", bytes, -1, Key},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLString text(u"previous");
        EXPECT_FALSE(decryptString(CLString(c.key), c.saltLength, bufferOf(c.data), text));
        EXPECT_TRUE(text.isEmpty());
    }

    // A 16-byte key with a salt of 10 makes 26 bytes, no AES key size. Unlike decryptString, a
    // failed encryptString leaves its output as it was.
    CLBuffer out = bufferOf("kept");
    EXPECT_FALSE(encryptString(CLString(Key), 10, CLString(u"abc"), out));
    EXPECT_EQ(bytesOf(out), QByteArray("kept"));
}

TEST(StringCipherTest, SaltsUseEveryAlphabetCharacterAndNothingElse)
{
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QSet<char> seen;
    QByteArray first;
    // 4000 draws: a character missing by chance is below one in 10^20.
    for (int i = 0; i < 250; ++i) {
        // A new buffer each round, because output is appended and the salt is read from the start.
        CLBuffer out;
        ASSERT_TRUE(encryptString(CLString(Key), 16, CLString(u"x"), out));
        const QByteArray salt = bytesOf(out).left(16);
        if (i == 0) {
            first = salt;
        } else if (i == 1) {
            EXPECT_NE(salt, first);
        }
        for (char ch : salt) {
            ASSERT_TRUE(alphabet.contains(ch)) << ch;
            seen.insert(ch);
        }
    }
    // Only characters from the alphabet got into the set, so equal sizes mean that each of them
    // was drawn.
    EXPECT_EQ(seen.size(), alphabet.size());
}

TEST(StringCipherTest, UnscramblesHandBuiltDigits)
{
    // The codes are three decimal digits despite their leading zeros: 072 is 72, 'H'. A count
    // digit follows and says how many filler digits to skip; a count of 0 marks the last
    // character, so the tail is not read. Input that breaks off or holds a non-digit ends the
    // reading, and the characters decoded so far are kept.
    struct Case
    {
        const char *name;
        const char16_t *scrambled;
        const char16_t *text;
    } cases[] = {
        {"empty", u"", u""},
        // lead-in | 'H' 072, 2 fillers | 'i' 105, 1 filler | '!' 033, last | tail
        {"three characters",
            u"123456"
            u"072"
            u"2"
            u"55"
            u"105"
            u"1"
            u"8"
            u"033"
            u"0"
            u"4711",
            u"Hi!"},
        {"one character, no tail",
            u"000000"
            u"122"
            u"0",
            u"z"},
        {"ends before the count digit",
            u"000000"
            u"065",
            u"A"},
        {"ends inside the fillers",
            u"000000"
            u"065"
            u"3"
            u"1",
            u"A"},
        {"ends inside a code",
            u"000000"
            u"065"
            u"1"
            u"1"
            u"06",
            u"A"},
        {"a letter among the digits",
            u"000000"
            u"065"
            u"1"
            u"1"
            u"0x6"
            u"0",
            u"A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLString out(u"previous");
        unscrambleString(out, CLString(c.scrambled));
        EXPECT_EQ(out.toQString(), QString::fromUtf16(c.text));
    }
}

TEST(StringCipherTest, ScrambledTextIsDigitsThatUnscrambleToTheText)
{
    const QString texts[] = {
        QStringLiteral("K"), QStringLiteral("The key text: 0123 ~!@#$%^&*()"), QString::fromLatin1("Latin-1 \xe9\xff")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Filler counts and tail length vary from call to call, so one round would try only a
        // single layout.
        for (int round = 0; round < 20; ++round) {
            CLString scrambled;
            ASSERT_TRUE(scrambleString(scrambled, CLString(text)));
            const QString digits = scrambled.toQString();
            // Lead-in 6, per character 3 + 1 + 0..3, tail 1..5; the last count is 0.
            EXPECT_GE(digits.size(), 6 + 5 * text.size() - 1 + 1);
            EXPECT_LE(digits.size(), 6 + 7 * text.size() - 3 + 5);
            for (QChar ch : digits)
                ASSERT_TRUE(ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) << digits.toStdString();
            CLString back;
            unscrambleString(back, scrambled);
            EXPECT_EQ(back.toQString(), text);
        }
    }
    CLString out(u"previous");
    EXPECT_TRUE(scrambleString(out, CLString()));
    EXPECT_TRUE(out.isEmpty());
    // The euro sign is 8364, too large for a three-digit code, so the text is refused rather than
    // cut short.
    EXPECT_FALSE(scrambleString(out, CLString(u"\u20ac")));
    EXPECT_TRUE(out.isEmpty());
}

TEST(StringCipherTest, HexHelpersUseUpperCaseDigitsOnly)
{
    // No zero in the array at first: fromUtf16 reads up to a zero, so byteToHex must write the
    // terminator itself.
    char16_t two[3] = {u'x', u'x', u'x'};
    byteToHex(0xA7, two);
    EXPECT_EQ(QString::fromUtf16(two), QStringLiteral("A7"));

    char16_t text[16] = u"ab";
    const uint8_t bytes[] = {0x00, 0x7F, 0xFF};
    // The digits go after the text already in the array, so the caller needs room for that text,
    // two characters per byte and the terminator.
    bytesToHex(bytes, text, 3);
    EXPECT_EQ(QString::fromUtf16(text), QStringLiteral("ab007FFF"));

    struct Case
    {
        const char *name;
        const char16_t *chars;
        uint8_t value;
    } cases[] = {
        {"7F", u"7F", 127},
        {"lower-case f stops the reading", u"7f", 7},
        {"bad first character", u"G1", 0},
        {"00", u"00", 0},
        {"FF", u"FF", 255},
        {"digit then end", u"9", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The start value occurs in no case, which shows that hexToByte writes a result even when
        // the first character is no digit.
        uint8_t value = 0xEE;
        hexToByte(c.chars, &value);
        EXPECT_EQ(value, c.value);
    }

    uint8_t decoded[3] = {0xEE, 0xEE, 0xEE};
    // The count is in characters here, not bytes as in bytesToHex. Seven characters hold three
    // pairs, and the array has no room for a byte from the odd last digit.
    hexToBytes(u"007FFF1", decoded, 7);
    EXPECT_EQ(decoded[0], 0x00);
    EXPECT_EQ(decoded[1], 0x7F);
    EXPECT_EQ(decoded[2], 0xFF);
}
