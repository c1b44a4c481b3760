/*
 * Checks a UTF-16 string class and the read-only view that is its base, from construction and
 * editing to number parsing, byte encodings, formatting and splitting. Most tests are tables whose
 * rows run through the same calls, with a trace naming the row that failed. Results are compared
 * through text(), which goes by length, and expectSound() then checks the buffer's invariants.
 * Capacity is counted in bytes including the terminator, hence the recurring 2 * length + 2. Empty
 * strings that never allocated share one read-only text.
 */
#include "CLString.h"
#include "CLBuffer.h"

#include <gtest/gtest.h>

#include <functional>

#include <climits>
#include <string>
#include <vector>

namespace {

std::u16string text(const CLFixedString &s)
{
    // Goes by the stored length and not by the terminator, so zero units inside the text are
    // compared too.
    return std::u16string(s.toUnicode(), static_cast<size_t>(s.length()));
}

// A QString of exactly these units (QString::fromUtf16 would act on a byte order mark).
QString units(const char16_t *s)
{
    return QString(reinterpret_cast<const QChar *>(s), static_cast<int>(std::char_traits<char16_t>::length(s)));
}

// A string's invariants: terminator in place, room for it, and the shared empty
// text exactly when nothing was ever allocated for it.
void expectSound(const CLString &s)
{
    // Index length() is one past the text but still inside the buffer, because the terminator is
    // stored with it.
    EXPECT_EQ(s.toUnicode()[s.length()], 0);
    // Not an equality, since reserved or leftover room may make the buffer larger than the text
    // needs.
    EXPECT_GE(s.capacity(), 2 * s.length() + 2);
    // The shared empty text is checked after any string's test, as a stray write there would
    // corrupt every empty string at once.
    EXPECT_EQ(CLFixedString::emptyText()[0], 0);
}

} // namespace

// --- construction, growth and the shared empty text ---

TEST(CLStringTest, EmptyStringsShareOneReadOnlyText)
{
    const char16_t *nothing = nullptr;
    CLString made[] = {CLString(), CLString(nothing), CLString(u""), CLString(CLFixedString()), CLString(u"abc", 0),
        CLString(static_cast<const char *>(nullptr), 0), CLString(QString())};
    for (const CLString &s : made) {
        EXPECT_EQ(s.toUnicode(), CLFixedString::emptyText());
        EXPECT_EQ(s.length(), 0);
        // The shared text follows the same formula as a real buffer: no units and two bytes for
        // the terminator.
        EXPECT_EQ(s.capacity(), 2);
    }

    // Operations that would only rewrite the terminator leave the shared text
    // alone (it lives in read-only memory, so a write would crash).
    CLString s;
    s.clear().substring(0, 5).remove(u'a').replace(0, u'x').trim().toUpperCase().toLowerCase().removeAccents();
    s.substring(3, 1);
    s.append(u"", 0);
    EXPECT_EQ(s.toUnicode(), CLFixedString::emptyText());
    expectSound(s);
}

TEST(CLStringTest, BuffersGrowToExactlyTheSizeNeeded)
{
    CLString s;
    for (char16_t unit : std::u16string(u"hello")) {
        s.append(unit);
        // Growth leaves no spare room: 4 bytes after "h", 12 after "hello". Code that appends unit
        // by unit therefore resizes the buffer each time unless it reserves first.
        EXPECT_EQ(s.capacity(), 2 * s.length() + 2);
    }
    s.append(u" world");
    EXPECT_EQ(text(s), u"hello world");
    EXPECT_EQ(s.capacity(), 2 * 11 + 2);

    CLString copy(s);
    // Copies do not share a buffer, so changing one leaves the other alone.
    EXPECT_NE(copy.toUnicode(), s.toUnicode());
    EXPECT_EQ(copy.capacity(), s.capacity());

    // Reserved room is used in place; growth beyond it is exact again.
    CLString reserved(10);
    // A single number reserves room for that many units and leaves the string empty; it is not
    // printed as text. Ten units need 2 * 10 + 2 = 22 bytes.
    EXPECT_EQ(reserved.capacity(), 22);
    EXPECT_EQ(reserved.length(), 0);
    const char16_t *buffer = reserved.toUnicode();
    reserved.append(u"0123456789");
    // Ten units fill the reserved room exactly, so the buffer stays. The eleventh unit needs 24
    // bytes and forces a new one.
    EXPECT_EQ(reserved.toUnicode(), buffer);
    reserved.append(u'!');
    EXPECT_NE(reserved.toUnicode(), buffer);
    EXPECT_EQ(reserved.capacity(), 2 * 11 + 2);

    // Clearing keeps the buffer; reserve never shrinks it.
    buffer = reserved.toUnicode();
    reserved.clear();
    EXPECT_EQ(reserved.toUnicode(), buffer);
    // Three units need 8 bytes and the buffer has 24, so the call succeeds without doing anything.
    EXPECT_TRUE(reserved.reserve(3));
    EXPECT_EQ(reserved.capacity(), 24);
    // The room asked for is counted from the current length, which is 0 after clearing: 2 * 20 + 2
    // = 42 bytes.
    EXPECT_TRUE(reserved.ensureAvailable(20));
    EXPECT_EQ(reserved.capacity(), 42);
    expectSound(reserved);
}

TEST(CLStringTest, ReserveBeyondWhatTheCapacityCanCountFailsAndKeepsTheText)
{
    CLString s(u"keep");
    EXPECT_FALSE(s.reserve(INT_MAX));
    // The length and the room asked for add up past what an int holds.
    EXPECT_FALSE(s.ensureAvailable(INT_MAX));
    // Here 4 + (INT_MAX - 4) still fits an int, but the byte count, twice that plus 2, does not.
    // Checking the sum alone would miss it.
    EXPECT_FALSE(s.ensureAvailable(INT_MAX - 4));
    EXPECT_EQ(text(s), u"keep");
    EXPECT_EQ(s.capacity(), 10);
}

TEST(CLStringTest, CountedConstructionCopiesExactlyTheCount)
{
    EXPECT_EQ(text(CLString(u"abcdef", 3)), u"abc");
    // A negative count means up to the terminator.
    EXPECT_EQ(text(CLString(u"abc", -1)), u"abc");
    const char16_t withNul[] = {u'a', 0, u'b'};
    CLString s(withNul, 3);
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s[2], u'b');
    expectSound(s);
}

