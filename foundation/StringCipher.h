#pragma once

#include <cstdint>

class CLBuffer;
class CLString;

// Salted string cipher. The stored form is the salt, one byte per character,
// followed by the AES-CBC cipher text (zero IV) of the text's UTF-8 bytes, a
// zero byte and the padding; nothing else. The cipher key is key + salt, so
// key length + saltLength must come to 16, 24 or 32 characters. The salt
// comes from the system's secure random source.
// The cipher carries no check: a wrong key gives a garbled text.

// Appends the salted cipher text of text to out. Nothing happens for an empty
// text (true) or when key and salt make no AES key (false).
bool encryptString(const CLString &key, int saltLength, const CLString &text, CLBuffer &out);
// Replaces out by the text deciphered from data. An empty data leaves out as
// it is (true); data shorter than the salt or not made of whole blocks after
// it, or a key that makes no AES key, empties out and gives false.
bool decryptString(const CLString &key, int saltLength, const CLBuffer &data, CLString &out);

// Scrambled texts hide key texts in the program as decimal digits: a lead-in
// of 6 digits, then per character its code in three digits, a filler count n
// (1 to 3, 0 after the last character) and n filler digits, then 1 to 5 tail
// digits. Reading stops at a count of 0 or where the digits run out.
void unscrambleString(CLString &out, const CLString &scrambled);
// Replaces out by a fresh scrambled form of text; false (out empty) when text
// holds a unit above 0xFF, which three digits of a Latin-1 code cannot carry.
bool scrambleString(CLString &out, const CLString &text);

// Two upper-case hex digits and a terminating 0 into out[0..2].
void byteToHex(uint8_t byte, char16_t out[3]);
// Appends the upper-case hex digits of count bytes to the zero-terminated out,
// which has room for 2 x count more units and the terminator.
void bytesToHex(const uint8_t *bytes, char16_t *out, int count);
// Reads two characters (0-9, A-F only) into *out; a character outside these
// ends the reading and *out keeps what was read so far (0 when the first is bad).
void hexToByte(const char16_t *chars, uint8_t *out);
// count characters into count / 2 bytes, pair by pair; an odd last character is ignored.
void hexToBytes(const char16_t *chars, uint8_t *out, int count);
