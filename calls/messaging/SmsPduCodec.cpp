/*
 * Turns text into the octets of short-message parts and back, and converts the digit, time and
 * zone fields. Both encodeMessage and messageLength run the text through encodeText, which may
 * switch the coding, and then through splitPoints, so the cost shown and the parts produced agree.
 * GSM text stays one code per byte throughout that path; packing into seven bits is a separate
 * step through packSeptets. The GSM lookup table is the only state, built on first use and
 * constant afterwards.
 */
#include "SmsPduCodec.h"

#include "SmsCodecCategory.h"

#include <cstdlib>
#include <vector>

namespace SmsPduCodec {

namespace {

const uint8_t kEscape = 0x1B;
// U+0000 can mark "no character" because neither GSM table contains it.
const char16_t kNone = 0;

// The default alphabet by GSM code; 0x1B is the escape and has no character.
const char16_t kDefaultAlphabet[128] = {
    u'@', u'\u00A3', u'$', u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC', //
    u'\u00F2', u'\u00C7', u'\n', u'\u00D8', u'\u00F8', u'\r', u'\u00C5', u'\u00E5', //
    u'\u0394', u'_', u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8', //
    u'\u03A3', u'\u0398', u'\u039E', kNone, u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9', //
    u' ', u'!', u'"', u'#', u'\u00A4', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/', //
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?', //
    u'\u00A1', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O', //
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC',
    u'\u00A7', //
    u'\u00BF', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o', //
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC',
    u'\u00E0', //
};

struct Extension
{
    uint8_t code;
    char16_t character;
};

// Each of these costs two septets, the escape and the code, so a euro sign takes the room of two
// plain letters.
const Extension kExtensionTable[] = {
    {0x0A, u'\f'},
    {0x14, u'^'},
    {0x28, u'{'},
    {0x29, u'}'},
    {0x2F, u'\\'},
    {0x3C, u'['},
    {0x3D, u'~'},
    {0x3E, u']'},
    {0x40, u'|'},
    {0x65, u'\u20AC'},
};

// The code is one of the default alphabet; the characters are a zero-terminated list that all turn
// into it.
struct Approximation
{
    uint8_t code;
    const char16_t *characters;
};

// Letters the default alphabet lacks, written as the nearest letter it has.
const Approximation kApproximations[] = {
    {0x7F, u"À"},
    {0x41, u"ÁÂÃĀĂĄ"},
    {0x61, u"áâãªāăą"},
    {0x04, u"È"},
    {0x05, u"É"},
    {0x45, u"ÊËĒĔĖĘĚ"},
    {0x65, u"êëēĕėęě"},
    {0x09, u"ç"},
    {0x43, u"ĆĈĊČ"},
    {0x63, u"ćĉċč"},
    {0x07, u"Ì"},
    {0x49, u"ÍÎÏĨĪĬĮİ"},
    {0x69, u"íîïĩīĭįı"},
    {0x08, u"Ò"},
    {0x4F, u"ÓÔÕŌŎŐ"},
    {0x6F, u"óôõºōŏő"},
    {0x59, u"ÝŶŸ"},
    {0x79, u"ÿŷ"},
    {0x64, u"ďđ"},
    {0x44, u"ĎĐ"},
    {0x67, u"ĝğġģ"},
    {0x47, u"ĜĞĠĢ"},
    {0x68, u"ĥħ"},
    {0x48, u"ĤĦ"},
    {0x6A, u"ĵ"},
    {0x4A, u"Ĵ"},
    {0x6B, u"ķĸ"},
    {0x4B, u"Ķ"},
    {0x6C, u"ĺļľŀł"},
    {0x4C, u"ĹĻĽĿŁ"},
    {0x6E, u"ńņňŉŋ"},
    {0x4E, u"ŃŅŇŊ"},
    {0x72, u"ŕŗř"},
    {0x52, u"ŔŖŘ"},
    {0x73, u"śŝşš"},
    {0x53, u"ŚŜŞŠ"},
    {0x74, u"ţťŧ"},
    {0x54, u"ŢŤŦ"},
    {0x06, u"Ù"},
    {0x75, u"úûũūŭůűų"},
    {0x55, u"ÚÛŨŪŬŮŰŲ"},
    {0x77, u"ŵ"},
    {0x57, u"Ŵ"},
    {0x7A, u"źżž"},
    {0x5A, u"ŹŻŽ"},
    {0x22, u"«»"},
};

// Exact and Extension keep the character, Approximated changes it but stays in GSM, and Missing is
// what moves a whole message to UCS-2.
enum class Fit : uint8_t { Missing, Exact, Extension, Approximated };

struct GsmCode
{
    Fit fit;
    uint8_t code;
};

// Every UTF-16 unit's GSM code, built once from the tables above.
const GsmCode &gsmCodeOf(char16_t c)
{
    // The order of the three passes matters, as a later one overwrites an earlier. É is listed as
    // an approximation (0x05) but also stands in the default alphabet, so it ends as Exact with
    // 0x1F.
    static const std::vector<GsmCode> table = [] {
        std::vector<GsmCode> codes(0x10000, GsmCode {Fit::Missing, 0});
        for (const Approximation &row : kApproximations) {
            for (const char16_t *p = row.characters; *p; ++p)
                codes[*p] = {Fit::Approximated, row.code};
        }
        for (const Extension &entry : kExtensionTable)
            codes[entry.character] = {Fit::Extension, entry.code};
        // Skipping the escape's slot keeps U+0000 Missing; otherwise that unit would be encoded as
        // a bare 0x1B.
        for (int code = 0; code < 128; ++code) {
            if (kDefaultAlphabet[code] != kNone)
                codes[kDefaultAlphabet[code]] = {Fit::Exact, static_cast<uint8_t>(code)};
        }
        return codes;
    }();
    // The table has 0x10000 entries, so any UTF-16 unit is a valid index.
    return table[c];
}

char16_t extensionCharacter(uint8_t code)
{
    for (const Extension &entry : kExtensionTable) {
        if (entry.code == code)
            return entry.character;
    }
    return kNone;
}

// One unit's septets; Missing appends nothing.
Fit appendGsm7(char16_t c, CLBuffer &septets)
{
    const GsmCode &gsm = gsmCodeOf(c);
    // The escape is a septet of its own and must come directly before the code, since the decoder
    // and partEnd both rely on that pairing.
    if (gsm.fit == Fit::Extension)
        septets.append(kEscape);
    if (gsm.fit != Fit::Missing)
        septets.append(gsm.code);
    return gsm.fit;
}

// Whether any unit of the text has neither a GSM code nor an approximation.
bool needsUcs2(const CLString &text)
{
    // Surrogates have no GSM code, so one emoji is enough to answer true. An approximated letter
    // is not: "ą" goes out as "a" without a change of coding.
    for (int i = 0; i < text.length(); ++i) {
        if (gsmCodeOf(text.charAt(i)).fit == Fit::Missing)
            return true;
    }
    return false;
}

void encodeUcs2(const CLString &text, CLBuffer &out)
{
    out.ensureAvailable(text.length() * 2);
    for (int i = 0; i < text.length(); ++i) {
        char16_t unit = text.charAt(i);
        // High octet first, the order partEnd reads back: U+20AC becomes 0x20 0xAC.
        out.append(static_cast<uint8_t>(unit >> 8));
        out.append(static_cast<uint8_t>(unit & 0xFF));
    }
}

// The encoded octets (septets for GSM) of the text in the coding, after
// moving a GSM text that GSM cannot carry to UCS-2.
void encodeText(const CLString &text, int &coding, CLBuffer &encoded)
{
    // The switch has to come before encoding, so that encodeGsm7 meets no Missing character here
    // and writes no substitute. The caller gets the new coding and must use it for capacities. An
    // unknown coding leaves the output empty.
    if (coding == CODING_GSM7 && needsUcs2(text))
        coding = CODING_UCS2;
    if (coding == CODING_GSM7)
        encodeGsm7(text, encoded, false);
    else if (coding == CODING_UCS2)
        encodeUcs2(text, encoded);
}

struct Capacity
{
    int single; // octets of a text sent whole
    int part; // octets behind the header of a concatenated part
    int step; // octets of one character (UTF-16 unit)
};

Capacity capacityOf(int coding)
{
    // A message holds 140 octets, which is 1120 bits or 160 septets. The six-octet header leaves
    // 134 octets: 67 UTF-16 units, or 1072 bits, enough for 153 whole septets.
    return coding == CODING_UCS2 ? Capacity {140, 134, 2} : Capacity {160, 153, 1};
}

// Where a part starting at `from` ends: at most capacity.part octets, moved back
// so that neither an escape pair nor a surrogate pair is cut.
int partEnd(const CLBuffer &encoded, int from, int coding)
{
    const Capacity capacity = capacityOf(coding);
    const int length = static_cast<int>(encoded.length());
    int end = from + capacity.part;
    // The rest fits, so no pair can be cut. Past this point at least one more octet follows `end`.
    if (end >= length)
        return length;
    const uint8_t *data = encoded.data();
    // Part capacity, cuts and total length are all even in UCS-2, so `end` falls between units and
    // the octet at end + 1 exists.
    if (coding == CODING_UCS2) {
        // A stray half of a pair in malformed text is cut like any unit.
        const char16_t last = static_cast<char16_t>(data[end - 2] << 8 | data[end - 1]);
        const char16_t next = static_cast<char16_t>(data[end] << 8 | data[end + 1]);
        if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF)
            end -= 2;
    } else if (data[end - 1] == kEscape) {
        // No table entry has the code 0x1B, so a last septet with that value is an escape whose
        // code would fall into the next part. With a euro sign at septets 152 and 153, this part
        // ends after 152 and the next begins with the whole pair.
        end -= 1;
    }
    return end;
}

// The part boundaries of a concatenated message, each part's end.
void splitPoints(const CLBuffer &encoded, int coding, std::vector<int> &ends)
{
    int from = 0;
    // Terminates because a part gives back two octets at most and so always advances. 161 plain
    // letters give the ends 153 and 161.
    while (from < static_cast<int>(encoded.length())) {
        from = partEnd(encoded, from, coding);
        ends.push_back(from);
    }
}

} // namespace