TEST(CLStringTest, AssignmentCopiesAStringWholeAsConstructionDoes)
{
    // A NUL inside is content (a CSV record read as bytes may hold one).
    const char16_t units[] = {u'L', u'e', 0, u'e', u',', u'9'};
    const CLString source(units, 6);
    const std::u16string whole(units, 6);
    const struct
    {
        const char *name;
        // The routes differ in the overload they reach; the casts to the base select the one that
        // takes a view. All of them must copy by length, or the text would end at the zero unit
        // after "Le".
        std::function<void(CLString &)> assign;
    } cases[] = {
        {"copy assignment", [&](CLString &s) { s = source; }},
        {"assignment of the base", [&](CLString &s) { s = static_cast<const CLFixedString &>(source); }},
        {"set", [&](CLString &s) { EXPECT_TRUE(s.set(source)); }},
        {"set of the base", [&](CLString &s) { EXPECT_TRUE(s.set(static_cast<const CLFixedString &>(source))); }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The empty start has to allocate, while the long one already has room and must end at the
        // new text's terminator, with nothing of the old tail showing.
        for (const char16_t *before : {u"", u"a much longer text than the source"}) {
            CLString s(before);
            each.assign(s);
            EXPECT_EQ(text(s), whole);
            EXPECT_EQ(text(s), text(CLString(source)));
            expectSound(s);
        }
    }
    // A bare pointer has no length but its NUL.
    CLString s;
    s = source.toUnicode();
    EXPECT_EQ(text(s), u"Le");
}

TEST(CLStringTest, PointerAssignmentCopiesUpToTheNulAndIgnoresItsOwnBuffer)
{
    CLString s(u"abcdef");
    const char16_t *buffer = s.toUnicode();
    s = s;
    // The source is the string's own buffer, so freeing or emptying it before the copy would lose
    // the text.
    s = s.toUnicode();
    EXPECT_EQ(s.toUnicode(), buffer);
    EXPECT_EQ(text(s), u"abcdef");

    // A source inside the own buffer, past its start, is read before it is overwritten.
    s = s.toUnicode() + 2;
    EXPECT_EQ(text(s), u"cdef");
    EXPECT_EQ(s.toUnicode(), buffer);

    CLString other(u"xy");
    EXPECT_TRUE(s.set(other));
    EXPECT_EQ(text(s), u"xy");
    EXPECT_TRUE(s.set(CLFixedString(u"view")));
    EXPECT_EQ(text(s), u"view");
    const char16_t *nothing = nullptr;
    // Assigning a null pointer empties the string and is not an error.
    s = nothing;
    EXPECT_TRUE(s.isEmpty());
    expectSound(s);
}

TEST(CLStringTest, MovedFromStringIsEmptyAndUsable)
{
    CLString source(u"moved");
    const char16_t *buffer = source.toUnicode();
    CLString target(std::move(source));
    // Moving hands the buffer itself over, without copying units. The source falls back to the
    // shared empty text and not to null, so it can be read and appended to at once.
    EXPECT_EQ(target.toUnicode(), buffer);
    EXPECT_EQ(source.toUnicode(), CLFixedString::emptyText());
    source.append(u"again");
    EXPECT_EQ(text(source), u"again");
}

TEST(CLStringTest, CharAtOutsideTheTextReadsZero)
{
    CLString s(u"ab");
    EXPECT_EQ(s.charAt(1), u'b');
    // Index 2 equals the length and reads the terminator's value. Further out, and below zero, the
    // result is 0 by a range check, not by reading memory.
    EXPECT_EQ(s.charAt(2), 0);
    EXPECT_EQ(s[100], 0);
    EXPECT_EQ(s[-1], 0);
    char16_t out[3] = {u'x', u'x', u'x'};
    s.getChars(out);
    // getChars() writes no terminator: the third unit is still x. A caller that needs one must add
    // it.
    EXPECT_EQ(std::u16string(out, 3), u"abx");
}

// --- equality, hash and comparison ---

TEST(CLStringTest, HashWalksTheUnitsWithFactor31)
{
    // Each step multiplies by 31 and adds the unit: 97, then 97 * 31 + 98 = 3105, then 3105 * 31 +
    // 99 = 96354.
    EXPECT_EQ(CLString(u"abc").hashCode(), 96354);
    EXPECT_EQ(CLString().hashCode(), 0);
    EXPECT_EQ(CLFixedString(u"abc").hashCode(), 96354);
    // Wraps in 32 bits rather than overflowing.
    CLString longText(u"a much longer text that wraps the hash several times over");
    int32_t expected = 0;
    // The sum is formed in unsigned arithmetic, where wrapping is defined; signed overflow would
    // be undefined behaviour.
    for (int i = 0; i < longText.length(); ++i)
        expected = static_cast<int32_t>(31u * static_cast<uint32_t>(expected) + longText[i]);
    EXPECT_EQ(longText.hashCode(), expected);
}

TEST(CLStringTest, OnlyAStringEqualsAStringAsAnObject)
{
    CLString string(u"abc"), sameString(u"abc"), otherString(u"abd");
    CLFixedString view(u"abc");
    EXPECT_TRUE(string.equals(&sameString));
    EXPECT_FALSE(string.equals(&otherString));
    // Object equality is not symmetric here: a string accepts only another string, while a view
    // two lines below accepts a string with the same text. The == operators compare the text in
    // both directions.
    EXPECT_FALSE(string.equals(&view));
    // The cast selects the overload that takes an object rather than one that takes text.
    EXPECT_FALSE(string.equals(static_cast<const CLObject *>(nullptr)));
    EXPECT_TRUE(view.equals(&string));
    EXPECT_TRUE(string == view);
    EXPECT_TRUE(view == string);
    EXPECT_TRUE(string == u"abc");
    const char16_t *nothing = nullptr;
    // A null pointer equals no string, not even an empty one, as the last check of this test
    // shows.
    EXPECT_FALSE(string == nothing);
    EXPECT_TRUE(string != nothing);
    EXPECT_TRUE(string != otherString);
    EXPECT_FALSE(CLString() == nothing);
}

TEST(CLStringTest, ComparisonsFollowTheUnitsAndTheCaseTable)
{
    struct Case
    {
        const char16_t *left;
        const char16_t *right;
        bool equal;
        // Case is matched by a limited table that pairs é with É but not ÿ with Ÿ, so those two
        // stay different even when case is ignored.
        bool equalIgnoringCase;
        // The result is the difference of the first units that differ, with the terminator
        // counting as 0: "ab" against "abc" gives 0 - 99 = -99. Units are taken as unsigned, so
        // 0xFFFF sorts after a. Callers should test the sign and not expect -1 or 1.
        int compare;
    } cases[] = {
        {u"abc", u"abc", true, true, 0},
        {u"abc", u"abd", false, false, -1},
        {u"abd", u"abc", false, false, 1},
        {u"ab", u"abc", false, false, -u'c'},
        {u"", u"a", false, false, -u'a'},
        {u"josé", u"JOSÉ", false, true, u'j' - u'J'},
        {u"AÇÃO", u"ação", false, true, u'A' - u'a'},
        {u"\uFFFF", u"a", false, false, 0xFFFF - u'a'},
        {u"ÿ", u"Ÿ", false, false, u'ÿ' - u'Ÿ'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.left).toStdString() + " vs " + units(c.right).toStdString());
        CLString left(c.left);
        EXPECT_EQ(left.equals(c.right, false), c.equal);
        EXPECT_EQ(left.equals(CLString(c.right), true), c.equalIgnoringCase);
        EXPECT_EQ(left.compare(c.right), c.compare);
    }
    const char16_t *nothing = nullptr;
    EXPECT_FALSE(CLString().equals(nothing, true));
    // Just the word "true" in any case counts as true; "yes" does not, and "0" is not even
    // recognised as a boolean.
    EXPECT_TRUE(CLString(u"TrUe").toBool());
    EXPECT_FALSE(CLString(u"yes").toBool());
    EXPECT_TRUE(CLString(u"FALSE").isBoolean());
    EXPECT_FALSE(CLString(u"0").isBoolean());
}

