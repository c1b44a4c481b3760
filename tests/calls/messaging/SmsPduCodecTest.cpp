/*
 * Checks the SMS PDU codec against fixed octet strings, a slow bitwise reference packer and its
 * own inverse functions. The helpers in the unnamed namespace move data between CLBuffer and
 * std::vector, which GoogleTest can compare and print. Tests of single steps cover septet coding,
 * packing, semi-octets and time zones; tests of whole messages go through split(), which runs
 * encodeMessage, and reassemble(), which strips each part's header and decodes the rest. The tests
 * share no state, so they can run in any order.
 */
#include "SmsPduCodec.h"
#include "SmsCodecCategory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace SmsPduCodec;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const CLBuffer &buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.length());
}

CLBuffer bufferOf(const Bytes &bytes)
{
    return CLBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

Bytes fromHex(const char *hex)
{
    Bytes bytes;
    // p[1] is read only when p[0] is not the terminator, so the loop never runs past the string. A
    // pair that does not start with a hex digit makes std::stoi throw.
    for (const char *p = hex; p[0] && p[1]; p += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

CLString repeated(const char16_t *piece, int times)
{
    CLString text;
    // Counts UTF-16 units, not characters: an emoji piece has two units, so three of them reserve
    // six.
    text.reserve(static_cast<int>(std::char_traits<char16_t>::length(piece)) * times);
    for (int i = 0; i < times; ++i)
        text.append(piece);
    return text;
}

// Takes head by value and appends to it, which lets the case tables chain sums of temporaries.
CLString operator+(CLString head, const CLString &tail)
{
    head.append(tail);
    return head;
}

// Bit by bit, as the standard draws it: septet i's bit b lands at bit fill + 7i + b.
Bytes referencePack(const Bytes &septets, int fill)
{
    // Adding 7 before the division rounds up to whole octets: ten septets with fill 0 give (70 +
    // 7) / 8 = 9. Fill bits and unused bits of the last octet stay zero.
    Bytes out((fill + 7 * septets.size() + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        for (int b = 0; b < 7; ++b) {
            if (septets[i] >> b & 1) {
                // For "abc" with fill 0, septet 2 is 0x63: its bits 0 and 1 land at bits 14 and
                // 15, the top of octet 1, and turn 0x31 into 0xF1. Its other five bits make up
                // octet 2, 0x18.
                const size_t bit = fill + 7 * i + b;
                out[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
            }
        }
    }
    return out;
}

// The whole default alphabet and extension table as text: every code but the escape.
CLString everyGsmCharacter()
{
    CLBuffer septets;
    for (int code = 0; code < 128; ++code) {
        if (code != 0x1B)
            septets.append(static_cast<uint8_t>(code));
    }
    // Each extension character takes two septets, the escape and its own code, so the buffer ends
    // up with 127 + 20 septets for 137 characters.
    for (uint8_t code : {0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40, 0x65}) {
        septets.append(static_cast<uint8_t>(0x1B));
        septets.append(code);
    }
    CLString text;
    // The text comes from the decoder's own table, so a round trip with it shows that both
    // directions agree. The literal codes are pinned by EncodesCharactersToTheirGsmCodes.
    decodeGsm7(septets, text);
    return text;
}

struct Split
{
    CLStatusCode status;
    // Before encodeMessage the coding asked for, afterwards the one really used.
    int coding;
    std::vector<Bytes> parts;
};

Split split(const CLString &text, int coding)
{
    Split result;
    result.coding = coding;
    CLList<CLBuffer> parts;
    // The coding goes in and out through the pointer, so it must be set before this call. Asking
    // for CODING_GSM7 with a Cyrillic text gives CODING_UCS2 back.
    result.status = encodeMessage(text, parts, &result.coding);
    // The list ends with this function, so its octets are copied out.
    for (int i = 0; i < parts.count(); ++i)
        result.parts.push_back(bytesOf(*parts.get(i)));
    return result;
}

// The text of a split message: the payloads behind the headers, decoded.
CLString reassemble(const Split &message)
{
    // Payloads are joined before decoding, so the text does not depend on where the cuts fell; the
    // splitting test checks the cuts by payload size. Each part must be at least as long as its
    // header: one length octet for a lone part, six octets for one of several.
    Bytes payload;
    if (message.parts.size() == 1) {
        payload.assign(message.parts[0].begin() + 1, message.parts[0].end());
    } else {
        for (const Bytes &part : message.parts)
            payload.insert(payload.end(), part.begin() + 6, part.end());
    }
    CLString text;
    if (message.coding == CODING_UCS2) {
        for (size_t i = 0; i + 1 < payload.size(); i += 2)
            text.append(static_cast<char16_t>(payload[i] << 8 | payload[i + 1]));
    } else {
        // GSM payloads hold one septet per octet, not packed, so they can be decoded without
        // unpackSeptets.
        decodeGsm7(bufferOf(payload), text);
    }
    return text;
}

} // namespace

TEST(SmsPduCodecTest, EncodesCharactersToTheirGsmCodes)
{
    struct Case
    {
        const char16_t *text;
        bool strict;
        // False as soon as one character had no code of its own, even when a substitute was
        // written.
        bool result;
        Bytes septets;
    } cases[] = {
        {u"abc", false, true, {0x61, 0x62, 0x63}},
        {u"@$\u00A4_", true, true, {0x00, 0x02, 0x24, 0x11}},
        {u"\u20AC", false, true, {0x1B, 0x65}},
        {u"[\\]", true, true, {0x1B, 0x3C, 0x1B, 0x2F, 0x1B, 0x3E}},
        {u"\u0141\u00E7\u00BB", false, false, {0x4C, 0x09, 0x22}},
        {u"a\u0416", false, false, {0x61, 0x24}},
        {u"a\u0416", true, false, {0x61}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(CLString(c.text).toQString().toStdString());
        CLBuffer septets;
        EXPECT_EQ(encodeGsm7(CLString(c.text), septets, c.strict), c.result);
        EXPECT_EQ(bytesOf(septets), c.septets);
    }
}

TEST(SmsPduCodecTest, EveryAlphabetAndExtensionCharacterSurvivesARoundTrip)
{
    const CLString text = everyGsmCharacter();
    // 127 codes of the default alphabet (all but the escape) and ten extensions.
    ASSERT_EQ(text.length(), 127 + 10);
    CLBuffer septets;
    ASSERT_TRUE(encodeGsm7(text, septets, true));
    CLBuffer packed;
    ASSERT_TRUE(packSeptets(septets, packed, 0));
    CLBuffer counted;
    // unpackSeptets reads the septet count from the first octet, but packSeptets does not write
    // it, so it is put in front here. It counts septets, not octets: 147 against 129 packed
    // octets.
    counted.append(static_cast<uint8_t>(septets.length()));
    counted.append(packed);
    CLBuffer unpacked;
    ASSERT_TRUE(unpackSeptets(counted, unpacked, 0));
    CLString decoded;
    decodeGsm7(unpacked, decoded);
    EXPECT_TRUE(decoded.equals(text, false)) << decoded.toQString().toStdString();
}

// An escape at the end yields nothing, and an escape before a code without an extension swallows
// that code too: 0x1B 0x41 leaves no trace between a and b. Values from 0x80 up are not septets
// and are skipped as well.
TEST(SmsPduCodecTest, DecodesEscapesAndSkipsCodesWithoutACharacter)
{
    struct Case
    {
        Bytes septets;
        const char16_t *text;
    } cases[] = {
        {{0x1B, 0x65}, u"\u20AC"},
        {{0x61, 0x1B}, u"a"},
        {{0x61, 0x1B, 0x41, 0x62}, u"ab"},
        {{0x10, 0x1F, 0x80, 0xFF, 0x62}, u"\u0394\u00C9b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.septets));
        CLString text;
        decodeGsm7(bufferOf(c.septets), text);
        EXPECT_TRUE(text.equals(CLString(c.text), false)) << text.toQString().toStdString();
    }
}

TEST(SmsPduCodecTest, PacksTheStandardExamples)
{
    struct Case
    {
        const char16_t *text;
        // Ten septets are 70 bits, so the last of the nine octets, 0x37, carries six bits and two
        // zero bits on top.
        const char *packed;
    } cases[] = {
        {u"hellohello", "E8329BFD4697D9EC37"},
        {u"abc", "61F118"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packed);
        CLBuffer septets;
        ASSERT_TRUE(encodeGsm7(CLString(c.text), septets, true));
        CLBuffer packed;
        ASSERT_TRUE(packSeptets(septets, packed, 0));
        EXPECT_EQ(bytesOf(packed), fromHex(c.packed));
    }
}

TEST(SmsPduCodecTest, PacksAndUnpacksEveryLengthAndFill)
{
    // Eight septets fill exactly seven octets, so 24 lengths go through that cycle three times and
    // meet each alignment of the last octet with each fill.
    for (int length = 1; length <= 24; ++length) {
        Bytes septets;
        // 37 and 128 have no common factor, so the 24 septets all differ (0x55, 0x7A, 0x1F and so
        // on) and a lost, doubled or moved one shows.
        for (int i = 0; i < length; ++i)
            septets.push_back(static_cast<uint8_t>((i * 37 + 0x55) & 0x7F));
        // The fill is the number of zero bits before the first septet. A six-octet header is 48
        // bits, so one fill bit brings the text to the next septet boundary at 49. The neighbours
        // -1 and 7 are refused, as the next test shows.
        for (int fill = 0; fill <= 6; ++fill) {
            SCOPED_TRACE(testing::Message() << "length " << length << " fill " << fill);
            CLBuffer packed;
            ASSERT_TRUE(packSeptets(bufferOf(septets), packed, fill));
            EXPECT_EQ(bytesOf(packed), referencePack(septets, fill));

            Bytes counted {static_cast<uint8_t>(length)};
            counted.insert(counted.end(), packed.data(), packed.data() + packed.length());
            CLBuffer unpacked;
            EXPECT_TRUE(unpackSeptets(bufferOf(counted), unpacked, fill));
            EXPECT_EQ(bytesOf(unpacked), septets);

            // One octet short: what is there comes out, and the count is not met.
            counted.pop_back();
            // Drops the full result of the call above, so that the length below tells only what
            // the short input gave.
            unpacked.clear();
            EXPECT_FALSE(unpackSeptets(bufferOf(counted), unpacked, fill));
            // The last octet holds at least one bit of the last septet, so losing it costs at
            // least that septet.
            EXPECT_LT(static_cast<int>(unpacked.length()), length);
        }
    }
}

TEST(SmsPduCodecTest, RefusesEmptyOrMisalignedSeptets)
{
    CLBuffer out;
    EXPECT_FALSE(packSeptets(CLBuffer(), out, 0));
    EXPECT_FALSE(packSeptets(bufferOf({0x61}), out, 7));
    EXPECT_FALSE(packSeptets(bufferOf({0x61}), out, -1));
    // A count of zero is refused although data follows, and in the next line a count of three
    // without data.
    EXPECT_FALSE(unpackSeptets(bufferOf({0x00, 0x61}), out, 0));
    EXPECT_FALSE(unpackSeptets(bufferOf({0x03}), out, 0));
    EXPECT_FALSE(unpackSeptets(bufferOf({0x01, 0x61}), out, 7));
    // All six calls share this buffer, so one check shows that no refusal wrote anything.
    EXPECT_EQ(out.length(), 0u);
}

TEST(SmsPduCodecTest, SplitsAtThePartBoundaries)
{
    // The pairs around a boundary must not be torn. With 66 letters before an emoji, unit 67 would
    // be its high surrogate, so the first part stops at 132 octets; with 65 letters the pair just
    // fits into 134.
    struct Case
    {
        const char *name;
        CLString text;
        int coding;
        int usedCoding;
        // A lone message holds 160 septets or 140 octets, a part of several only 153 or 134,
        // because the header takes room. With 152 letters before a euro sign, septet 153 would be
        // its escape, so the pair moves on whole and the payloads are 152 and 10.
        std::vector<int> payloads; // octets behind each part's header or length octet
    } cases[] = {
        {"empty", CLString(), CODING_GSM7, CODING_GSM7, {0}},
        {"160 septets", repeated(u"a", 160), CODING_GSM7, CODING_GSM7, {160}},
        {"161 septets", repeated(u"a", 161), CODING_GSM7, CODING_GSM7, {153, 8}},
        {"306 septets", repeated(u"a", 306), CODING_GSM7, CODING_GSM7, {153, 153}},
        {"307 septets", repeated(u"a", 307), CODING_GSM7, CODING_GSM7, {153, 153, 1}},
        {"escape pair on the boundary", repeated(u"a", 152) + repeated(u"\u20AC", 5), CODING_GSM7, CODING_GSM7,
            {152, 10}},
        {"escape pair just inside", repeated(u"a", 151) + repeated(u"\u20AC", 5), CODING_GSM7, CODING_GSM7, {153, 8}},
        {"70 units", repeated(u"\u0416", 70), CODING_UCS2, CODING_UCS2, {140}},
        {"71 units", repeated(u"\u0416", 71), CODING_UCS2, CODING_UCS2, {134, 8}},
        {"surrogate pair on the boundary", repeated(u"a", 66) + repeated(u"\U0001F600", 3), CODING_UCS2, CODING_UCS2,
            {132, 12}},
        {"surrogate pair just inside", repeated(u"a", 65) + repeated(u"\U0001F600", 3), CODING_UCS2, CODING_UCS2,
            {134, 8}},
        {"stray high surrogate is cut like any unit", repeated(u"a", 66) + CLString(u"\xD83D") + repeated(u"b", 5),
            CODING_UCS2, CODING_UCS2, {134, 10}},
        {"cyrillic forces UCS-2", repeated(u"a", 100) + CLString(u"\u0416"), CODING_GSM7, CODING_UCS2, {134, 68}},
        {"non-BMP forces UCS-2", CLString(u"\U0001F600"), CODING_GSM7, CODING_UCS2, {4}},
        {"approximations stay GSM", repeated(u"\u0141", 161), CODING_GSM7, CODING_GSM7, {153, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Split message = split(c.text, c.coding);
        ASSERT_TRUE(message.status.isSuccess());
        EXPECT_EQ(message.coding, c.usedCoding);
        // Asserted because the loop below indexes the parts by the expected count.
        ASSERT_EQ(message.parts.size(), c.payloads.size());
        const int count = static_cast<int>(c.payloads.size());
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE(k);
            const Bytes &part = message.parts[k];
            if (count == 1) {
                // The length octet counts what follows it: septets for GSM, octets for UCS-2. An
                // empty text still makes one part, a single zero octet.
                EXPECT_EQ(part.size(), c.payloads[k] + 1u);
                EXPECT_EQ(part[0], c.payloads[k]);
            } else {
                ASSERT_EQ(part.size(), c.payloads[k] + 6u);
                // The last two header octets are the number of parts and this part's number,
                // counted from 1. The parentheses around the expected value keep the preprocessor
                // from splitting the macro's arguments at the commas in the braces.
                EXPECT_EQ(Bytes(part.begin(), part.begin() + 6),
                    (Bytes {0x05, 0x00, 0x03, 0x00, static_cast<uint8_t>(count), static_cast<uint8_t>(k + 1)}));
            }
        }
        if (c.text.toQString().contains(QChar(0x0141)))
            continue; // approximated: the letters come back plain
        EXPECT_TRUE(reassemble(message).equals(c.text, false)) << reassemble(message).toQString().toStdString();
    }
}

TEST(SmsPduCodecTest, WritesUcs2BigEndian)
{
    const Split message = split(CLString(u"A\u20AC\U0001F600"), CODING_UCS2);
    ASSERT_EQ(message.parts.size(), 1u);
    // The emoji is two units, so the payload has 2 + 2 + 4 = 8 octets, which is the leading 08.
    // Each unit has its high octet first.
    EXPECT_EQ(message.parts[0],
        fromHex("080041"
                "20AC"
                "D83DDE00"));
}

TEST(SmsPduCodecTest, RefusesATextNeedingMoreThan255Parts)
{
    // The header has one octet for the part count, so 255 * 153 = 39015 septets is the longest GSM
    // text.
    const Split most = split(repeated(u"a", 255 * 153), CODING_GSM7);
    EXPECT_TRUE(most.status.isSuccess());
    EXPECT_EQ(most.parts.size(), 255u);
    EXPECT_EQ(most.parts.back()[4], 255);

    // One septet and one UCS-2 unit too many. The 17086 Cyrillic letters would need just 112 parts
    // as septets, so their refusal shows that the limit is applied after the switch to UCS-2.
    for (const auto &text : {repeated(u"a", 255 * 153 + 1), repeated(u"\u0416", 255 * 67 + 1)}) {
        const Split tooLong = split(text, CODING_GSM7);
        EXPECT_EQ(tooLong.status, MakeSmsCodecStatus(SmsCodecCategory::ERR_TOO_MANY_PARTS));
        EXPECT_FALSE(tooLong.status.isSuccess());
        EXPECT_TRUE(tooLong.parts.empty());
    }
}

TEST(SmsPduCodecTest, LengthIndicatorCountsAsTheTextIsSplit)
{
    struct Case
    {
        const char *name;
        CLString text;
        int coding;
        // Room left in the last part, in septets or UCS-2 units: 200 septets take two parts, and 2
        // * 153 - 200 = 106; 71 units leave 2 * 67 - 71 = 63. A coding that is neither of the two
        // gets 0 and one part.
        int remaining;
        int parts;
    } cases[] = {
        {"10 GSM", repeated(u"a", 10), CODING_GSM7, 150, 1},
        {"200 GSM", repeated(u"a", 200), CODING_GSM7, 106, 2},
        {"160 GSM", repeated(u"a", 160), CODING_GSM7, 0, 1},
        {"extension counts twice", repeated(u"\u20AC", 10), CODING_GSM7, 140, 1},
        {"70 UCS-2", repeated(u"a", 70), CODING_UCS2, 0, 1},
        {"71 UCS-2", repeated(u"a", 71), CODING_UCS2, 63, 2},
        {"GSM text with cyrillic", CLString(u"\u0416"), CODING_GSM7, 69, 1},
        {"other coding", repeated(u"a", 10), 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MessageLength length = messageLength(c.coding, c.text);
        EXPECT_EQ(length.remaining, c.remaining);
        EXPECT_EQ(length.parts, c.parts);
    }

    // Escapes and surrogates moved to the next part are counted where they go.
    for (int n = 0; n < 480; n += 7) {
        for (const auto &piece : {u"a\u20AC", u"a\U0001F600"}) {
            const CLString text = repeated(u"b", n) + repeated(piece, n / 3);
            SCOPED_TRACE(testing::Message() << n << ' ' << text.length());
            const Split message = split(text, CODING_GSM7);
            EXPECT_EQ(messageLength(CODING_GSM7, text).parts, static_cast<int>(message.parts.size()));
        }
    }
}

TEST(SmsPduCodecTest, MapsSemiOctetDigits)
{
    // The index of a character is its semi-octet value: '*' is 10, '#' is 11 and 'a' is 12.
    const char16_t digits[] = u"0123456789*#abc";
    for (uint8_t nibble = 0; nibble < 15; ++nibble) {
        SCOPED_TRACE(nibble);
        EXPECT_EQ(digitToSemiOctet(digits[nibble]), nibble);
        EXPECT_EQ(semiOctetToDigit(nibble), digits[nibble]);
    }
    // Upper-case letters are no digits. 255 cannot be mistaken for a result, since a semi-octet
    // ends at 15.
    for (char16_t other : {u'A', u'C', u'+', u' ', u'd'})
        EXPECT_EQ(digitToSemiOctet(other), 255);
    // The null character means no digit, unlike u'0', the digit for value 0. 15 is the filler.
    EXPECT_EQ(semiOctetToDigit(15), 0);
    EXPECT_EQ(semiOctetToDigit(200), 0);
}

TEST(SmsPduCodecTest, PacksAddressDigitsTwoPerOctet)
{
    struct Case
    {
        const char16_t *digits;
        // The first digit of a pair goes into the low half, so the hex reads swapped: 12 becomes
        // 21. An odd last digit gets 0xF as its upper half, so 5 becomes F5.
        const char *octets;
    } cases[] = {
        {u"12345", "2143F5"},
        {u"46708251358", "6407281553F8"},
        {u"1234", "2143"},
        {u"*#1", "BAF1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.octets);
        CLBuffer octets;
        ASSERT_TRUE(encodeSemiOctetDigits(CLString(c.digits), octets));
        EXPECT_EQ(bytesOf(octets), fromHex(c.octets));
        CLString back;
        EXPECT_TRUE(decodeSemiOctetDigits(octets, CLString(c.digits).length(), back));
        EXPECT_TRUE(back.equals(CLString(c.digits), false));
        // One digit more than the octets hold (the filler, or past the end).
        CLString over;
        EXPECT_FALSE(decodeSemiOctetDigits(octets, CLString(c.digits).length() + 1, over));
    }
    CLBuffer untouched;
    // The bad character follows a complete pair, so an encoder that wrote as it went would leave
    // 0x21 behind.
    EXPECT_FALSE(encodeSemiOctetDigits(CLString(u"12A4"), untouched));
    EXPECT_EQ(untouched.length(), 0u);
}

TEST(SmsPduCodecTest, EncodesTimeStampFieldsAndTimeZones)
{
    // The time-stamp 99-12-31 and the zone GMT+1, as the service centre writes them.
    EXPECT_EQ(encodeSemiOctetValue(99), 0x99);
    // The tens digit goes into the low half: 12 becomes 0x21.
    EXPECT_EQ(encodeSemiOctetValue(12), 0x21);
    EXPECT_EQ(encodeSemiOctetValue(31), 0x13);
    for (int value = 0; value < 100; ++value)
        EXPECT_EQ(decodeSemiOctetValue(encodeSemiOctetValue(value)), value);
    // 255 is free to mean failure, since it would take a digit 15 in both halves.
    EXPECT_EQ(encodeSemiOctetValue(100), 255);
    EXPECT_EQ(encodeSemiOctetValue(-1), 255);

    struct Case
    {
        // Quarters of an hour from GMT, coded as swapped digits with 0x08 as the minus sign: -14
        // is 0x41 and, with the sign, 0x49. The sign leaves three bits for the tens digit, hence
        // the limit of 79.
        int quarters;
        uint8_t octet;
    } zones[] = {{4, 0x40}, {-8, 0x88}, {8, 0x80}, {-48, 0x8C}, {-14, 0x49}, {0, 0x00}, {79, 0x97}, {-79, 0x9F}};
    for (const Case &c : zones) {
        SCOPED_TRACE(c.quarters);
        EXPECT_EQ(encodeTimeZone(c.quarters), c.octet);
        EXPECT_EQ(decodeTimeZone(c.octet), c.quarters);
    }
    for (int quarters = -79; quarters <= 79; ++quarters)
        EXPECT_EQ(decodeTimeZone(encodeTimeZone(quarters)), quarters);
    // INT32_MIN has no positive counterpart, so negating it before the range check would overflow.
    for (int outOfRange : {80, -80, INT32_MIN})
        EXPECT_EQ(encodeTimeZone(outOfRange), 255);
}
