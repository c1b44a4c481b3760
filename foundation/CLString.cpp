/*
 * Implements an owned, growable UTF-16 string: conversion from and to bytes and Qt strings,
 * editing in place, searching, numbers, splitting and formatting. The text lies either in a heap
 * buffer owned by one string or in the shared empty text, which must be neither freed nor written.
 * m_capacity counts bytes, terminator included, and is 2 for the shared text, so adding units to
 * it allocates. Code that changes buffers fills the new one first, then calls freeBuffer and adopt
 * in that order. When allocation fails, append and insert keep the old text, while the conversions
 * from bytes and QString leave the string empty.
 */
#include "CLString.h"

#include "CLBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Traits = std::char_traits<char16_t>;

// Room (terminator included) beyond which the byte capacity no longer fits 32
// bits and the length no longer fits an int.
const uint64_t kMaxRoom = 0x7FFFFFFF;

// Small letter, then its capital.
const char16_t kCasePairs[] = u"áÁéÉíÍóÓúÚýÝàÀèÈìÌòÒùÙâÂêÊîÎôÔûÛãÃõÕñÑäÄëËïÏöÖüÜçÇ";

// Groups of a base letter followed by its accented forms, each ended by a NUL;
// an empty group ends the table.
const char16_t kAccentGroups[] = u"aáàâäã\0"
                                 u"AÁÀÂÄÃ\0"
                                 u"oóòôöõ\0"
                                 u"OÓÒÔÖÕ\0"
                                 u"eéèêë\0"
                                 u"EÉÈÊË\0"
                                 u"iíìîï\0"
                                 u"IÍÌÎÏ\0"
                                 u"uúùûü\0"
                                 u"UÚÙÛÜ\0"
                                 u"yý\0"
                                 u"YÝ\0"
                                 u"nñ\0"
                                 u"NÑ\0"
                                 u"cç\0"
                                 u"CÇ\0";

// Takes a number of units, terminator included, and returns uninitialised memory, so the caller
// has to write the terminator. Null means a room outside 1 to kMaxRoom or a failed malloc.
char16_t *allocateRoom(uint64_t room)
{
    if (room == 0 || room > kMaxRoom)
        return nullptr;
    return static_cast<char16_t *>(std::malloc(room * sizeof(char16_t)));
}