TEST(CLStringTest, PrefixesAndSuffixes)
{
    struct Case
    {
        const char16_t *text;
        // An empty affix matches both ends of any text, the empty one included. An affix longer
        // than the text must be refused before any unit is compared, since the suffix of "ab"
        // against "abc" would begin at -1.
        const char16_t *affix;
        bool ignoreCase;
        bool starts;
        bool ends;
    } cases[] = {
        {u"sip:user", u"sip:", false, true, false},
        {u"sip:user", u"SIP:", false, false, false},
        {u"sip:user", u"SIP:", true, true, false},
        {u"sip:user", u"user", false, false, true},
        {u"sip:user", u"", false, true, true},
        {u"", u"", false, true, true},
        {u"ab", u"abc", false, false, false},
        {u"file.WAV", u".wav", true, false, true},
        {u"Éclair", u"éc", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.text).toStdString() + " / " + units(c.affix).toStdString());
        CLString s(c.text);
        EXPECT_EQ(s.startsWith(c.affix, c.ignoreCase), c.starts);
        // The pointer and string overloads have to agree on each row.
        EXPECT_EQ(s.startsWith(CLString(c.affix), c.ignoreCase), c.starts);
        EXPECT_EQ(s.endsWith(c.affix, c.ignoreCase), c.ends);
        EXPECT_EQ(s.endsWith(CLString(c.affix), c.ignoreCase), c.ends);
    }
    CLString s(u"abc");
    EXPECT_TRUE(s.startsWith(u'a'));
    EXPECT_TRUE(s.startsWith(u'A', true));
    EXPECT_FALSE(s.startsWith(u'A'));
    EXPECT_TRUE(s.endsWith(u'c'));
    EXPECT_TRUE(s.endsWith(u'C', true));
    // An empty string does hold a zero unit, its terminator, but that is not part of the text, so
    // the length has to be tested before the unit is compared.
    EXPECT_FALSE(CLString().startsWith(u'\0'));
    EXPECT_FALSE(CLString().endsWith(u'\0'));
}

// --- searching and editing ---

TEST(CLStringTest, SearchFindsWholeTextsFromAPosition)
{
    struct Case
    {
        const char16_t *text;
        const char16_t *needle;
        // A negative start counts as 0, and a start at or past the end finds nothing. It applies
        // to the forward search alone; the last position is sought in the whole text.
        int from;
        // In "aaab" the needle "aab" fails at 0 after two matching units and is found at 1, so the
        // search must resume one unit on and not after the partial match. An empty needle gives
        // -1, unlike std::u16string::find, which reports the start position.
        int first;
        int last;
    } cases[] = {
        {u"aaab", u"aab", 0, 1, 1},
        {u"abcabc", u"bc", 0, 1, 4},
        {u"abcabc", u"bc", 2, 4, 4},
        {u"abcabc", u"bc", 6, -1, 4},
        {u"abcabc", u"abcabcd", 0, -1, -1},
        {u"abcabc", u"", 0, -1, -1},
        {u"abcabc", u"x", 0, -1, -1},
        {u"", u"a", 0, -1, -1},
        {u"abc", u"c", -5, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.text).toStdString() + " / " + units(c.needle).toStdString());
        CLString s(c.text);
        EXPECT_EQ(s.indexOf(c.needle, c.from), c.first);
        EXPECT_EQ(s.lastIndexOf(c.needle), c.last);
    }
    const char16_t *nothing = nullptr;
    EXPECT_EQ(CLString(u"abc").indexOf(nothing, 0), -1);
    EXPECT_EQ(CLString(u"abc").lastIndexOf(nothing), -1);
    EXPECT_EQ(CLString(u"a,b,c").indexOf(u','), 1);
    EXPECT_EQ(CLString(u"a,b,c").indexOf(u',', 2), 3);
    EXPECT_EQ(CLString(u"a,b,c").indexOf(u',', 4), -1);
    // Position 5 is the length of the text, the first start with nothing left to search; position
    // 4 above is still the unit c.
    EXPECT_EQ(CLString(u"a,b,c").indexOf(u',', 5), -1);
}