bool encodeGsm7(const CLString &text, CLBuffer &septets, bool strict)
{
    // Exact growth: room for the worst case (every character escaped) first.
    septets.ensureAvailable(text.length() * 2);
    bool exact = true;
    for (int i = 0; i < text.length(); ++i) {
        switch (appendGsm7(text.charAt(i), septets)) {
        case Fit::Exact:
        case Fit::Extension:
            break;
        case Fit::Approximated:
            exact = false;
            break;
        case Fit::Missing:
            // The septets of the characters before this one stay in the output.
            if (strict)
                return false;
            // 0x24 is the currency sign of the default alphabet, so the lost character leaves a
            // visible mark.
            septets.append(static_cast<uint8_t>(0x24));
            exact = false;
            break;
        }
    }
    return exact;
}

void decodeGsm7(const CLBuffer &septets, CLString &text)
{
    const uint8_t *data = septets.data();
    const int length = static_cast<int>(septets.length());
    text.ensureAvailable(length);
    for (int i = 0; i < length; ++i) {
        const uint8_t septet = data[i];
        char16_t c = kNone;
        if (septet == kEscape) {
            if (i + 1 >= length)
                break;
            // The code is consumed along with the escape even when it is unknown; otherwise it
            // would be read as a default-alphabet character.
            c = extensionCharacter(data[++i]);
        } else if (septet < 128) {
            // Bytes of 128 and above lie outside the table and give nothing.
            c = kDefaultAlphabet[septet];
        }
        if (c != kNone)
            text.append(c);
    }
}

