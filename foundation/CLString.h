#pragma once

#include "CLArray.h"
#include "CLFixedString.h"
#include "CLList.h"

#include <QByteArray>
#include <QString>

class CLBuffer;

// The core's owning text: NUL-terminated UTF-16 units in a buffer of exactly the
// size needed (reserve is the only way to get room ahead). Every empty string a
// constructor makes, and every string whose allocation failed, points at the
// shared empty text, which is never written.
//
// Byte encodings, by number: 2 UTF-8 (Basic Multilingual Plane only); 5 UTF-16
// little-endian when reading bytes; 3 two bytes per unit (low, high) when
// writing bytes; anything else one byte per unit (ISO 8859-1).
//
// No operation throws; a failed allocation leaves the previous content (the
// empty string in constructors and byte decoders). Not locked: a string belongs
// to one thread at a time; the shared empty text may be read from any thread.
class CLString : public CLFixedString
{
public:
    enum Encoding {
        EncodingLatin1 = 0,
        EncodingUtf8 = 2,
        EncodingUtf16Write = 3,
        EncodingUtf16Read = 5,
    };

    CLString();
    // Empty, with a zeroed buffer of room for capacity units.
    explicit CLString(int capacity);
    CLString(const CLString &other);
    CLString(const CLFixedString &other);
    CLString(CLString &&other) noexcept;
    // Up to the NUL; null or empty gives the empty string.
    CLString(const char16_t *text);
    // Exactly count units (-1: up to the NUL), then a terminator.
    CLString(const char16_t *text, int count);
    // NUL-terminated bytes in the encoding.
    CLString(const char *bytes, int encoding);
    CLString(const void *bytes, int byteCount, int encoding);
    CLString(const CLBuffer &bytes, int encoding);
    // The QString's UTF-16 units as they are.
    CLString(const QString &text);
    ~CLString() override;

    // Nothing when the source is this string's own buffer; otherwise the
    // source's units replace the content: all of a string's length (as the
    // copy constructor takes them), a bare pointer's up to its NUL.
    CLString &operator=(const CLString &other);
    CLString &operator=(const CLFixedString &other);
    CLString &operator=(const char16_t *text);
    bool set(const CLString &other);
    bool set(const CLFixedString &other);
    bool set(const char16_t *text);
    bool set(const QString &text);
    // The bytes read as UTF-8.
    bool set(const QByteArray &bytes);
    // Replace the content with decoded bytes; false (and the empty string) when
    // the allocation fails. The NUL-terminated form reads encoding 5 as bytes.
    bool set(const char *bytes, int encoding);
    bool set(const void *bytes, int byteCount, int encoding);
    bool set(const CLBuffer &bytes, int encoding);

    // Bytes allocated, terminator included (room for n units is 2n + 2).
    int capacity() const { return static_cast<int>(m_capacity); }
    void getChars(char16_t *out) const;
    // Length 0; the buffer stays.
    CLString &clear();
    // Room for units without growing; false when the allocation fails.
    bool reserve(int units);
    // Room for units more than the length; false when the sum passes what
    // an int holds.
    bool ensureAvailable(int units);

    // Appending; each returns the string so that calls chain.
    CLString &append(const char16_t *text, int count = -1);
    CLString &append(const CLFixedString &other);
    CLString &append(char16_t unit);
    CLString &append(bool value);
    // Digits 0-9 then A-Z; a radix outside 2..36 appends nothing.
    CLString &append(int64_t value, int radix = 10);
    CLString &append(int value, int radix = 10);
    // Bytes and other pointers would silently become a bool or a number.
    CLString &append(char) = delete;
    template <typename T> CLString &append(const T *) = delete;

    using CLFixedString::equals;
    bool equals(const CLFixedString &other, bool ignoreCase) const;
    bool equals(const char16_t *other, bool ignoreCase) const;
    // This unit minus the other's at the first difference (unsigned units); no locale.
    int compare(const CLFixedString &other) const;
    int compare(const char16_t *other) const;
    bool startsWith(const CLFixedString &prefix, bool ignoreCase = false) const;
    bool startsWith(const char16_t *prefix, bool ignoreCase = false) const;
    bool startsWith(char16_t unit, bool ignoreCase = false) const;
    bool endsWith(const CLFixedString &suffix, bool ignoreCase = false) const;
    bool endsWith(const char16_t *suffix, bool ignoreCase = false) const;
    bool endsWith(char16_t unit, bool ignoreCase = false) const;