TEST(CLStringTest, SubstringsCopyOrCutInPlace)
{
    struct Case
    {
        int index;
        int count;
        // The copying form is strict: a range that runs past the end gives an empty string, so (2,
        // 99) copies nothing.
        const char16_t *copied;
        // The cutting form clamps the count instead: (2, 99) keeps "cdef". The two are not
        // interchangeable when the range may be too long.
        const char16_t *cut;
    } cases[] = {
        {0, 3, u"abc", u"abc"},
        {0, 99, u"", u"abcdef"},
        {2, 2, u"cd", u"cd"},
        {2, 99, u"", u"cdef"},
        {4, 2, u"ef", u"ef"},
        {6, 0, u"", u""},
        {9, 1, u"", u""},
        {5, 1, u"f", u"f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "+" + std::to_string(c.count));
        CLString s(u"abcdef");
        // The copy leaves the original as it was, so the cut that follows still starts from
        // "abcdef".
        EXPECT_EQ(text(s.getSubstring(c.index, c.count)), c.copied);
        s.substring(c.index, c.count);
        EXPECT_EQ(text(s), c.cut);
        expectSound(s);
    }

    // Cutting from the start keeps the buffer; from elsewhere the rest gets one of its own size.
    CLString s(u"abcdef");
    const char16_t *buffer = s.toUnicode();
    // Shortening from the start needs no move, just a new terminator at index 4, which is why the
    // buffer stays.
    s.substring(0, 4);
    EXPECT_EQ(s.toUnicode(), buffer);
    s.substring(1, 2);
    EXPECT_EQ(text(s), u"bc");
    EXPECT_EQ(s.capacity(), 6);
}

TEST(CLStringTest, InsertClampsThePositionAndMovesTheTail)
{
    struct Case
    {
        const char16_t *text;
        const char16_t *inserted;
        // Positions are clamped to the text: 99 on "hello" becomes 5 and -3 becomes 0, so an
        // insertion at any position succeeds.
        int position;
        const char16_t *expected;
    } cases[] = {
        {u"world", u"hello ", 0, u"hello world"},
        {u"held", u"llo wor", 2, u"hello world"},
        {u"hello", u" world", 5, u"hello world"},
        {u"hello", u"!", 99, u"hello!"},
        {u"hello", u">", -3, u">hello"},
        {u"", u"abc", 0, u"abc"},
        {u"abc", u"", 1, u"abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.expected).toStdString());
        // Three copies cover different paths: two have no spare room and must grow, by pointer and
        // by string, while the third reserves first and shifts its tail in place.
        CLString byText(c.text), byString(c.text), reserved(c.text);
        byText.insert(c.inserted, c.position);
        EXPECT_EQ(text(byText), c.expected);
        EXPECT_EQ(byText.capacity(), 2 * byText.length() + 2);
        byString.insert(CLString(c.inserted), c.position);
        EXPECT_EQ(text(byString), c.expected);
        reserved.reserve(20);
        reserved.insert(c.inserted, c.position);
        EXPECT_EQ(text(reserved), c.expected);
        expectSound(reserved);
    }
    CLString s(u"ac");
    s.insert(u'b', 1);
    EXPECT_EQ(text(s), u"abc");
    // The third argument limits how much is taken: two units of "xyz" go in front.
    s.insert(u"xyz", 0, 2);
    EXPECT_EQ(text(s), u"xyabc");
}

TEST(CLStringTest, InsertingItsOwnTextReadsItBeforeTheTailMoves)
{
    CLString s(u"abc");
    s.reserve(10);
    // The reserved room means that this happens in place. Moving the tail "bc" to make a gap
    // overwrites units that are still to be read as the source, so the source must be set aside
    // first: a + abc + bc.
    s.insert(s, 1);
    EXPECT_EQ(text(s), u"aabcbc");
    CLString grown(u"xyz");
    // Here there is no spare room, so the text moves to a new buffer while the source still points
    // into the old one. That one must be read before it is freed.
    grown.insert(grown.toUnicode() + 1, 0, 2);
    EXPECT_EQ(text(grown), u"yzxyz");
}

TEST(CLStringTest, InPlaceEditsOfUnitsAndBlanks)
{
    struct Case
    {
        const char16_t *name;
        // Takes and returns the string by value, so an edit works on its own copy and the row's
        // input stays unchanged.
        CLString (*edit)(CLString);
        const char16_t *input;
        // Trimming removes space, tab, carriage return and line feed; a no-break space or a
        // vertical tab stays. Case and accent changes go unit by unit and keep the length, and
        // letters without an entry, such as ÿ, pass through.
        const char16_t *expected;
    } cases[] = {
        {u"remove", [](CLString s) { return s.remove(u'-'); }, u"-1-2--3-", u"123"},
        {u"remove all", [](CLString s) { return s.remove(u'x'); }, u"xxx", u""},
        {u"replace", [](CLString s) { return s.replace(u'.', u','); }, u"1.2.3", u"1,2,3"},
        {u"trim both ends", [](CLString s) { return s.trim(); }, u" \t\r\nvalue \n", u"value"},
        {u"trim keeps inner blanks", [](CLString s) { return s.trim(); }, u"  a b  ", u"a b"},
        {u"trim only blanks", [](CLString s) { return s.trim(); }, u" \t ", u""},
        {u"trim leaves other spaces", [](CLString s) { return s.trim(); }, u"\u00A0x\v", u"\u00A0x\v"},
        {u"upper", [](CLString s) { return s.toUpperCase(); }, u"ação 42 ñ ÿ", u"AÇÃO 42 Ñ ÿ"},
        {u"lower", [](CLString s) { return s.toLowerCase(); }, u"JOSÉ Ü 9", u"josé ü 9"},
        {u"accents", [](CLString s) { return s.removeAccents(); }, u"Ñandú", u"Nandu"},
        {u"accents of every group", [](CLString s) { return s.removeAccents(); },
            u"áàâäã ÁÀÂÄÃ óòôöõ ÓÒÔÖÕ éèêë ÉÈÊË íìîï ÍÌÎÏ úùûü ÚÙÛÜ ý Ý ñ Ñ ç Ç ÿ ø",
            u"aaaaa AAAAA ooooo OOOOO eeee EEEE iiii IIII uuuu UUUU y Y n N c C ÿ ø"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.name).toStdString());
        CLString result = c.edit(CLString(c.input));
        EXPECT_EQ(text(result), c.expected);
        expectSound(result);
    }
    // Trimming moves the text inside its own buffer.
    CLString s(u"  x");
    const char16_t *buffer = s.toUnicode();
    // The two leading blanks are removed by shifting x to the start of the buffer, so saved
    // pointers into the text now see other units.
    s.trim();
    EXPECT_EQ(s.toUnicode(), buffer);
}

// --- numbers ---

TEST(CLStringTest, PrintsNumbersInAnyRadixFromTwoToThirtySix)
{
    struct Case
    {
        // The lowest 64-bit value has no positive counterpart in its own type, so its magnitude,
        // 2^63, has to be formed as unsigned. In radix 2 it takes 64 digits and a sign, the
        // longest output possible.
        int64_t value;
        // Outside 2 to 36 nothing is appended and the text before stays as it was. Digits above 9
        // are printed in upper case.
        int radix;
        const char16_t *expected;
    } cases[] = {
        {0, 10, u"0"},
        {-42, 10, u"-42"},
        {-255, 16, u"-FF"},
        {255, 2, u"11111111"},
        {35, 36, u"Z"},
        {36, 36, u"10"},
        {INT64_MAX, 10, u"9223372036854775807"},
        {INT64_MIN, 10, u"-9223372036854775808"},
        {INT64_MIN, 16, u"-8000000000000000"},
        {INT64_MIN, 2, u"-1000000000000000000000000000000000000000000000000000000000000000"},
        {42, 1, u""},
        {42, 37, u""},
        {42, 0, u""},
        {42, -10, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
        CLString s(u"n=");
        s.append(c.value, c.radix);
        EXPECT_EQ(text(s), u"n=" + std::u16string(c.expected));
        EXPECT_EQ(s.capacity(), 2 * s.length() + 2);
    }
    // The 32-bit form widens with its sign first.
    CLString s;
    // In radix 16, -1 is printed as a sign and a magnitude and not as the bit pattern FFFFFFFF.
    // Booleans have an overload of their own that writes words.
    s.append(-1, 16).append(u' ').append(INT_MIN, 10).append(u' ').append(true).append(false);
    EXPECT_EQ(text(s), u"-1 -2147483648 truefalse");
}

TEST(CLStringTest, ParsesNumbersFromTheLastDigitWithWrapping)
{
    struct Case
    {
        const char16_t *text;
        // Letters serve as digits in either case as far as the radix allows: "zZ" in radix 36 is
        // 35 * 36 + 35 = 1295, while g in radix 16 spoils the whole text.
        int radix;
        // Invalid text gives 0, just as a real zero does. Values too large wrap instead of being
        // clamped: 18446744073709551617 is 2^64 + 1 and reads as 1.
        int64_t wide;
        // The 32-bit form keeps the low 32 bits, so 4294967297, which is 2^32 + 1, becomes 1, and
        // INT64_MAX, whose low bits are all set, becomes -1. It also rejects the leading plus sign
        // that the 64-bit form accepts.
        int32_t narrow;
    } cases[] = {
        {u"", 10, 0, 0},
        {u"-42", 10, -42, -42},
        {u"+12", 10, 12, 0},
        {u"4 2", 10, 0, 0},
        {u" 42", 10, 0, 0},
        {u"12a", 10, 0, 0},
        {u"1-2", 10, 0, 0},
        {u"--5", 10, 0, 0},
        {u"-", 10, 0, 0},
        {u"+", 10, 0, 0},
        {u"ff", 16, 255, 255},
        {u"-Ff", 16, -255, -255},
        {u"g", 16, 0, 0},
        {u"101", 2, 5, 5},
        {u"102", 2, 0, 0},
        {u"zZ", 36, 1295, 1295},
        {u"9223372036854775807", 10, INT64_MAX, -1},
        {u"-9223372036854775808", 10, INT64_MIN, 0},
        {u"9223372036854775808", 10, INT64_MIN, 0},
        {u"18446744073709551617", 10, 1, 1},
        {u"2147483647", 10, 2147483647, INT32_MAX},
        {u"-2147483648", 10, -2147483648LL, INT32_MIN},
        {u"2147483648", 10, 2147483648LL, INT32_MIN},
        {u"4294967297", 10, 4294967297LL, 1},
        {u"7fffffffffffffff", 16, INT64_MAX, -1},
        {u"0007", 8, 7, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.text).toStdString() + " radix " + std::to_string(c.radix));
        CLString s(c.text);
        EXPECT_EQ(s.toInt64(c.radix), c.wide);
        EXPECT_EQ(s.toInteger(c.radix), c.narrow);
    }
}

TEST(CLStringTest, NumberTestsDropOneSignAndBlanks)
{
    struct Case
    {
        const char16_t *text;
        // Passing this test does not mean that toInteger() can read the text as it stands: " 12 "
        // passes, but the parser gives 0 for a text with a leading blank. Callers have to trim
        // first.
        bool integer;
        // 4294967296 is 2^32, which is refused as a 32-bit integer but accepted here;
        // 18446744073709551616 is 2^64 and is refused by both.
        bool int64;
    } cases[] = {
        {u"000", true, true},
        {u"+0", true, true},
        {u"-0", true, true},
        {u"", false, false},
        {u"-", false, false},
        {u"  ", false, false},
        {u"12", true, true},
        {u" 12 ", true, true},
        {u"-12", true, true},
        {u"+12", true, true},
        {u"1x", false, false},
        {u"--1", true, true},
        {u"4294967296", false, true},
        {u"18446744073709551616", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.text).toStdString());
        CLString s(c.text);
        EXPECT_EQ(s.isInteger(10), c.integer);
        EXPECT_EQ(s.isInt64(10), c.int64);
        // Blanks and sign are dropped for the test alone; the string itself must not change.
        EXPECT_EQ(text(s), c.text);
    }
    EXPECT_TRUE(CLString(u"ff").isInteger(16));
    EXPECT_FALSE(CLString(u"ff").isInteger(10));
}