// Shifts ASCII letters by arithmetic and looks other units up as the first of a pair: u'é' finds
// the pair "éÉ" and gives u'É'. A unit without a pair comes back unchanged.
char16_t upperUnit(char16_t unit)
{
    if (unit >= u'a' && unit <= u'z')
        return unit - (u'a' - u'A');
    if ((unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9'))
        return unit;
    // Steps by two, so the table must hold an even number of units; its terminator then stands
    // where the next pair would begin.
    for (const char16_t *pair = kCasePairs; *pair; pair += 2) {
        if (pair[0] == unit)
            return pair[1];
    }
    return unit;
}

// The mirror of upperUnit: searches the second unit of each pair and returns the first.
char16_t lowerUnit(char16_t unit)
{
    if (unit >= u'A' && unit <= u'Z')
        return unit + (u'a' - u'A');
    if ((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9'))
        return unit;
    for (const char16_t *pair = kCasePairs; *pair; pair += 2) {
        if (pair[1] == unit)
            return pair[0];
    }
    return unit;
}

// Both sides must hold count units, since no terminator is looked for. A count of 0 is equal.
// Ignoring case means comparing the upperUnit forms.
bool unitsEqual(const char16_t *a, const char16_t *b, size_t count, bool ignoreCase)
{
    for (size_t i = 0; i < count; ++i) {
        if (ignoreCase ? upperUnit(a[i]) != upperUnit(b[i]) : a[i] != b[i])
            return false;
    }
    return true;
}

// Up to 64 digits and the sign: any value in radix 2.
const int kMaxNumberUnits = 65;

// Collects the digits last to first, then copies them out in reverse; returns their number and
// writes no terminator. The radix must be 2 to 36. Example: -26 in radix 16 has the magnitude 26,
// which yields 'A' (26 % 16 = 10), then '1', and is written as "-1A".
int printNumber(int64_t value, int radix, char16_t *out)
{
    const bool negative = value < 0;
    // Negated in unsigned arithmetic, which also gives the right magnitude for INT64_MIN, where
    // negating the signed value would overflow.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char16_t digits[64];
    int count = 0;
    // The test comes last so that 0 still produces one digit.
    do {
        const int digit = static_cast<int>(magnitude % static_cast<uint64_t>(radix));
        digits[count++] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    int length = 0;
    if (negative)
        out[length++] = u'-';
    while (count > 0)
        out[length++] = digits[--count];
    return length;
}

// Letters of either case count from 10 up to 35; -1 marks a unit that is no digit. The caller
// still has to reject values not below its radix.
int digitValue(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'Z')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'z')
        return unit - u'a' + 10;
    return -1;
}

// From the last unit to the first, wrapping in the width of Unsigned.
template <typename Unsigned> Unsigned parseNumber(const char16_t *text, int length, int radix, bool acceptPlus)
{
    // Example: "-12" in radix 10 adds 2 * 1 and 1 * 10, then meets the sign at index 0 and returns
    // 0 - 12, which the caller's cast to a signed type turns into -12. Empty text gives 0.
    Unsigned sum = 0;
    Unsigned weight = 1;
    for (int i = length - 1; i >= 0; --i) {
        const int digit = digitValue(text[i]);
        if (digit >= 0 && digit < radix) {
            sum += static_cast<Unsigned>(digit) * weight;
            weight *= static_cast<Unsigned>(radix);
            continue;
        }
        // A sign is accepted only as the first unit: "1-2" meets it at index 1 and falls through
        // to the 0 below.
        if (i == 0 && text[i] == u'-')
            return static_cast<Unsigned>(0 - sum);
        if (i == 0 && text[i] == u'+' && acceptPlus)
            return sum;
        // One bad unit discards the whole sum, so "12x" and " 12" both give 0.
        return 0;
    }
    return sum;
}

// A cut-short sequence ends the text; a byte that starts no sequence is
// skipped with the byte after it.
uint32_t decodeUtf8(const unsigned char *bytes, size_t count, char16_t *out)
{
    // Each step consumes at least one byte and writes at most one unit, so room for count units is
    // enough. The caller adds the terminator.
    uint32_t length = 0;
    size_t i = 0;
    while (i < count) {
        const unsigned lead = bytes[i];
        // A NUL byte ends the text even when the caller gave a larger count.
        if (lead == 0)
            break;
        if (lead < 0x80) {
            out[length++] = static_cast<char16_t>(lead);
            i += 1;
        } else if ((lead & 0xE0) == 0xC0) {
            if (i + 1 >= count || bytes[i + 1] == 0)
                break;
            // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is u'é'.
            out[length++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else if ((lead & 0xF0) == 0xE0) {
            if (i + 2 >= count || bytes[i + 1] == 0 || bytes[i + 2] == 0)
                break;
            // Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC, the euro sign.
            out[length++]
                = static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
            i += 3;
        } else {
            // Four-byte sequences end up here: F0 9F 98 80 is dropped as F0 9F, then 98 80, and
            // leaves no unit. The index may step past count, which the loop condition allows for.
            i += 2;
        }
    }
    return length;
}

// Surrogates are skipped: only the Basic Multilingual Plane is written.
size_t encodeUtf8(const char16_t *units, size_t count, unsigned char *out)
{
    // Writes at most three bytes per unit, which fits the four that toMultiByte sets aside, and no
    // terminator.
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned unit = units[i];
        if (unit <= 0x7F) {
            out[length++] = static_cast<unsigned char>(unit);
        } else if (unit <= 0x7FF) {
            // Example: 0xE9 has 3 above its low six bits and 0x29 in them, so it becomes C3 A9.
            out[length++] = static_cast<unsigned char>(0xC0 | (unit >> 6));
            out[length++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;
        } else {
            out[length++] = static_cast<unsigned char>(0xE0 | (unit >> 12));
            out[length++] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            out[length++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    return length;
}

// Writes the formatted units to out when it is not null; returns their number.
size_t writeFormatted(const char16_t *format, const CLString::FormatArgument *arguments, int count, char16_t *out)
{
    // formatArguments runs this twice, first without out to measure and then to fill, so both
    // passes must take the same decisions. Example: "%s=%d%%" with the text "a" and the number 5
    // gives "a=5%".
    size_t length = 0;
    int next = 0;
    // The length grows in both passes; only the copying depends on out.
    auto put = [&](const char16_t *units, size_t n) {
        if (out)
            std::memcpy(out + length, units, n * sizeof(char16_t));
        length += n;
    };
    for (const char16_t *unit = format; *unit; ++unit) {
        if (*unit != u'%') {
            put(unit, 1);
            continue;
        }
        const char16_t directive = unit[1];
        // A single '%' at the end is printed as it is. The loop must stop here, since going on
        // would step over the terminator.
        if (directive == 0) {
            put(unit, 1);
            break;
        }
        ++unit;
        if (directive == u'%') {
            put(unit, 1);
            continue;
        }
        // An unknown directive disappears together with its '%' and uses up no argument.
        if (directive != u's' && directive != u'S' && directive != u'd' && directive != u'c')
            continue;
        if (next >= count)
            continue;
        // The argument is used up even when its kind does not fit: "%d" given a text prints
        // nothing, and the next directive takes the next argument.
        const CLString::FormatArgument &argument = arguments[next++];
        if (directive == u's' || directive == u'S') {
            if (argument.isText() && argument.text()) {
                const int n = argument.textLength();
                // A negative length marks text that ends at its NUL.
                put(argument.text(), n < 0 ? Traits::length(argument.text()) : static_cast<size_t>(n));
            }
        } else if (!argument.isText()) {
            if (directive == u'd') {
                char16_t digits[kMaxNumberUnits];
                put(digits, printNumber(argument.number(), 10, digits));
            } else {
                const char16_t low = static_cast<char16_t>(argument.number() & 0xFFFF);
                put(&low, 1);
            }
        }
    }
    return length;
}

// Calls piece(index, start, count) for each piece in order until it returns
// false; returns the number of pieces it accepted. find(from) gives the next
// separator's position or -1.
template <typename Find, typename Piece>
int forEachPiece(int length, int separatorLength, bool emptyGivesPiece, Find find, Piece piece)
{
    // Empty pieces between separators are kept: "a,,b" calls piece with (0, 0, 1), (1, 2, 0) and
    // (2, 3, 1). Only a text that is empty as a whole can give no piece, as the caller chooses.
    if (length == 0 && !emptyGivesPiece)
        return 0;
    int index = 0;
    int start = 0;
    for (;;) {
        // After a separator at the very end, start equals length. find must answer -1 for that
        // position, and the last piece is then empty.
        const int found = find(start);
        // A refused piece is not counted, so the result is its index.
        if (!piece(index, start, (found < 0 ? length : found) - start))
            return index;
        ++index;
        if (found < 0)
            return index;
        start = found + separatorLength;
    }
}

// A new heap string of count units, or null when any allocation fails.
CLString *newPiece(const char16_t *units, int count)
{
    auto *piece = new CLString(units, count);
    // The constructor cannot report a failed buffer allocation, but it leaves the string empty; a
    // length other than count reveals it.
    if (piece && piece->length() != count) {
        delete piece;
        piece = nullptr;
    }
    return piece;
}

// Cuts in two passes: the first only counts, so that the array is resized once, and the second
// stores. Returns the number of pieces stored, which is below the total when slots run out or a
// piece cannot be allocated. Example: "a,b,c" into two slots without resizing stores "a" and "b"
// and returns 2.
template <typename Find>
int splitIntoArray(
    const CLString &text, CLArray<CLString> &array, int separatorLength, bool emptyGivesPiece, bool resize, Find find)
{
    const int total
        = forEachPiece(text.length(), separatorLength, emptyGivesPiece, find, [](int, int, int) { return true; });
    if (resize)
        array.resize(static_cast<uint32_t>(total)); // when it fails the present slots are filled
    const uint32_t slots = array.count();
    int stored = 0;
    forEachPiece(text.length(), separatorLength, emptyGivesPiece, find, [&](int index, int start, int count) {
        if (static_cast<uint32_t>(index) >= slots)
            return false;
        CLString *piece = newPiece(text.toUnicode() + start, count);
        // A piece that could not be allocated is stored as null, so the pieces after it keep their
        // own indexes.
        array.set(static_cast<uint32_t>(index), piece);
        stored += piece ? 1 : 0;
        return true;
    });
    // When there are more slots than pieces, the rest must not keep entries from an earlier use.
    for (uint32_t i = static_cast<uint32_t>(total); i < slots; ++i)
        array.deleteAt(i);
    return stored;
}

const CLFixedString &trimmedUnits()
{
    static const CLFixedString units(u" \r\n\t");
    return units;
}

} // namespace

// --- construction and assignment ---

CLString::CLString()
    : m_capacity(2)
{ }

// Sets room aside for capacity units while the text stays empty. With a capacity below 1, one that
// is too large or a failed allocation, the string keeps the shared empty text and still grows on
// demand.
CLString::CLString(int capacity)
    : m_capacity(2)
{
    if (capacity <= 0)
        return;
    const uint64_t room = static_cast<uint64_t>(capacity) + 1;
    if (room > kMaxRoom)
        return;
    // Zeroed memory already has its terminator at the first unit.
    auto *buffer = static_cast<char16_t *>(std::calloc(room, sizeof(char16_t)));
    if (buffer)
        adopt(buffer, static_cast<uint32_t>(room), 0);
}

// The cast selects the CLFixedString constructor; without it this one would delegate to itself.
CLString::CLString(const CLString &other)
    : CLString(static_cast<const CLFixedString &>(other))
{ }

CLString::CLString(const CLFixedString &other)
    : CLString(other.toUnicode(), other.length())
{ }

CLString::CLString(CLString &&other) noexcept
    : CLFixedString()
    , m_capacity(other.m_capacity)
{
    m_data = other.m_data;
    m_length = other.m_length;
    // The source must let go of the buffer, or both destructors would free it.
    other.m_data = emptyText();
    other.m_length = 0;
    other.m_capacity = 2;
}

CLString::CLString(const char16_t *text)
    : CLString(text, -1)
{ }

// Copies count units, or up to the NUL when count is negative. A failed allocation leaves the
// string empty, which newPiece and the split methods detect by comparing lengths.
CLString::CLString(const char16_t *text, int count)
    : m_capacity(2)
{
    if (!text)
        return;
    const size_t length = count < 0 ? Traits::length(text) : static_cast<size_t>(count);
    if (length == 0)
        return;
    char16_t *buffer = allocateRoom(length + 1);
    if (!buffer)
        return;
    std::memcpy(buffer, text, length * sizeof(char16_t));
    buffer[length] = 0;
    adopt(buffer, static_cast<uint32_t>(length + 1), static_cast<uint32_t>(length));
}

CLString::CLString(const char *bytes, int encoding)
    : m_capacity(2)
{
    set(bytes, encoding);
}

CLString::CLString(const void *bytes, int byteCount, int encoding)
    : m_capacity(2)
{
    set(bytes, byteCount, encoding);
}

CLString::CLString(const CLBuffer &bytes, int encoding)
    : m_capacity(2)
{
    set(bytes, encoding);
}

CLString::CLString(const QString &text)
    : CLString(reinterpret_cast<const char16_t *>(text.utf16()), text.size())
{ }

CLString::~CLString()
{
    freeBuffer();
    // The base destructor runs after this body, so the members must no longer point at the freed
    // buffer.
    m_data = emptyText();
    m_length = 0;
    m_capacity = 0;
}

CLString &CLString::operator=(const CLString &other)
{
    return *this = static_cast<const CLFixedString &>(other);
}

CLString &CLString::operator=(const CLFixedString &other)
{
    set(other);
    return *this;
}

CLString &CLString::operator=(const char16_t *text)
{
    set(text);
    return *this;
}

bool CLString::set(const CLString &other)
{
    return set(static_cast<const CLFixedString &>(other));
}

// The whole length, as the copy constructor takes it: a NUL inside is content.
bool CLString::set(const CLFixedString &other)
{
    // Self-assignment has to stop here: clear() would wipe the text before append reads it.
    if (other.toUnicode() == m_data)
        return true;
    const uint32_t count = static_cast<uint32_t>(other.length());
    // clear keeps the buffer, so append can reuse it when the new text fits.
    clear();
    append(other.toUnicode(), static_cast<int>(count));
    // append returns no status; when it cannot allocate, the length is still 0 from clear.
    return m_length == count;
}

bool CLString::set(const char16_t *text)
{
    if (text == m_data)
        return true;
    const size_t count = text ? Traits::length(text) : 0;
    // Checked before the cast: a larger count would turn negative as an int, and append would take
    // that as a request to measure the text itself. The old text stays.
    if (count > kMaxRoom)
        return false;
    clear();
    append(text, static_cast<int>(count));
    return m_length == count;
}

bool CLString::set(const QString &text)
{
    const size_t count = static_cast<size_t>(text.size());
    if (count == 0) {
        makeEmpty();
        return true;
    }
    char16_t *buffer = allocateRoom(count + 1);
    // Unlike append, a failure here drops the old text too.
    if (!buffer) {
        makeEmpty();
        return false;
    }
    std::memcpy(buffer, text.utf16(), count * sizeof(char16_t));
    buffer[count] = 0;
    freeBuffer();
    adopt(buffer, static_cast<uint32_t>(count + 1), static_cast<uint32_t>(count));
    return true;
}

bool CLString::set(const QByteArray &bytes)
{
    // QString::fromUtf8 keeps characters beyond the Basic Multilingual Plane as surrogate pairs,
    // which decodeUtf8 would skip.
    return set(QString::fromUtf8(bytes));
}

bool CLString::set(const char *bytes, int encoding)
{
    const size_t count = bytes ? std::strlen(bytes) : 0;
    if (count > static_cast<size_t>(kMaxRoom)) {
        makeEmpty();
        return false;
    }
    // Passed as not counted, so that decode does not read EncodingUtf16Read as byte pairs: strlen
    // stops at the first zero byte, which UTF-16 text may hold anywhere.
    return decode(reinterpret_cast<const unsigned char *>(bytes), static_cast<int>(count), encoding, false);
}

bool CLString::set(const void *bytes, int byteCount, int encoding)
{
    return decode(static_cast<const unsigned char *>(bytes), byteCount, encoding, true);
}

bool CLString::set(const CLBuffer &bytes, int encoding)
{
    return decode(bytes.data(), static_cast<int>(bytes.length()), encoding, true);
}

// Works out the largest room the encoding can need, converts into a new buffer and then swaps it
// in. UTF-8 goes through decodeUtf8, counted UTF-16 is read low byte first, and other cases widen
// each byte to one unit. Null or no bytes give an empty string and true; a failed allocation gives
// an empty string and false.
bool CLString::decode(const unsigned char *bytes, int byteCount, int encoding, bool counted)
{
    if (!bytes || byteCount <= 0) {
        makeEmpty();
        return true;
    }
    const size_t count = static_cast<size_t>(byteCount);
    size_t room;
    if (encoding == EncodingUtf8) {
        room = count + 1;
    } else if (counted && encoding == EncodingUtf16Read) {
        // An odd last byte is ignored, and NUL units at the end are cut. Example: 41 00 42 00 00
        // 00 holds three units, the last one is dropped, and room becomes 3 for "AB" and its
        // terminator.
        size_t units = count / 2;
        while (units > 0 && bytes[2 * units - 2] == 0 && bytes[2 * units - 1] == 0)
            --units;
        room = units + 1;
    } else {
        room = count + 1;
    }
    // Reached only by UTF-16 input with fewer than two bytes or nothing but NUL units; the other
    // branches have at least one byte and so a room of 2 or more.
    if (room == 1) {
        makeEmpty();
        return true;
    }
    char16_t *buffer = allocateRoom(room);
    if (!buffer) {
        makeEmpty();
        return false;
    }
    uint32_t length;
    if (encoding == EncodingUtf8) {
        length = decodeUtf8(bytes, count, buffer);
    } else if (counted && encoding == EncodingUtf16Read) {
        length = static_cast<uint32_t>(room - 1);
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    } else {
        length = static_cast<uint32_t>(count);
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = bytes[i];
    }
    buffer[length] = 0;
    // Freed only after the conversion, so bytes may lie in the old buffer.
    freeBuffer();
    adopt(buffer, static_cast<uint32_t>(room), length);
    return true;
}

// --- buffer handling ---

bool CLString::ownsPointer(const char16_t *text) const
{
    // Compared as integers, because ordering pointers into different arrays has no specified
    // result. Both the addresses and m_capacity count bytes, so the range covers the whole buffer,
    // spare room included.
    const auto address = reinterpret_cast<uintptr_t>(text);
    const auto start = reinterpret_cast<uintptr_t>(m_data);
    return !isShared() && address >= start && address < start + m_capacity;
}

// Leaves m_data pointing at freed memory, so the caller must set it again at once, as adopt and
// makeEmpty do.
void CLString::freeBuffer()
{
    if (!isShared())
        std::free(units());
}

// Gives the buffer back, where clear keeps it.
void CLString::makeEmpty()
{
    freeBuffer();
    m_data = emptyText();
    m_length = 0;
    m_capacity = 2;
}

// Takes ownership of a malloc or calloc buffer that already has its terminator at length. The old
// buffer is not freed here. room counts units and is stored as bytes, 11 units as 22; the limit
// kMaxRoom keeps the product within 32 bits.
void CLString::adopt(char16_t *buffer, uint32_t room, uint32_t length)
{
    m_data = buffer;
    m_capacity = room * 2;
    m_length = length;
}

// Writes no terminator; out must have room for the whole length.
void CLString::getChars(char16_t *out) const
{
    std::memcpy(out, m_data, m_length * sizeof(char16_t));
}

// Keeps the buffer and its capacity for the next text. The shared text is empty already and must
// not be written.
CLString &CLString::clear()
{
    if (!isShared()) {
        m_length = 0;
        units()[0] = 0;
    }
    return *this;
}

bool CLString::ensureAvailable(int units)
{
    // Added in 64 bits, so a large request fails the INT_MAX test instead of overflowing.
    const int64_t total = static_cast<int64_t>(length()) + units;
    return total <= INT_MAX && reserve(static_cast<int>(total));
}

bool CLString::reserve(int units)
{
    if (units < 0)
        return true;
    // units is the total length wanted, not an addition to the present one. Example: 10 units need
    // a room of 11, so a capacity of 22 bytes is enough.
    const uint64_t room = static_cast<uint64_t>(units) + 1;
    if (m_capacity >= room * 2)
        return true;
    char16_t *buffer = allocateRoom(room);
    if (!buffer)
        return false;
    // The extra unit carries the terminator along.
    std::memcpy(buffer, m_data, (m_length + 1) * sizeof(char16_t));
    freeBuffer();
    adopt(buffer, static_cast<uint32_t>(room), m_length);
    return true;
}

// --- appending ---

CLString &CLString::append(const char16_t *text, int count)
{
    if (!text)
        return *this;
    const size_t added = count < 0 ? Traits::length(text) : static_cast<size_t>(count);
    // Must return before the capacity test: the shared text has room for exactly its terminator,
    // so adding nothing would pass that test and write to it.
    if (added == 0 && m_length == 0)
        return *this;
    const uint64_t length = static_cast<uint64_t>(m_length) + added;
    if ((length + 1) * 2 <= m_capacity) {
        // memmove, because text may be a part of this same string.
        std::memmove(units() + m_length, text, added * sizeof(char16_t));
        units()[length] = 0;
        m_length = static_cast<uint32_t>(length);
        return *this;
    }
    char16_t *buffer = allocateRoom(length + 1);
    if (!buffer)
        return *this;
    std::memcpy(buffer, m_data, m_length * sizeof(char16_t));
    std::memcpy(buffer + m_length, text, added * sizeof(char16_t));
    buffer[length] = 0;
    // Freed after both copies, since text may point into the old buffer.
    freeBuffer();
    adopt(buffer, static_cast<uint32_t>(length + 1), static_cast<uint32_t>(length));
    return *this;
}

CLString &CLString::append(const CLFixedString &other)
{
    return append(other.toUnicode(), other.length());
}

CLString &CLString::append(char16_t unit)
{
    return append(&unit, 1);
}

CLString &CLString::append(bool value)
{
    return append(value ? u"true" : u"false", -1);
}

CLString &CLString::append(int64_t value, int radix)
{
    // The digits 0 to 9 and A to Z serve a radix of up to 36; outside the range nothing is
    // appended.
    if (radix < 2 || radix > 36)
        return *this;
    char16_t digits[kMaxNumberUnits];
    return append(digits, printNumber(value, radix, digits));
}

CLString &CLString::append(int value, int radix)
{
    // Widening keeps the sign, so -1 in radix 16 appends "-1" and not "FFFFFFFF".
    return append(static_cast<int64_t>(value), radix);
}

// --- comparison ---

bool CLString::equals(const CLFixedString &other, bool ignoreCase) const
{
    return equals(other.toUnicode(), ignoreCase);
}

bool CLString::equals(const char16_t *other, bool ignoreCase) const
{
    if (!ignoreCase || !other)
        return *this == other;
    for (const char16_t *unit = m_data;; ++unit, ++other) {
        if (upperUnit(*unit) != upperUnit(*other))
            return false;
        // Testing one side is enough: the units just matched, and upperUnit gives NUL only for
        // NUL.
        if (*unit == 0)
            return true;
    }
}

int CLString::compare(const CLFixedString &other) const
{
    return compare(other.toUnicode());
}

// Returns the difference of the first units that differ: "abc" against "abd" gives 99 - 100 = -1.
// A text that is the beginning of the other sorts first, because its NUL meets a larger unit. Null
// counts as empty text.
int CLString::compare(const char16_t *other) const
{
    if (!other)
        other = emptyText();
    const char16_t *unit = m_data;
    while (*unit == *other && *unit != 0) {
        ++unit;
        ++other;
    }
    return static_cast<int>(*unit) - static_cast<int>(*other);
}

bool CLString::startsWith(const CLFixedString &prefix, bool ignoreCase) const
{
    // The length test has to come first, since unitsEqual reads prefix.length() units from both
    // sides. An empty prefix matches.
    return prefix.length() <= length() && unitsEqual(m_data, prefix.toUnicode(), prefix.length(), ignoreCase);
}

bool CLString::startsWith(const char16_t *prefix, bool ignoreCase) const
{
    // A null prefix never matches, whereas an empty one does.
    return prefix && startsWith(CLFixedString(prefix), ignoreCase);
}

bool CLString::startsWith(char16_t unit, bool ignoreCase) const
{
    return m_length > 0 && unitsEqual(m_data, &unit, 1, ignoreCase);
}

bool CLString::endsWith(const CLFixedString &suffix, bool ignoreCase) const
{
    // The length test also keeps the start of the compared range from falling before m_data.
    return suffix.length() <= length()
        && unitsEqual(m_data + m_length - suffix.length(), suffix.toUnicode(), suffix.length(), ignoreCase);
}

bool CLString::endsWith(const char16_t *suffix, bool ignoreCase) const
{
    return suffix && endsWith(CLFixedString(suffix), ignoreCase);
}

bool CLString::endsWith(char16_t unit, bool ignoreCase) const
{
    return m_length > 0 && unitsEqual(m_data + m_length - 1, &unit, 1, ignoreCase);
}

// --- searching and editing ---

int CLString::indexOf(const char16_t *text, int from) const
{
    if (from < 0)
        from = 0;
    if (!text || !*text || from >= length())
        return -1;
    const size_t count = Traits::length(text);
    // Written as a sum because m_length - count would wrap around when the text searched for is
    // longer than this one.
    for (size_t position = from; position + count <= m_length; ++position) {
        if (unitsEqual(m_data + position, text, count, false))
            return static_cast<int>(position);
    }
    return -1;
}

int CLString::indexOf(char16_t unit, int from) const
{
    if (from < 0)
        from = 0;
    // A start at or beyond the end finds nothing, which forEachPiece relies on after a final
    // separator.
    for (int position = from; position < length(); ++position) {
        if (m_data[position] == unit)
            return position;
    }
    return -1;
}

int CLString::lastIndexOf(const char16_t *text) const
{
    if (!text || !*text)
        return -1;
    const size_t count = Traits::length(text);
    if (count > m_length)
        return -1;
    // The decrement sits in the test because an unsigned position is never below 0. Example: with
    // 5 units and a count of 2, position starts at 4 and the first comparison is at 3, the last
    // place that fits.
    for (size_t position = m_length - count + 1; position-- > 0;) {
        if (unitsEqual(m_data + position, text, count, false))
            return static_cast<int>(position);
    }
    return -1;
}

CLString CLString::getSubstring(int index, int count) const
{
    // The range must lie wholly inside the text; otherwise the result is empty, where substring
    // would clip it. The sum is taken in 64 bits so that it cannot overflow.
    if (index < 0 || count < 0 || static_cast<int64_t>(index) + count > length())
        return CLString();
    return CLString(m_data + index, count);
}

// Reduces this string to the given range, clipped to the text: "abcdef" with index 2 and count 10
// becomes "cdef". If the new buffer cannot be allocated, the text stays whole.
CLString &CLString::substring(int index, int count)
{
    if (index < 0)
        index = 0;
    if (count < 0)
        count = 0;
    if (index == 0) {
        // A count that reaches the end changes nothing, so the shared empty text is not written
        // either.
        if (static_cast<uint32_t>(count) < m_length) {
            m_length = static_cast<uint32_t>(count);
            units()[m_length] = 0;
        }
        return *this;
    }
    if (index >= length())
        return clear();
    if (count > length() - index)
        count = length() - index;
    char16_t *buffer = allocateRoom(static_cast<uint64_t>(count) + 1);
    if (!buffer)
        return *this;
    std::memcpy(buffer, m_data + index, count * sizeof(char16_t));
    buffer[count] = 0;
    freeBuffer();
    adopt(buffer, static_cast<uint32_t>(count) + 1, static_cast<uint32_t>(count));
    return *this;
}

CLString &CLString::insert(const CLFixedString &text, int position)
{
    return insert(text.toUnicode(), position, text.length());
}

CLString &CLString::insert(const char16_t *text, int position, int count)
{
    if (!text)
        return *this;
    const size_t added = count < 0 ? Traits::length(text) : static_cast<size_t>(count);
    if (added == 0)
        return *this;
    if (ownsPointer(text)) {
        // The tail is about to move over the very units being inserted.
        const CLString copy(text, static_cast<int>(added));
        // copy has a buffer of its own, so the nested call does not take this branch again. If
        // copying failed, its length is 0 and this string stays as it was.
        if (copy.m_length == added)
            insert(copy.m_data, position, static_cast<int>(added));
        return *this;
    }
    // Positions outside the text are clamped: a negative one inserts at the front, one past the
    // end appends.
    const size_t at = position < 0 ? 0 : std::min(static_cast<size_t>(position), static_cast<size_t>(m_length));
    const uint64_t length = static_cast<uint64_t>(m_length) + added;
    if ((length + 1) * 2 <= m_capacity) {
        // The extra unit moves the terminator, so none is written afterwards. Example: putting
        // "XY" at 1 in "abc" first moves "bc" and its NUL from 1 to 3, which then gives "aXYbc".
        std::memmove(units() + at + added, m_data + at, (m_length - at + 1) * sizeof(char16_t));
        std::memcpy(units() + at, text, added * sizeof(char16_t));
        m_length = static_cast<uint32_t>(length);
        return *this;
    }
    char16_t *buffer = allocateRoom(length + 1);
    if (!buffer)
        return *this;
    std::memcpy(buffer, m_data, at * sizeof(char16_t));
    std::memcpy(buffer + at, text, added * sizeof(char16_t));
    std::memcpy(buffer + at + added, m_data + at, (m_length - at + 1) * sizeof(char16_t));
    freeBuffer();
    adopt(buffer, static_cast<uint32_t>(length + 1), static_cast<uint32_t>(length));
    return *this;
}

CLString &CLString::insert(char16_t unit, int position)
{
    return insert(&unit, position, 1);
}

CLString &CLString::remove(char16_t unit)
{
    // kept never runs ahead of i, so units are overwritten only after they were read. "a-b-"
    // without '-' becomes "ab".
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_data[i] != unit)
            units()[kept++] = m_data[i];
    }
    // With nothing removed there is nothing to write, which also spares the shared empty text.
    if (kept != m_length) {
        m_length = kept;
        units()[kept] = 0;
    }
    return *this;
}

CLString &CLString::replace(char16_t from, char16_t to)
{
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_data[i] == from)
            units()[i] = to;
    }
    return *this;
}

CLString &CLString::trim()
{
    const CLFixedString &set = trimmedUnits();
    auto trimmed = [&set](char16_t unit) { return Traits::find(set.toUnicode(), set.length(), unit) != nullptr; };
    // The end is cut first, so a text of nothing but blanks is already empty when the start is
    // searched. Example: two blanks, "ab" and a blank give end 4 and start 2, and three units move
    // to the front, terminator included.
    uint32_t end = m_length;
    while (end > 0 && trimmed(m_data[end - 1]))
        --end;
    if (end != m_length) {
        m_length = end;
        units()[end] = 0;
    }
    uint32_t start = 0;
    while (start < m_length && trimmed(m_data[start]))
        ++start;
    if (start > 0) {
        std::memmove(units(), m_data + start, (m_length - start + 1) * sizeof(char16_t));
        m_length -= start;
    }
    return *this;
}

// Each unit maps to exactly one unit, so the length does not change; one without a pair, such as
// u'ß', stays.
CLString &CLString::toUpperCase()
{
    for (uint32_t i = 0; i < m_length; ++i)
        units()[i] = upperUnit(m_data[i]);
    return *this;
}

CLString &CLString::toLowerCase()
{
    for (uint32_t i = 0; i < m_length; ++i)
        units()[i] = lowerUnit(m_data[i]);
    return *this;
}

CLString &CLString::removeAccents()
{
    for (uint32_t i = 0; i < m_length; ++i) {
        const char16_t unit = m_data[i];
        // The accented letters in the table all lie between 0xC0 and 0xFF and so have this bit
        // set; ASCII skips the search.
        if (!(unit & 0x80))
            continue;
        for (const char16_t *group = kAccentGroups; *group; group += Traits::length(group) + 1) {
            // The search begins at the group's second unit, because the first is the base letter
            // to write: u'Ç' is found in "CÇ" and becomes u'C'.
            if (Traits::find(group + 1, Traits::length(group + 1), unit)) {
                units()[i] = group[0];
                break;
            }
        }
    }
    return *this;
}

// --- numbers and booleans ---

int64_t CLString::toInt64(int radix) const
{
    // A leading '+' is accepted here but not by toInteger: "+5" gives 5 here and 0 there. Values
    // too large wrap modulo 2^64.
    return static_cast<int64_t>(parseNumber<uint64_t>(m_data, length(), radix, true));
}

int32_t CLString::toInteger(int radix) const
{
    // Wraps modulo 2^32, so "4294967297" gives 1.
    return static_cast<int32_t>(parseNumber<uint32_t>(m_data, length(), radix, false));
}

namespace {
// The text without one leading sign, trimmed: false when nothing is left, else
// whether it parses to a number other than 0 or is all zeros.
template <typename Parse> bool looksLikeNumber(const CLString &text, Parse parse)
{
    // Edited as a copy, since substring and trim change the string they are called on.
    CLString copy(text);
    if (copy.startsWith(u'-') || copy.startsWith(u'+'))
        copy.substring(1, copy.length() - 1);
    copy.trim();
    if (copy.isEmpty())
        return false;
    // A nonzero result can only come from text that parsed. 0 is ambiguous, because parseNumber
    // also returns it for bad input, so the loop accepts "00" and refuses "12x".
    if (parse(copy) != 0)
        return true;
    for (int i = 0; i < copy.length(); ++i) {
        if (copy[i] != u'0')
            return false;
    }
    return true;
}
} // namespace

bool CLString::isInt64(int radix) const
{
    return looksLikeNumber(*this, [radix](const CLString &copy) { return copy.toInt64(radix); });
}

bool CLString::isInteger(int radix) const
{
    return looksLikeNumber(*this, [radix](const CLString &copy) { return copy.toInteger(radix); });
}

bool CLString::toBool() const
{
    // Every other text is false, so a caller that must tell "false" from unrelated text asks
    // isBoolean first.
    return equals(u"true", true);
}

bool CLString::isBoolean() const
{
    return equals(u"true", true) || equals(u"false", true);
}

// --- conversions ---

QString CLString::toQString() const
{
    // Measured up to the first NUL rather than by m_length, so units after a NUL inside are left
    // out.
    return QString(reinterpret_cast<const QChar *>(m_data), static_cast<int>(Traits::length(m_data)));
}

// For text whose units each hold one UTF-8 byte, as decode leaves them when it widens bytes. The
// low bytes are packed together and decoded: the units 0xC3 and 0xA9 give "é".
QString CLString::toQStringFromUtf8() const
{
    const size_t count = Traits::length(m_data);
    QByteArray bytes(static_cast<int>(count), Qt::Uninitialized);
    for (size_t i = 0; i < count; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>(m_data[i] & 0xFF);
    return QString::fromUtf8(bytes);
}

bool CLString::toMultiByte(CLBuffer &out, int encoding, bool nulTerminate) const
{
    // An upper limit for the room, not the exact size. Encodings other than UTF-8 and UTF-16 keep
    // only the low byte of each unit.
    const uint64_t perUnit = encoding == EncodingUtf8 ? 4 : encoding == EncodingUtf16Write ? 2 : 1;
    const uint64_t room = perUnit * m_length + (nulTerminate ? 1 : 0);
    if (room == 0)
        return true;
    // On failure nothing has been written and the length of out is not changed here.
    if (room > static_cast<uint64_t>(INT32_MAX) || !out.ensureAvailable(static_cast<int>(room)))
        return false;
    unsigned char *bytes = out.data() + out.length();
    size_t written = 0;
    if (encoding == EncodingUtf8) {
        written = encodeUtf8(m_data, m_length, bytes);
    } else if (encoding == EncodingUtf16Write) {
        for (uint32_t i = 0; i < m_length; ++i) {
            bytes[written++] = static_cast<unsigned char>(m_data[i] & 0xFF);
            bytes[written++] = static_cast<unsigned char>(m_data[i] >> 8);
        }
    } else {
        for (uint32_t i = 0; i < m_length; ++i)
            bytes[written++] = static_cast<unsigned char>(m_data[i] & 0xFF);
    }
    if (nulTerminate)
        bytes[written++] = 0;
    // The new bytes follow what out already held. The length grows by what was really written,
    // which for UTF-8 is less than the room asked for.
    out.setLength(static_cast<int>(out.length() + written));
    return true;
}

// --- splitting ---

namespace {

// First position at or after from where all count units of separator stand;
// -1 when none, or when the separator is empty.
int indexOfUnits(const CLString &text, const char16_t *separator, int count, int from)
{
    // Goes by count and not by a terminator, so a separator may contain NUL units.
    if (count <= 0)
        return -1;
    for (int position = from; position <= text.length() - count; ++position) {
        if (unitsEqual(text.toUnicode() + position, separator, static_cast<size_t>(count), false))
            return position;
    }
    return -1;
}

} // namespace

// Adds to what the list already holds and returns the list's whole count, not the number of new
// pieces. An empty string adds none.
int CLString::split(CLList<CLString> &pieces, char16_t separator) const
{
    const CLString text(*this);
    // A copy of another length means its allocation failed; nothing is cut then.
    if (text.length() != length())
        return pieces.count();
    forEachPiece(
        text.length(), 1, false, [&](int from) { return text.indexOf(separator, from); },
        [&](int, int start, int count) {
            CLString *piece = newPiece(text.toUnicode() + start, count);
            if (piece && pieces.add(piece))
                return true;
            // Reached when the piece could not be made or the list did not take it. It still
            // belongs to this code, and the walk ends.
            delete piece;
            return false;
        });
    return pieces.count();
}

int CLString::split(CLArray<CLString> &array, char16_t separator, bool resize) const
{
    // Cut from a copy, because this string may itself sit in a slot that is about to be replaced.
    const CLString text(*this);
    if (text.length() != length())
        return 0;
    return splitIntoArray(text, array, 1, false, resize, [&](int from) { return text.indexOf(separator, from); });
}

int CLString::split(CLArray<CLString> &array, const CLFixedString &separator, bool resize) const
{
    const CLString text(*this);
    // The separator is copied too, as it may also live in the array.
    const CLString units(separator.toUnicode(), separator.length());
    if (text.length() != length() || units.length() != separator.length())
        return 0;
    // Here an empty text gives one empty piece, while the single-unit overloads give none. An
    // empty separator is never found, so the whole text becomes one piece.
    return splitIntoArray(text, array, units.length(), true, resize,
        [&](int from) { return indexOfUnits(text, units.toUnicode(), units.length(), from); });
}

int CLString::split(CLString out[], int max, char16_t separator) const
{
    if (!out || max <= 0)
        return 0;
    // Assigning a piece may overwrite the text still to be cut.
    const CLString text(*this);
    if (text.length() != length())
        return 0;
    return forEachPiece(
        text.length(), 1, false, [&](int from) { return text.indexOf(separator, from); },
        [&](int index, int start, int count) {
            // Pieces beyond max are dropped, not joined to the last one: "a,b,c" with max 2 gives
            // "a" and "b" and returns 2.
            if (index >= max)
                return false;
            // clear lets the entry reuse its buffer. Entries after the last piece keep their old
            // text.
            out[index].clear().append(text.toUnicode() + start, count);
            return true;
        });
}

// --- formatting ---

CLString CLString::formatArguments(const char16_t *format, const FormatArgument *arguments, int count)
{
    CLString result;
    if (!format)
        return result;
    const size_t length = writeFormatted(format, arguments, count, nullptr);
    if (length == 0)
        return result;
    char16_t *buffer = allocateRoom(static_cast<uint64_t>(length) + 1);
    if (!buffer)
        return result;
    // Must see the same arguments as the measuring pass, because the buffer has exactly the length
    // found there plus the terminator.
    writeFormatted(format, arguments, count, buffer);
    buffer[length] = 0;
    // result still holds the shared empty text, so there is no buffer to free first.
    result.adopt(buffer, static_cast<uint32_t>(length + 1), static_cast<uint32_t>(length));
    return result;
}
