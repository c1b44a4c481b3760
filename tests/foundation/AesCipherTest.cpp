/*
 * Checks AES enciphering against published vectors, then pins how the cipher object chains, pads,
 * works in place and refuses. Hex vectors become bytes through small helpers: keys, IVs and single
 * blocks go in as raw pointers, whole messages as CLBuffer. A cipher object carries its CBC chain
 * from one call to the next, so enciphering and deciphering use separate objects, and a new object
 * stands for a new start. Table rows run under SCOPED_TRACE, so a failure names its row.
 */
#include "AesCipher.h"
#include "CLBuffer.h"
#include "CLString.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>

namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

CLBuffer bufferOf(const QByteArray &bytes)
{
    return CLBuffer(bytes.constData(), bytes.size());
}

QByteArray bytesOf(const CLBuffer &buffer)
{
    return QByteArray(reinterpret_cast<const char *>(buffer.data()), static_cast<int>(buffer.length()));
}

// The pointer is good only while the array lives. In calls such as raw(hex(key)) the array is a
// temporary that dies at the end of the statement, so the callee must be done with the bytes, or
// have taken them over, by then.
const uint8_t *raw(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// NIST SP 800-38A, F.2.1 / F.2.3 / F.2.5: four blocks of CBC with this IV.
const char *const CbcIv = "000102030405060708090a0b0c0d0e0f";
// The four literals join into 64 bytes, one block each. Cuts at 32 or 48 bytes therefore fall on
// block boundaries.
const char *const CbcPlain = "6bc1bee22e409f96e93d7e117393172a"
                             "ae2d8a571e03ac9c9eb76fac45af8e51"
                             "30c81c46a35ce411e5fbc1191a0a52ef"
                             "f69f2445df4f9b17ad2b417be66c3710";

// One row per key size. keyBits must agree with the key text, at four bits per hex digit: 128 bits
// take 32 digits, 256 take 64.
struct CbcVector
{
    const char *name;
    int keyBits;
    const char *key;
    const char *cipher;
};

const CbcVector CbcVectors[] = {
    {"AES-128", 128, "2b7e151628aed2a6abf7158809cf4f3c",
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"AES-192", 192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
        "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
        "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"AES-256", 256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

} // namespace

// Single blocks go through without any chaining, so a failure here points at the key schedule or
// the rounds rather than at CBC. The round count follows the key size: keyBits / 32 + 6 gives 10,
// 12 and 14.
TEST(AesCipherTest, BlockFunctionMatchesFips197Examples)
{
    // FIPS-197 Appendix C: the same plain block under the three key sizes.
    struct Case
    {
        const char *name;
        int keyBits;
        const char *key;
        const char *cipher;
        int rounds;
    } cases[] = {
        {"AES-128", 128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {"AES-192", 192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {"AES-256", 256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
            "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AesCipher cipher(raw(hex(c.key)), c.keyBits);
        ASSERT_TRUE(cipher.hasKey());
        EXPECT_EQ(cipher.rounds(), c.rounds);
        uint8_t block[16];
        ASSERT_TRUE(cipher.encryptBlock(raw(plain), block));
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(block), 16), hex(c.cipher));
        // In place, back again.
        ASSERT_TRUE(cipher.decryptBlock(block, block));
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(block), 16), plain);
    }
}

TEST(AesCipherTest, CbcMatchesSp80038aVectorsInBothDirections)
{
    for (const CbcVector &v : CbcVectors) {
        SCOPED_TRACE(v.name);
        CLBuffer out;
        AesCipher encryptor(raw(hex(v.key)), v.keyBits, raw(hex(CbcIv)));
        ASSERT_TRUE(encryptor.encrypt(bufferOf(hex(CbcPlain)), out));
        EXPECT_EQ(bytesOf(out), hex(v.cipher));

        // The encryptor's chain now stands at the last cipher block, so deciphering needs a new
        // object that starts from the IV. The output buffer still holds the 64 cipher bytes; the
        // comparison below holds only if decrypt replaces them instead of appending.
        AesCipher decryptor(raw(hex(v.key)), v.keyBits, raw(hex(CbcIv)));
        ASSERT_TRUE(decryptor.decrypt(bufferOf(hex(v.cipher)), out));
        EXPECT_EQ(bytesOf(out), hex(CbcPlain));
    }
}

// Pins that the chaining value outlives a call: a message may be handed over in pieces and still
// gives the same bytes as in one go.
TEST(AesCipherTest, SecondCallContinuesTheChainOfTheFirst)
{
    const QByteArray plain = hex(CbcPlain);
    for (const CbcVector &v : CbcVectors) {
        SCOPED_TRACE(v.name);
        const QByteArray expected = hex(v.cipher);
        AesCipher encryptor(raw(hex(v.key)), v.keyBits, raw(hex(CbcIv)));
        CLBuffer first, second;
        // The first piece has to be whole blocks. A partial one would be padded in the middle of
        // the message, and the joined output would no longer match the vector.
        ASSERT_TRUE(encryptor.encrypt(bufferOf(plain.left(32)), first));
        ASSERT_TRUE(encryptor.encrypt(bufferOf(plain.mid(32)), second));
        EXPECT_EQ(bytesOf(first) + bytesOf(second), expected);

        // A fresh object starts from the IV again, so its output differs.
        AesCipher fresh(raw(hex(v.key)), v.keyBits, raw(hex(CbcIv)));
        CLBuffer restarted;
        // Here block three is mixed with the IV, where the continued chain used cipher block two.
        // The same plain bytes thus give different output.
        ASSERT_TRUE(fresh.encrypt(bufferOf(plain.mid(32)), restarted));
        EXPECT_NE(bytesOf(restarted), expected.mid(32));

        AesCipher decryptor(raw(hex(v.key)), v.keyBits, raw(hex(CbcIv)));
        // The cut lies at 48 bytes here but at 32 when enciphering, so the places where calls end
        // need not match between the two directions.
        ASSERT_TRUE(decryptor.decrypt(bufferOf(expected.left(48)), first));
        ASSERT_TRUE(decryptor.decrypt(bufferOf(expected.mid(48)), second));
        EXPECT_EQ(bytesOf(first) + bytesOf(second), plain);
    }
}

// Each added byte holds the number of bytes added: 15 bytes get one 0x01, 17 get fifteen 0x0F.
// Unlike PKCS#7, a message that already fills its last block gets nothing, so 16 stays 16 and an
// empty message stays empty. A reader can't always tell padding from content, which is why
// deciphering hands the padding back.
TEST(AesCipherTest, PadsAPartialLastBlockWithItsMissingCount)
{
    struct Case
    {
        const char *name;
        int length;
        int cipherLength;
    } cases[] = {
        {"empty", 0, 0},
        {"one byte", 1, 16},
        {"fifteen bytes", 15, 16},
        {"one block", 16, 16},
        {"seventeen bytes", 17, 32},
        {"two blocks", 32, 32},
        {"thirty-three bytes", 33, 48},
    };
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray plain(c.length, '\0');
        for (int i = 0; i < c.length; ++i)
            plain[i] = static_cast<char>('a' + i % 26);
        // Neither cipher is given an IV, so both start from the same default chaining value and
        // the round trip works without naming it.
        AesCipher encryptor(raw(key), 128);
        CLBuffer cipherText;
        ASSERT_TRUE(encryptor.encrypt(bufferOf(plain), cipherText));
        ASSERT_EQ(static_cast<int>(cipherText.length()), c.cipherLength);

        AesCipher decryptor(raw(key), 128);
        CLBuffer back;
        ASSERT_TRUE(decryptor.decrypt(cipherText, back));
        const int padding = c.cipherLength - c.length;
        // For whole blocks padding is 0 and the added array is empty, so one formula covers each
        // row.
        EXPECT_EQ(bytesOf(back), plain + QByteArray(padding, static_cast<char>(padding)));
    }
}