// --- byte decoding ---

TEST(CLStringTest, DecodesUtf8OfTheBasicPlane)
{
    struct Case
    {
        const char *name;
        // Rows with a zero byte give the size explicitly, because building a std::string from the
        // bare literal would stop at that byte.
        std::string bytes;
        // A two-byte lead takes the low six bits of whatever follows: C3 29 gives 0xC0 + 0x29 =
        // 0xE9, which is é. A stray continuation byte produces nothing and swallows its neighbour,
        // so x is lost from "a\x80xyz". A sequence cut short at the end is dropped.
        std::u16string expected;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"two bytes", "\xC3\xA9", u"é"},
        {"three bytes", "\xE2\x82\xAC", u"€"},
        {"mixed",
            "Jos\xC3\xA9 \xE2\x82\xAC"
            "5",
            u"José €5"},
        {"highest two-byte unit", "\xDF\xBF", u"\u07FF"},
        {"highest three-byte unit", "\xEF\xBF\xBF", u"\uFFFF"},
        {"continuation prefixes not tested", "\xC3\x29", u"\u00E9"},
        {"lone lead at the end", "ab\xC3", u"ab"},
        {"three-byte cut after one", "ab\xE2\x82", u"ab"},
        {"three-byte cut at once", "ab\xE2", u"ab"},
        {"cut by a 0 byte", std::string("a\xC3\0b", 4), u"a"},
        {"0 byte ends the text", std::string("a\0b", 3), u"a"},
        {"four bytes vanish whole", "a\xF0\x9F\x98\x80z", u"az"},
        {"stray continuation takes the next byte", "a\x80xyz", u"ayz"},
        {"stray continuation at the end", "a\x80", u"a"},
        {"lone 0xFF", "\xFFQR", u"R"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLString counted(c.bytes.data(), static_cast<int>(c.bytes.size()), CLString::EncodingUtf8);
        EXPECT_EQ(text(counted), c.expected);
        // Room is reserved by the number of bytes, since decoding never yields more units than
        // that, and is not trimmed afterwards: the two bytes of é give one unit in a buffer of 6
        // bytes.
        EXPECT_EQ(counted.capacity(), 2 * static_cast<int>(c.bytes.size()) + 2);
        expectSound(counted);
        // The NUL-terminated form reads the same bytes up to their first 0.
        CLString terminated(c.bytes.c_str(), CLString::EncodingUtf8);
        EXPECT_EQ(text(terminated), c.expected);
    }
}