bool packSeptets(const CLBuffer &septets, CLBuffer &packed, int fillBits)
{
    if (septets.length() == 0 || fillBits < 0 || fillBits > 6)
        return false;
    // Counted in 64 bits so that a long input cannot overflow; adding 7 rounds up to whole octets.
    const uint64_t bits = static_cast<uint64_t>(fillBits) + 7ull * septets.length();
    if (!packed.ensureAvailable(static_cast<int>((bits + 7) / 8)))
        return false;
    uint32_t accumulator = 0;
    // Starting at fillBits leaves that many zero bits at the bottom of the first octet. After a
    // six-octet header (48 bits) one fill bit brings the text to the septet boundary at 49.
    int held = fillBits;
    for (uint32_t i = 0; i < septets.length(); ++i) {
        accumulator |= static_cast<uint32_t>(septets.data()[i] & 0x7F) << held;
        held += 7;
        // At most 7 bits are left over before each septet, so the accumulator never holds more
        // than 14. 0x68 and 0x65 without fill make 0x32E8: 0xE8 goes out here, and 0x32 remains
        // for the last octet.
        while (held >= 8) {
            packed.append(static_cast<uint8_t>(accumulator & 0xFF));
            accumulator >>= 8;
            held -= 8;
        }
    }
    if (held > 0)
        packed.append(static_cast<uint8_t>(accumulator & 0xFF));
    return true;
}

