#pragma once

#include "CLBuffer.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"

#include <cstdint>

// Short-message data as 3GPP TS 23.038 and TS 23.040 define it: the GSM 7-bit
// default alphabet with its extension table, UCS-2, septet packing, concatenated
// parts with a user data header, the length indicator, semi-octet digits and
// the time-stamp and time-zone fields. Plain functions without state: any thread.
//
// Unpacked septets are one GSM code per byte (0 to 127). The decoders take
// outside input: they read only within the buffers they are given.
namespace SmsPduCodec {

enum TextCoding : int {
    CODING_GSM7 = 0,
    CODING_UCS2 = 2,
};

// Text to unpacked septets, one UTF-16 unit at a time; an extension-table
// character becomes 0x1B and its code. False when a character needed an
// approximation (an accented letter written plain) or had no code at all
// (written as 0x24); in strict mode a character without a code stops the
// encoding with false.
bool encodeGsm7(const CLString &text, CLBuffer &septets, bool strict);

// Appends the characters of unpacked septets. An escape followed by a code
// outside the extension table gives nothing; a lone escape at the end ends the text.
void decodeGsm7(const CLBuffer &septets, CLString &text);

// Packs septets least significant bit first after fillBits (0 to 6) zero bits;
// false for an empty input or fill bits out of range.
bool packSeptets(const CLBuffer &septets, CLBuffer &packed, int fillBits);

// packed = septet count, then the packed septets after fillBits (0 to 6) bits.
// Writes the septets found; true only when all of them were there.
bool unpackSeptets(const CLBuffer &packed, CLBuffer &septets, int fillBits);

// Encodes the text with *coding and splits it. One part is the length octet
// and the text; longer texts become concatenated parts, each led by the
// six-octet user data header (0x05 0x00 0x03 reference count number) and no
// length octet. A part never ends between a GSM escape and its code nor
// between the two halves of a surrogate pair. A GSM text holding a character
// without any GSM code is sent as UCS-2 instead, and *coding says so. Other
// codings give one part of length 0. More than 255 parts: ERR_TOO_MANY_PARTS
// (SmsCodecCategory) with nothing added to parts.
CLStatusCode encodeMessage(const CLString &text, CLList<CLBuffer> &parts, int *coding, uint8_t reference = 0);

struct MessageLength
{
    int remaining = 0; // characters still free in the last part
    int parts = 0;
};

// What the text costs with that coding, counted as encodeMessage splits it
// (including its switch to UCS-2 for characters GSM lacks).
MessageLength messageLength(int coding, const CLString &text);

// "0"-"9" -> 0-9, "*" 10, "#" 11, "a" 12, "b" 13, "c" 14, anything else 255.
uint8_t digitToSemiOctet(char16_t digit);
// The inverse; 15 and above give 0 (no character).
char16_t semiOctetToDigit(uint8_t nibble);

// An address's digits two per octet, the first in the low nibble; an odd
// count ends with the filler 0xF. False, with nothing appended, for a character
// that is no semi-octet digit.
bool encodeSemiOctetDigits(const CLString &digits, CLBuffer &out);
// digitCount digits from the octets; false when the octets run out first or
// an expected digit is the filler.
bool decodeSemiOctetDigits(const CLBuffer &octets, int digitCount, CLString &digits);

// Time-stamp fields: tens in the low nibble, units in the high nibble.
int decodeSemiOctetValue(uint8_t octet);
// 0..99; anything else gives 255.
uint8_t encodeSemiOctetValue(int value);

// Time zone in quarters of an hour: tens limited to three bits, bit 3 the sign.
int decodeTimeZone(uint8_t octet);
// Tens of 8 or more give 255.
uint8_t encodeTimeZone(int quarters);

} // namespace SmsPduCodec