TEST(CLStringTest, DecodesSingleBytesAndLittleEndianUnits)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        // In this table 0, 3 and 7 read one byte per unit, and 5 reads two bytes per unit with the
        // low byte first, so AC 20 becomes 0x20AC, the euro sign.
        int encoding;
        // With a count, one-byte text keeps its zero bytes. Two-byte text drops zero units at the
        // end but keeps those inside, and an odd last byte is ignored.
        std::u16string counted;
        // Without a count the bytes end at the first zero, so two-byte text shrinks to its first
        // byte, read as a single unit.
        std::u16string terminated;
    } cases[] = {
        {"latin-1", "Jos\xE9", 0, u"José", u"José"},
        {"unknown encodings read latin-1", "\xA9\xFF", 7, u"©ÿ", u"©ÿ"},
        {"encoding 3 reads latin-1", "ab", 3, u"ab", u"ab"},
        {"counted latin-1 keeps 0 bytes", std::string("a\0b", 3), 0, std::u16string(u"a\0b", 3), u"a"},
        {"utf-16le", std::string("a\0\xAC\x20", 4), 5, u"a€", u"a"},
        {"utf-16le odd last byte ignored", std::string("a\0b\0c", 5), 5, u"ab", u"a"},
        {"utf-16le trailing zero units removed", std::string("a\0\0\0\0\0", 6), 5, u"a", u"a"},
        {"utf-16le inner zero unit kept", std::string("a\0\0\0b\0", 6), 5, std::u16string(u"a\0b", 3), u"a"},
        {"utf-16le only zeros", std::string("\0\0\0\0", 4), 5, u"", u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLString counted(c.bytes.data(), static_cast<int>(c.bytes.size()), c.encoding);
        EXPECT_EQ(text(counted), c.counted);
        if (!counted.isEmpty()) {
            EXPECT_EQ(counted.capacity(), 2 * counted.length() + 2);
        }
        expectSound(counted);
        // Encoding 5 is honoured for counted bytes only.
        CLString terminated(c.bytes.c_str(), c.encoding);
        EXPECT_EQ(text(terminated), c.terminated);
    }
}

TEST(CLStringTest, DecodingReplacesTheOldContent)
{
    CLString s(u"old content");
    // The second argument is the encoding here and not a length; the three-argument form below
    // takes the count before the encoding, and a count of 0 empties the string.
    EXPECT_TRUE(s.set("new", 0));
    EXPECT_EQ(text(s), u"new");
    EXPECT_TRUE(s.set(static_cast<const char *>(nullptr), 2));
    EXPECT_EQ(s.toUnicode(), CLFixedString::emptyText());
    EXPECT_TRUE(s.set("x", 0, 2));
    EXPECT_TRUE(s.isEmpty());
}

// --- QString ---

TEST(CLStringTest, QStringsConvertByTheirUtf16Units)
{
    const QString cases[] = {
        QStringLiteral("José"),
        units(u"p\u00E4ss\u20AC"),
        units(u"smile \U0001F600"),
        units(u"\uFEFFbom first"),
        units(u"\uFFFEswapped bom"),
        QString(),
    };
    for (const QString &q : cases) {
        SCOPED_TRACE(q.toStdString());
        CLString s(q);
        // Lengths match because both sides count UTF-16 units: an emoji is a surrogate pair and
        // counts as two. A byte order mark is ordinary content in either byte order.
        EXPECT_EQ(s.length(), q.size());
        EXPECT_EQ(text(s), q.toStdU16String());
        EXPECT_EQ(s.toQString(), q);
        // Uses the implicit conversion, which must give the same result as the named one.
        QString viaOperator = s;
        EXPECT_EQ(viaOperator, q);
        CLString assigned(u"previous");
        EXPECT_TRUE(assigned.set(q));
        EXPECT_EQ(text(assigned), q.toStdU16String());
    }
    // Bytes go through QString's UTF-8 reader, which keeps characters beyond the
    // basic plane and drops a leading byte order mark.
    CLString fromBytes;
    // This route differs from the string's own UTF-8 decoder, which loses four-byte sequences:
    // here F0 9F 98 80 arrives as a surrogate pair.
    EXPECT_TRUE(fromBytes.set(QByteArray("\xEF\xBB\xBFsmile \xF0\x9F\x98\x80")));
    EXPECT_EQ(text(fromBytes), u"smile \U0001F600");
    // The QString stops at the first 0 unit.
    const char16_t withNul[] = {u'a', 0, u'b'};
    EXPECT_EQ(CLString(withNul, 3).toQString(), QStringLiteral("a"));
}

TEST(CLStringTest, UndecodedUtf8BytesBecomeAQString)
{
    CLString bytes("Jos\xC3\xA9", 0);
    // Encoding 0 stores each byte as one unit, so é still occupies two units, C3 and A9. The
    // conversion below narrows them back to bytes and decodes those as UTF-8.
    EXPECT_EQ(bytes.length(), 5);
    EXPECT_EQ(bytes.toQStringFromUtf8(), QStringLiteral("José"));
}

// --- formatting ---

TEST(CLStringTest, FormatReplacesItsDirectives)
{
    // Typed as a text pointer, so that %s receives a null text and not some other kind of
    // argument.
    const char16_t *nothing = nullptr;
    CLString name(u"Ana");
    struct Case
    {
        const char *name;
        // Arguments keep their type, so one that does not fit its directive prints nothing instead
        // of being misread, and so does a missing one. An unknown directive such as %x is dropped
        // without taking an argument, which is why 7 still reaches %d. For %c a number is cut to
        // 16 bits: 0x10041 gives 0x41, the letter A.
        CLString result;
        std::u16string expected;
    } cases[] = {
        {"number and percent", CLString::format(u"%d%%", 5), u"5%"},
        {"trailing percent kept", CLString::format(u"50%"), u"50%"},
        {"unknown directive dropped, no argument taken", CLString::format(u"%x%d", 7), u"7"},
        {"only an unknown directive", CLString::format(u"%x"), u""},
        {"wide text", CLString::format(u"[%s]", u"abc"), u"[abc]"},
        {"null wide text", CLString::format(u"[%s]", nothing), u"[]"},
        {"string", CLString::format(u"Hello %S!", name), u"Hello Ana!"},
        {"string view", CLString::format(u"%S", CLFixedString(u"view")), u"view"},
        {"negative number", CLString::format(u"%d", -2147483647 - 1), u"-2147483648"},
        {"unit", CLString::format(u"<%c>", u'é'), u"<é>"},
        {"low 16 bits of a number", CLString::format(u"%c", 0x10041), u"A"},
        {"all together", CLString::format(u"%S=%d (%c%s)%%", name, 42, u'x', u"y"), u"Ana=42 (xy)%"},
        {"too few arguments give nothing", CLString::format(u"%d-%S-%s-%c.", 1), u"1---."},
        {"extra arguments ignored", CLString::format(u"%d", 1, 2, name), u"1"},
        {"text for a number gives nothing", CLString::format(u"[%d][%c]", name, u"t"), u"[][]"},
        {"number for a text gives nothing", CLString::format(u"[%s][%S]", 3, u'c'), u"[][]"},
        {"no directives", CLString::format(u"plain"), u"plain"},
        {"empty", CLString::format(u""), u""},
        {"null format", CLString::format(nothing, 1), u""},
        {"embedded zero unit kept", CLString::format(u"%c|", 0), std::u16string(u"\0|", 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.result), c.expected);
        if (!c.result.isEmpty()) {
            // A formatted result is allocated at its final size, with no spare room; empty results
            // are left out of this check.
            EXPECT_EQ(c.result.capacity(), 2 * c.result.length() + 2);
        }
        expectSound(c.result);
    }
}