TEST(AesCipherTest, EnciphersAndDeciphersInPlace)
{
    const CbcVector &v = CbcVectors[0];
    CLBuffer data = bufferOf(hex(CbcPlain));
    AesCipher encryptor(raw(hex(v.key)), v.keyBits, raw(hex(CbcIv)));
    ASSERT_TRUE(encryptor.encrypt(data, data));
    EXPECT_EQ(bytesOf(data), hex(v.cipher));
    AesCipher decryptor(raw(hex(v.key)), v.keyBits, raw(hex(CbcIv)));
    // CBC mixes each deciphered block with the cipher block before it. In place, that cipher block
    // is overwritten by its own plain text, so it has to be kept aside first; otherwise the result
    // goes wrong from the second block on.
    ASSERT_TRUE(decryptor.decrypt(data, data));
    EXPECT_EQ(bytesOf(data), hex(CbcPlain));

    // A padded in-place encryption grows the buffer itself.
    CLBuffer text = bufferOf("seventeen bytes!!");
    AesCipher padder(raw(hex(v.key)), v.keyBits);
    ASSERT_TRUE(padder.encrypt(text, text));
    // 17 bytes need 15 of padding, which makes two blocks.
    EXPECT_EQ(text.length(), 32u);
}

TEST(AesCipherTest, KeyTextUsesTheLowByteOfEachUnit)
{
    const char16_t text[] = u"0123456789abcdef";
    // Braces are needed: with parentheses this line would declare a function taking a CLString
    // named text.
    AesCipher fromText {CLString(text)};
    AesCipher fromBytes(reinterpret_cast<const uint8_t *>("0123456789abcdef"), 128);
    ASSERT_TRUE(fromText.hasKey());
    uint8_t a[16] = {}, b[16] = {};
    // The keys are compared by what they do: the same zero block enciphered under equal keys gives
    // equal output.
    ASSERT_TRUE(fromText.encryptBlock(a, a));
    ASSERT_TRUE(fromBytes.encryptBlock(b, b));
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(a), 16), QByteArray(reinterpret_cast<char *>(b), 16));

    // A unit above 0xFF keeps only its low byte: U+0130 counts as 0x30, "0".
    const char16_t wide[] = u"\u0130123456789abcdef";
    AesCipher fromWide {CLString(wide)};
    uint8_t c[16] = {};
    ASSERT_TRUE(fromWide.encryptBlock(c, c));
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(c), 16), QByteArray(reinterpret_cast<char *>(b), 16));
}

