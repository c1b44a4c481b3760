/*
 * Encrypts texts with AES under a salted key, hides texts as runs of decimal digits, and converts
 * bytes to and from hex. encryptString draws a fresh salt and stores it in front of the cipher
 * text; decryptString reads it back from there, and both build the AES key through makeCipherKey,
 * so they must be given the same key and salt length. scrambleString writes the digit layout that
 * unscrambleString walks, so a change to one needs the same change in the other. The functions
 * share no state beyond constants and the random generators.
 */
#include "StringCipher.h"

#include "AesCipher.h"
#include "CLBuffer.h"
#include "CLString.h"

#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <cstring>

namespace {

constexpr char SaltAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Leaves out the terminating zero, which would otherwise be drawn as a salt character: 26 + 26 +
// 10 = 62.
constexpr int SaltAlphabetSize = sizeof SaltAlphabet - 1;
// Passed when a text is turned into bytes and when it is read back, so both directions agree on
// the encoding.
constexpr int UTF8 = 2;
// Longer than any key: key + salt must fit an AES key.
constexpr int MaxKeyLength = 32;

// key followed by the salt characters; no key when the total cannot be an AES key.
bool makeCipherKey(const CLString &key, const uint8_t *salt, int saltLength, AesCipher &cipher)
{
    // An 8-character key with an 8-character salt gives 16 bytes, passed to setKey as 128 bits.
    // Only the low byte of each key character counts.
    const int keyLength = key.length();
    // Must come before the copying below, since the sum is what keeps both copies inside keyBytes.
    if (saltLength < 0 || keyLength + saltLength > MaxKeyLength)
        return false;
    uint8_t keyBytes[MaxKeyLength];
    for (int i = 0; i < keyLength; ++i)
        keyBytes[i] = static_cast<uint8_t>(key.charAt(i) & 0xFF);
    std::memcpy(keyBytes + keyLength, salt, static_cast<size_t>(saltLength));
    const bool keyed = cipher.setKey(keyBytes, (keyLength + saltLength) * 8);
    // A plain memset on an array that is not read again may be optimised away; OPENSSL_cleanse is
    // not.
    OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    return keyed;
}

void appendDigit(CLString &out, int digit)
{
    out.append(static_cast<char16_t>(u'0' + digit));
}

// Scrambler digits only hide texts in the program; they need no secure source.
int randomBelow(int bound)
{
    // The bound itself is excluded: randomBelow(3) gives 0, 1 or 2.
    return static_cast<int>(QRandomGenerator::global()->bounded(bound));
}

int digitValue(char16_t unit)
{
    return unit >= u'0' && unit <= u'9' ? unit - u'0' : -1;
}

int hexValue(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

} // namespace

bool encryptString(const CLString &key, int saltLength, const CLString &text, CLBuffer &out)
{
    if (text.isEmpty())
        return true;
    if (saltLength < 0 || saltLength > MaxKeyLength)
        return false;
    uint8_t salt[MaxKeyLength];
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < saltLength; ++i)
        salt[i] = static_cast<uint8_t>(SaltAlphabet[random->bounded(SaltAlphabetSize)]);
    AesCipher cipher;
    if (!makeCipherKey(key, salt, saltLength, cipher))
        return false;

    CLBuffer plain;
    CLBuffer cipherText;
    // The steps run in this order and stop at the first failure. Room for salt and cipher text is
    // secured before either is appended, so a failure up to here adds nothing to out. With an
    // 8-character salt, "abc" takes 8 + 16 = 24 bytes.
    bool done = text.toMultiByte(plain, UTF8, true) && cipher.encrypt(plain, cipherText)
        && out.ensureAvailable(saltLength + static_cast<int>(cipherText.length()));
    if (done) {
        out.append(salt, saltLength);
        out.append(cipherText);
    }
    if (plain.length() > 0)
        OPENSSL_cleanse(plain.data(), plain.length());
    return done;
}