// --- byte encoding ---

TEST(CLStringTest, EncodesTextAsBytes)
{
    struct Case
    {
        const char *name;
        // Surrogates have no three-byte form in valid UTF-8, so encoding 2 leaves them out, paired
        // or not, and characters beyond the basic plane disappear from the output.
        std::u16string text;
        // 2 writes UTF-8 and 3 writes two bytes per unit, low byte first. 0 and 5 write just the
        // low byte, which loses information: the euro sign 0x20AC becomes AC.
        int encoding;
        // The terminator is a single zero byte in all encodings, even after two-byte units, so "a"
        // with encoding 3 takes three bytes.
        bool nulTerminate;
        std::string bytes;
    } cases[] = {
        {"utf-8", u"aé€", 2, false, "a\xC3\xA9\xE2\x82\xAC"},
        {"utf-8 unit boundaries", u"\u007F\u0080\u07FF\u0800\uFFFF", 2, false,
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"utf-8 drops surrogate pairs", u"a\U0001F600b", 2, false, "ab"},
        {"utf-8 drops lone surrogates", u"\xD800x\xDFFF", 2, false, "x"},
        {"utf-8 with terminator", u"é", 2, true, std::string("\xC3\xA9\0", 3)},
        {"two bytes per unit", u"a€", 3, false, std::string("a\0\xAC\x20", 4)},
        {"two bytes per unit with terminator", u"a", 3, true, std::string("a\0\0", 3)},
        {"one byte per unit", u"aé€", 0, false, "a\xE9\xAC"},
        {"encoding 5 writes one byte per unit", u"aé", 5, false, "a\xE9"},
        {"empty", u"", 2, false, ""},
        {"empty with terminator", u"", 0, true, std::string("\0", 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLString s(c.text.c_str(), static_cast<int>(c.text.size()));
        // The buffer starts with content of its own to show that the bytes are appended and do not
        // replace it.
        CLBuffer out("xy", 2);
        EXPECT_TRUE(s.toMultiByte(out, c.encoding, c.nulTerminate));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data()), out.length()), "xy" + c.bytes);
    }
}

TEST(CLStringTest, BytesThatWouldPassTwoGibibytesAreNotAppended)
{
    // Only reserved: no page of the block is touched.
    CLBuffer out(INT_MAX);
    ASSERT_EQ(out.capacity(), uint32_t(INT_MAX));
    // Leaves room for exactly two bytes below the limit. The four bytes of "abcd" do not fit, and
    // neither does "ab" with its terminator, but "ab" alone fills the rest.
    out.setLength(INT_MAX - 2);
    EXPECT_FALSE(CLString(u"abcd").toMultiByte(out, CLString::EncodingLatin1, false));
    EXPECT_FALSE(CLString(u"ab").toMultiByte(out, CLString::EncodingLatin1, true));
    // A refused call must not leave part of its bytes behind.
    EXPECT_EQ(out.length(), uint32_t(INT_MAX - 2));
    EXPECT_TRUE(CLString(u"ab").toMultiByte(out, CLString::EncodingLatin1, false));
    EXPECT_EQ(out.length(), uint32_t(INT_MAX));
    EXPECT_EQ(*out.at(INT_MAX - 1), 'b');
}

TEST(CLStringTest, Utf8AndUtf16BytesReadBackToTheSameText)
{
    // All characters here lie in the basic plane and are not surrogates, because those would be
    // dropped by the UTF-8 writer and could not come back.
    const CLString original(u"Zoë pays 5€ for ĳ and \uFFFD");
    for (int encoding : {2, 3}) {
        SCOPED_TRACE(encoding);
        CLBuffer bytes;
        ASSERT_TRUE(original.toMultiByte(bytes, encoding, false));
        // Encoding 3 writes what encoding 5 reads.
        CLString back(bytes, encoding == 3 ? 5 : 2);
        EXPECT_EQ(text(back), text(original));
        CLString assigned(u"old");
        EXPECT_TRUE(assigned.set(bytes, encoding == 3 ? 5 : 2));
        EXPECT_EQ(text(assigned), text(original));
    }
}

// --- splitting ---