// Four ways to end up without a key must look the same from outside: no key, zero rounds, refused
// calls and an emptied output.
TEST(AesCipherTest, CipherWithoutKeyRefusesAndEmptiesTheOutput)
{
    const uint8_t key[32] = {};
    struct Case
    {
        const char *name;
        AesCipher *cipher;
    };
    AesCipher none;
    AesCipher wrongSize(key, 64);
    AesCipher shortText {CLString(u"fifteen letters")};
    AesCipher rekeyed(key, 128);
    // A refused key size also drops the valid key set before it, so a caller that ignores the
    // result can't go on with the old key.
    EXPECT_FALSE(rekeyed.setKey(key, 100));
    Case cases[] = {{"no key", &none}, {"64 bits", &wrongSize}, {"15 units", &shortText}, {"refused re-key", &rekeyed}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.cipher->hasKey());
        EXPECT_EQ(c.cipher->rounds(), 0);
        // The output is filled beforehand, so a length of 0 afterwards shows that the failed call
        // emptied it.
        CLBuffer out = bufferOf("previous content");
        EXPECT_FALSE(c.cipher->encrypt(bufferOf("secret"), out));
        EXPECT_EQ(out.length(), 0u);
        out = bufferOf("previous content");
        // Sixteen bytes are a whole block, so the refusal comes from the missing key and not from
        // the length.
        EXPECT_FALSE(c.cipher->decrypt(bufferOf(QByteArray(16, 'x')), out));
        EXPECT_EQ(out.length(), 0u);
        uint8_t block[16] = {};
        EXPECT_FALSE(c.cipher->encryptBlock(block, block));
    }
}

TEST(AesCipherTest, RefusesToDecipherAPartialBlock)
{
    AesCipher cipher(raw(hex(CbcVectors[0].key)), 128);
    CLBuffer out = bufferOf("previous content");
    // The key is valid here, so the length alone causes the refusal: 17 bytes are one block and
    // one byte over. The whole block isn't delivered either; the output ends up empty.
    EXPECT_FALSE(cipher.decrypt(bufferOf(QByteArray(17, 'x')), out));
    EXPECT_EQ(out.length(), 0u);
}