bool unpackSeptets(const CLBuffer &packed, CLBuffer &septets, int fillBits)
{
    // Needs the count octet and at least one octet of data; a count of 0 is refused.
    if (packed.length() < 2 || packed.data()[0] == 0 || fillBits < 0 || fillBits > 6)
        return false;
    const int count = packed.data()[0];
    const uint8_t *data = packed.data() + 1;
    const uint64_t availableBits = 8ull * (packed.length() - 1);
    septets.ensureAvailable(count);
    int written = 0;
    // Stops at the promised count or when fewer than seven bits remain, so a count larger than the
    // data cannot cause a read past the end.
    for (uint64_t bit = static_cast<uint64_t>(fillBits); written < count && bit + 7 <= availableBits; bit += 7) {
        const uint64_t octet = bit / 8;
        const int shift = static_cast<int>(bit % 8);
        uint32_t value = data[octet] >> shift;
        // From shift 2 on the septet reaches into the next octet, which the loop condition
        // guarantees is there. In 0xE8 0x32 the second septet starts at bit 7: 1 from the first
        // octet and 0x64 from the second give 0x65.
        if (shift > 1)
            value |= static_cast<uint32_t>(data[octet + 1]) << (8 - shift);
        septets.append(static_cast<uint8_t>(value & 0x7F));
        ++written;
    }
    return written == count;
}

CLStatusCode encodeMessage(const CLString &text, CLList<CLBuffer> &parts, int *coding, uint8_t reference)
{
    // A null coding means GSM 7-bit, and the caller then cannot learn of a switch to UCS-2.
    int used = coding ? *coding : CODING_GSM7;
    CLBuffer encoded;
    encodeText(text, used, encoded);
    if (coding)
        *coding = used;

    const int length = static_cast<int>(encoded.length());
    // The length octet counts septets for GSM and octets for UCS-2: ten letters give 10 or 20.
    // Exactly 160 septets still go whole.
    if (length <= capacityOf(used).single) {
        CLBuffer *part = new CLBuffer(length + 1);
        part->append(static_cast<uint8_t>(length));
        part->append(encoded);
        parts.add(part);
        return CLStatusCode();
    }

    std::vector<int> ends;
    splitPoints(encoded, used, ends);
    // Checked before any part is built, because the header has a single octet each for the count
    // and the number.
    if (static_cast<int>(ends.size()) > 255)
        return MakeSmsCodecStatus(SmsCodecCategory::ERR_TOO_MANY_PARTS);
    int from = 0;
    for (int k = 0; k < static_cast<int>(ends.size()); ++k) {
        const int end = ends[k];
        CLBuffer *part = new CLBuffer(6 + end - from);
        // The first octet counts the five after it and the third the three after that. Reference
        // and count are the same in every part; the number starts at 1.
        const uint8_t header[6] = {0x05, 0x00, 0x03, reference, static_cast<uint8_t>(static_cast<int>(ends.size())),
            static_cast<uint8_t>(k + 1)};
        part->append(header, 6);
        part->append(encoded.at(from), end - from);
        parts.add(part);
        from = end;
    }
    return CLStatusCode();
}