bool decryptString(const CLString &key, int saltLength, const CLBuffer &data, CLString &out)
{
    const int length = static_cast<int>(data.length());
    if (length == 0)
        return true;
    AesCipher cipher;
    // The salt length is compared with the data first, because makeCipherKey reads that many bytes
    // from the start of data.
    if (saltLength < 0 || saltLength > length || !makeCipherKey(key, data.data(), saltLength, cipher)) {
        out.clear();
        return false;
    }
    CLBuffer plain(data.at(saltLength), length - saltLength);
    if (length > saltLength && !plain.hasMemory()) {
        out.clear();
        return false;
    }
    // Deciphers in place, so plain holds readable text from here on and is wiped before the
    // successful return.
    if (!cipher.decrypt(plain, plain)) {
        out.clear();
        return false;
    }
    // The text ends at its zero byte; the padding after it is not part of it.
    const void *zero = plain.length() > 0 ? std::memchr(plain.data(), 0, plain.length()) : nullptr;
    // Without a zero byte the whole deciphered length is taken as text.
    const int textLength
        = zero ? static_cast<int>(static_cast<const uint8_t *>(zero) - plain.data()) : static_cast<int>(plain.length());
    if (textLength > 0)
        out.set(plain.data(), textLength, UTF8);
    else
        out.clear();
    if (plain.length() > 0)
        OPENSSL_cleanse(plain.data(), plain.length());
    return true;
}

// Skipping the lead-in, "12345606527806609" gives 065 = 'A', count 2, fillers 78, then 066 = 'B'
// and count 0, which ends the text "AB". A non-digit in a code also ends the reading, and the
// characters found so far stay in out. out is emptied first, so it must not be the same string as
// scrambled.
void unscrambleString(CLString &out, const CLString &scrambled)
{
    out.clear();
    const int length = scrambled.length();
    int start = 6; // after the lead-in
    while (start + 3 <= length) {
        const int hundreds = digitValue(scrambled.charAt(start));
        const int tens = digitValue(scrambled.charAt(start + 1));
        const int ones = digitValue(scrambled.charAt(start + 2));
        if (hundreds < 0 || tens < 0 || ones < 0)
            return;
        out.append(static_cast<char16_t>(hundreds * 100 + tens * 10 + ones));
        const int fillers = start + 3 < length ? digitValue(scrambled.charAt(start + 3)) : -1;
        if (fillers <= 0)
            return;
        // Three code digits, the count digit and the fillers: from 6 with 2 fillers to 12.
        start += 4 + fillers;
    }
}

bool scrambleString(CLString &out, const CLString &text)
{
    out.clear();
    const int length = text.length();
    if (length == 0)
        return true;
    // Lead-in, up to 7 digits per character, up to 5 tail digits.
    out.reserve(6 + 7 * length + 5);
    for (int i = 0; i < 6; ++i)
        appendDigit(out, randomBelow(9));
    for (int i = 0; i < length; ++i) {
        const char16_t unit = text.charAt(i);
        if (unit > 0xFF) {
            out.clear();
            return false;
        }
        // 'A' is 65 and becomes 0, 6, 5; the largest unit let through, 255, still fits three
        // digits.
        appendDigit(out, unit / 100);
        appendDigit(out, unit / 10 % 10);
        appendDigit(out, unit % 10);
        // The last character gets 0, the mark at which unscrambleString stops, so the tail digits
        // are never read as a character.
        const int fillers = i + 1 < length ? randomBelow(3) + 1 : 0;
        appendDigit(out, fillers);
        for (int f = 0; f < fillers; ++f)
            appendDigit(out, randomBelow(9));
    }
    const int tail = randomBelow(5) + 1;
    for (int i = 0; i < tail; ++i)
        appendDigit(out, randomBelow(9));
    return true;
}

void byteToHex(uint8_t byte, char16_t out[3])
{
    out[0] = HexDigits[byte >> 4];
    out[1] = HexDigits[byte & 0x0F];
    out[2] = 0;
}

void bytesToHex(const uint8_t *bytes, char16_t *out, int count)
{
    // Finds the end of the text already there, so out must hold a terminated string, if only an
    // empty one. "0A" plus the byte 0x1F becomes "0A1F".
    while (*out)
        ++out;
    for (int i = 0; i < count; ++i, out += 2)
        byteToHex(bytes[i], out);
    *out = 0;
}

// "4F" gives 4 * 16 + 15 = 79, "4x" gives 4 and "x4" gives 0. Lower-case hex letters count as bad
// characters.
void hexToByte(const char16_t *chars, uint8_t *out)
{
    unsigned value = 0;
    for (int i = 0; i < 2; ++i) {
        const int digit = hexValue(chars[i]);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    *out = static_cast<uint8_t>(value);
}

void hexToBytes(const char16_t *chars, uint8_t *out, int count)
{
    // With count 5 the pairs start at 0 and 2 and fill two bytes. A bad pair does not stop the
    // later ones.
    for (int i = 0; i + 1 < count; i += 2)
        hexToByte(chars + i, out + i / 2);
}