    // -1 when from >= length, when text is null or empty, or when there is none.
    int indexOf(const char16_t *text, int from = 0) const;
    int indexOf(char16_t unit, int from = 0) const;
    int lastIndexOf(const char16_t *text) const;
    // Count units from index; empty when they run past the end.
    CLString getSubstring(int index, int count) const;
    // In place: keep count units from index.
    CLString &substring(int index, int count);
    CLString &insert(const CLFixedString &text, int position);
    CLString &insert(const char16_t *text, int position, int count = -1);
    CLString &insert(char16_t unit, int position);
    CLString &remove(char16_t unit);
    CLString &replace(char16_t from, char16_t to);
    // Space, carriage return, line feed and tab off both ends.
    CLString &trim();
    // Case and accents of ASCII and the accented Latin letters only.
    CLString &toUpperCase();
    CLString &toLowerCase();
    CLString &removeAccents();

    // Digits read from the last unit to the first, wrapping; a first "-"
    // negates, a first "+" is accepted by toInt64 only; any other stray unit
    // gives 0.
    int64_t toInt64(int radix = 10) const;
    int32_t toInteger(int radix = 10) const;
    bool isInt64(int radix = 10) const;
    bool isInteger(int radix = 10) const;
    bool toBool() const;
    bool isBoolean() const;

    // Appends the bytes of the text in the encoding (then a 0 byte when asked);
    // false, with nothing appended, when room cannot be reserved.
    bool toMultiByte(CLBuffer &out, int encoding, bool nulTerminate) const;
    QString toQString() const;
    operator QString() const { return toQString(); }
    // For text that holds undecoded UTF-8 bytes, one per unit.
    QString toQStringFromUtf8() const;

    // Splitting: every separator ends a piece (consecutive separators give
    // empty pieces, a final separator a last empty piece). The pieces are new
    // heap strings owned by the receiving container. Each form reads copies of
    // the text and the separator, so the container may hold either of them.
    //
    // Appends the pieces (none for the empty string); returns the list's count.
    int split(CLList<CLString> &pieces, char16_t separator) const;
    // With resize the array first takes the number of pieces; the slots are
    // filled in order, slots beyond the pieces emptied, pieces beyond the slots
    // dropped. Returns the number of pieces stored.
    int split(CLArray<CLString> &array, char16_t separator, bool resize) const;
    // The same with a separator of several units, all of them compared (a 0
    // unit inside it too); the empty string gives one empty piece.
    int split(CLArray<CLString> &array, const CLFixedString &separator, bool resize) const;
    // The pieces assigned to out[0] .. out[max - 1]; returns how many were.
    int split(CLString out[], int max, char16_t separator) const;

    // One formatting argument: a text (%s, %S), a 32-bit number (%d) or a unit
    // (%c). No other type converts: 64-bit and unsigned numbers, byte texts and
    // QStrings fail to compile instead of being read wrongly.
    class FormatArgument
    {
    public:
        FormatArgument(const char16_t *text)
            : m_text(text)
            , m_textLength(-1)
        { }
        FormatArgument(const CLFixedString &text)
            : m_text(text.toUnicode())
            , m_textLength(text.length())
        { }
        FormatArgument(int32_t number)
            : m_number(number)
        { }
        FormatArgument(char16_t unit)
            : m_number(unit)
        { }
        // Would point into a temporary that is gone before the text is read.
        FormatArgument(const QString &) = delete;

        bool isText() const { return m_textLength != kNoText; }
        // Null for a number or a null text.
        const char16_t *text() const { return m_text; }
        // -1 when the text runs to its NUL.
        int textLength() const { return m_textLength; }
        int32_t number() const { return m_number; }

    private:
        static constexpr int kNoText = -2;
        const char16_t *m_text = nullptr;
        int m_textLength = kNoText;
        int32_t m_number = 0;
    };

    // The format copied unit by unit, with "%%" -> "%", "%s" / "%S" -> a text
    // argument (null gives nothing), "%d" -> a number in decimal, "%c" -> the
    // low 16 bits of a number as one unit. "%" before any other unit drops both
    // and takes no argument; a final "%" stays. A directive whose argument is
    // missing or of the other kind gives nothing. The result is allocated once.
    template <typename... Args> static CLString format(const char16_t *format, const Args &...args)
    {
        const FormatArgument arguments[] = {FormatArgument(args)..., FormatArgument(nullptr)};
        return formatArguments(format, arguments, static_cast<int>(sizeof...(Args)));
    }
    static CLString formatArguments(const char16_t *format, const FormatArgument *arguments, int count);

private:
    char16_t *units() { return const_cast<char16_t *>(m_data); }
    bool isShared() const { return m_data == emptyText(); }
    bool ownsPointer(const char16_t *text) const;
    void makeEmpty();
    void freeBuffer();
    // Takes a buffer of room units (terminator included) as the new content.
    void adopt(char16_t *buffer, uint32_t room, uint32_t length);
    bool decode(const unsigned char *bytes, int byteCount, int encoding, bool counted);

    uint32_t m_capacity;
};