TEST(CLStringTest, SplitsAtEverySeparator)
{
    struct Case
    {
        const char16_t *text;
        char16_t separator;
        // Each separator ends a piece, so three commas in "a,,b," make four pieces, the last one
        // empty. An empty text is the exception and gives no piece at all.
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"a,,b,", u',', {u"a", u"", u"b", u""}},
        {u"", u',', {}},
        {u"abc", u',', {u"abc"}},
        {u",", u',', {u"", u""}},
        {u",a", u',', {u"", u"a"}},
        {u"key=value=x", u'=', {u"key", u"value", u"x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.text).toStdString());
        const CLString s(c.text);
        const int count = static_cast<int>(c.pieces.size());

        CLList<CLString> list(new CLString(u"already there"));
        // For a list the pieces are added behind what is there and the result is the new total,
        // which is why the existing entry counts. The array forms return the number of pieces
        // stored.
        EXPECT_EQ(s.split(list, c.separator), 1 + count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(text(*list.get(1 + i)), c.pieces[i]);

        CLArray<CLString> array;
        // With true as the last argument the array is resized to the number of pieces, so it need
        // not be prepared.
        EXPECT_EQ(s.split(array, c.separator, true), count);
        ASSERT_EQ(array.count(), static_cast<uint32_t>(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(text(*array.get(i)), c.pieces[i]);

        CLString out[8];
        EXPECT_EQ(s.split(out, 8, c.separator), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(text(out[i]), c.pieces[i]);
    }
}

TEST(CLStringTest, SplitsAtASeparatorOfSeveralUnits)
{
    struct Case
    {
        const char16_t *text;
        // An empty separator never matches, so the text comes back whole.
        const char16_t *separator;
        // Matching goes left to right without overlap: ":::" is cut at its first two colons and
        // leaves ":". Unlike the split at a single unit, an empty text gives one empty piece here.
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"a::b::", u"::", {u"a", u"b", u""}},
        {u"a:b", u"::", {u"a:b"}},
        {u"", u"::", {u""}},
        {u":::", u"::", {u"", u":"}},
        {u"abc", u"", {u"abc"}},
        {u"x, y, z", u", ", {u"x", u"y", u"z"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(units(c.text).toStdString() + " at " + units(c.separator).toStdString());
        CLArray<CLString> array;
        EXPECT_EQ(CLString(c.text).split(array, CLFixedString(c.separator), true), static_cast<int>(c.pieces.size()));
        ASSERT_EQ(array.count(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(text(*array.get(static_cast<uint32_t>(i))), c.pieces[i]);
    }
}

TEST(CLStringTest, SplitIntoAFixedArrayFillsOnlyItsSlots)
{
    // More slots than pieces: the old elements are deleted (the leak checker
    // would notice otherwise) and the slots left empty.
    CLArray<CLString> wide;
    wide.resize(4);
    // The array takes ownership of these strings, so storing a piece or null in a slot has to
    // delete the old one.
    for (uint32_t i = 0; i < 4; ++i)
        wide.set(i, new CLString(u"old"));
    // Without resizing, the array keeps its four slots and the result, 2, tells how many were
    // filled; the rest are set to null and must not be dereferenced.
    EXPECT_EQ(CLString(u"a,b").split(wide, u',', false), 2);
    ASSERT_EQ(wide.count(), 4u);
    EXPECT_EQ(text(*wide.get(0)), u"a");
    EXPECT_EQ(text(*wide.get(1)), u"b");
    EXPECT_EQ(wide.get(2), nullptr);
    EXPECT_EQ(wide.get(3), nullptr);

    // Fewer slots than pieces: the rest are dropped.
    CLArray<CLString> narrow;
    narrow.resize(2);
    EXPECT_EQ(CLString(u"a,b,c").split(narrow, u',', false), 2);
    EXPECT_EQ(CLString(u"a::b::c").split(narrow, CLFixedString(u"::"), false), 2);
    EXPECT_EQ(text(*narrow.get(1)), u"b");

    CLString out[2] = {CLString(u"keep"), CLString(u"keep")};
    // The result is limited to the slots, so it does not reveal that pieces were dropped. The last
    // slot gets "2" and not the unsplit rest "2,3".
    EXPECT_EQ(CLString(u"1,2,3").split(out, 2, u','), 2);
    EXPECT_EQ(text(out[1]), u"2");
    out[1] = u"untouched";
    // In a plain array the slots after the last piece keep their old text, whereas a CLArray has
    // them emptied. Callers must go by the returned count.
    EXPECT_EQ(CLString(u"only").split(out, 2, u','), 1);
    EXPECT_EQ(text(out[0]), u"only");
    EXPECT_EQ(text(out[1]), u"untouched");
    EXPECT_EQ(CLString(u"a,b").split(out, 0, u','), 0);
}

TEST(CLStringTest, SplittingAStringIntoAnArrayThatHoldsItWorks)
{
    CLString parts[2] = {CLString(u"left,right"), CLString(u"old")};
    // Writing "left" into the first element overwrites the very text being split, so the split
    // must work on a copy of it, or "right" would be lost.
    EXPECT_EQ(parts[0].split(parts, 2, u','), 2);
    EXPECT_EQ(text(parts[0]), u"left");
    EXPECT_EQ(text(parts[1]), u"right");
}

TEST(CLStringTest, SplitReadsCopiesOfTextAndSeparator)
{
    // Storing a piece deletes what its slot held, and a shrinking resize what
    // it cuts off: the text or the separator itself may be among them.
    struct Case
    {
        const char *name;
        uint32_t slots;
        // With four slots and three pieces, a text in slot 3 is deleted by the resize before any
        // piece is stored; in slot 0 it is deleted when the first piece goes in.
        uint32_t textSlot; // where the array holds the text
        int separatorSlot; // where it holds the separator; -1: nowhere
        bool resize;
    } cases[] = {
        {"text in the first slot", 3, 0, -1, false},
        {"text in a slot the resize cuts off", 4, 3, -1, true},
        {"text in the first slot, resized", 3, 0, -1, true},
        {"separator in the second slot", 3, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool severalUnits : {false, true}) {
            SCOPED_TRACE(severalUnits ? "separator of several units" : "one-unit separator");
            CLArray<CLString> array;
            ASSERT_TRUE(array.resize(c.slots));
            CLString *source = new CLString(severalUnits ? u"a::b::c" : u"a:b:c");
            array.set(c.textSlot, source);
            CLString separator(u"::");
            if (c.separatorSlot >= 0)
                array.set(uint32_t(c.separatorSlot), new CLString(separator));
            // Both branches name existing strings, so this refers to the array's own separator and
            // no temporary copy. That string is deleted when the second piece is stored, while the
            // third is still to be found.
            const CLFixedString &splitAt = c.separatorSlot >= 0 ? *array.get(uint32_t(c.separatorSlot)) : separator;
            // The split deletes the string that source points to, so after this call neither
            // source nor a separator held by the array may be used.
            const int count
                = severalUnits ? source->split(array, splitAt, c.resize) : source->split(array, u':', c.resize);
            const std::u16string pieces[] = {u"a", u"b", u"c"};
            ASSERT_EQ(count, 3);
            for (uint32_t i = 0; i < 3; ++i)
                EXPECT_EQ(text(*array.get(i)), pieces[i]);
        }
    }

    CLList<CLString> list;
    CLString *listed = new CLString(u"x,y");
    ASSERT_TRUE(list.add(listed));
    // The list now holds the text itself and its two pieces, 3 in all. Nothing is deleted here,
    // but the list grows while one of its own entries is being read.
    EXPECT_EQ(listed->split(list, u','), 3);
    EXPECT_EQ(text(*list.get(2)), u"y");
}

TEST(CLStringTest, SeparatorWithAZeroUnitIsMatchedWhole)
{
    // The count is needed: without it the separator would end at its zero unit and be just "x".
    const CLString separator(u"x\0y", 3);
    struct Case
    {
        const char *name;
        // In "ax" the terminator after x looks like the separator's second unit, so a match not
        // limited by the length would run past the end. A comparison that stops at the zero unit
        // would take x alone for the separator and cut "axb" in two.
        CLString text;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {"only its first unit at the end", CLString(u"ax"), {u"ax"}},
        {"its first unit inside", CLString(u"axb"), {u"axb"}},
        {"all of it inside", CLString(u"1x\0y2", 5), {u"1", u"2"}},
        {"all of it at the end", CLString(u"1x\0y", 4), {u"1", u""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLArray<CLString> array;
        EXPECT_EQ(c.text.split(array, separator, true), static_cast<int>(c.pieces.size()));
        ASSERT_EQ(array.count(), c.pieces.size());
        for (uint32_t i = 0; i < array.count(); ++i)
            EXPECT_EQ(text(*array.get(i)), c.pieces[i]);
    }
}