MessageLength messageLength(int coding, const CLString &text)
{
    MessageLength result;
    // Must come before capacityOf, which would treat an unknown coding as GSM.
    if (coding != CODING_GSM7 && coding != CODING_UCS2) {
        result.parts = 1;
        return result;
    }
    CLBuffer encoded;
    // `coding` is a local copy: a switch to UCS-2 changes the capacity below, but the caller is
    // not told.
    encodeText(text, coding, encoded);
    const Capacity capacity = capacityOf(coding);
    const int length = static_cast<int>(encoded.length());
    if (length <= capacity.single) {
        result.parts = 1;
        result.remaining = (capacity.single - length) / capacity.step;
        return result;
    }
    std::vector<int> ends;
    splitPoints(encoded, coding, ends);
    result.parts = static_cast<int>(ends.size());
    // The last part starts where the one before it ends. 161 plain letters leave 8 in the second
    // part, so 145 remain.
    const int lastStart = static_cast<int>(ends.size()) > 1 ? ends[ends.size() - 2] : 0;
    result.remaining = (capacity.part - (length - lastStart)) / capacity.step;
    return result;
}

uint8_t digitToSemiOctet(char16_t digit)
{
    if (digit >= u'0' && digit <= u'9')
        return static_cast<uint8_t>(digit - u'0');
    switch (digit) {
    case u'*':
        return 10;
    case u'#':
        return 11;
    case u'a':
        return 12;
    case u'b':
        return 13;
    case u'c':
        return 14;
    default:
        return 255;
    }
}

char16_t semiOctetToDigit(uint8_t nibble)
{
    static const char16_t kDigits[] = u"0123456789*#abc";
    // Nibble 15, the filler, has no digit; decodeSemiOctetDigits depends on this to refuse it.
    return nibble < 15 ? kDigits[nibble] : kNone;
}

bool encodeSemiOctetDigits(const CLString &digits, CLBuffer &out)
{
    // Collected apart so that a bad digit leaves `out` untouched.
    CLBuffer octets((digits.length() + 1) / 2);
    for (int i = 0; i < digits.length(); i += 2) {
        const uint8_t low = digitToSemiOctet(digits.charAt(i));
        // The filler 0x0F differs from the error value 255 and so passes the check: "123" becomes
        // 0x21 0xF3.
        const uint8_t high = i + 1 < digits.length() ? digitToSemiOctet(digits.charAt(i + 1)) : 0x0F;
        if (low == 255 || high == 255)
            return false;
        octets.append(static_cast<uint8_t>(high << 4 | low));
    }
    return out.append(octets);
}

bool decodeSemiOctetDigits(const CLBuffer &octets, int digitCount, CLString &digits)
{
    // Widened before doubling so that a large buffer cannot overflow. An odd count needs the octet
    // holding its last digit: 3 digits take 2 octets.
    if (digitCount < 0 || static_cast<int64_t>(octets.length()) * 2 < digitCount)
        return false;
    digits.ensureAvailable(digitCount);
    for (int i = 0; i < digitCount; ++i) {
        const uint8_t octet = octets.data()[i / 2];
        const char16_t digit = semiOctetToDigit(i % 2 ? octet >> 4 : octet & 0x0F);
        // Digits read before the bad one stay in the output.
        if (digit == kNone)
            return false;
        digits.append(digit);
    }
    return true;
}

int decodeSemiOctetValue(uint8_t octet)
{
    // 0x42 reads as 2 tens and 4 units, 24.
    return (octet & 0x0F) * 10 + (octet >> 4);
}

uint8_t encodeSemiOctetValue(int value)
{
    // 255 cannot be mistaken for a result, as the largest one is 0x99.
    if (value < 0 || value > 99)
        return 255;
    return static_cast<uint8_t>((value % 10) << 4 | value / 10);
}

int decodeTimeZone(uint8_t octet)
{
    // Bit 3 is masked out of the tens because it holds the sign: 0x8A is 2 tens, 8 units and the
    // sign, so -28 quarters or minus seven hours.
    const int quarters = (octet & 0x07) * 10 + (octet >> 4);
    return octet & 0x08 ? -quarters : quarters;
}

uint8_t encodeTimeZone(int quarters)
{
    // Widened first, since the smallest int has no positive counterpart in int.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(quarters));
    // From 80 on the tens digit would need bit 3 and read back as a minus sign.
    if (magnitude >= 80)
        return 255;
    const uint8_t octet = encodeSemiOctetValue(static_cast<int>(magnitude));
    return quarters < 0 ? static_cast<uint8_t>(octet | 0x08) : octet;
}

} // namespace SmsPduCodec
