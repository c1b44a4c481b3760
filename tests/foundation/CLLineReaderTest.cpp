/*
 * Checks how CLLineReader cuts a stream into lines: it ends a line at a line feed, drops one
 * carriage return directly before it and decodes the rest with the encoding given to readLine.
 * Most of the input is a CLBuffer read through a CLBufferInputStream, and one test goes through a
 * file. Buffer, stream and reader are linked by pointers, so they are declared in that order and
 * live in one scope. Further tests cover the cost of long lines, the length bound with its flag,
 * and UTF-16 input.
 */
#include "CLLineReader.h"
#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLFile.h"
#include "CLFileInputStream.h"
#include "CLString.h"
#include "ThreadCpuStopwatch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Reads until readLine answers false, then asks once more, because the end has to be lasting and
// not a one-time answer. The limit of 10000 lies far above the 104 lines of the largest input used
// with it.
std::vector<std::string> readAllLines(CLInputStream *stream, int encoding = CLString::EncodingLatin1)
{
    CLLineReader reader(stream);
    std::vector<std::string> lines;
    CLString line;
    // Bounded: a reader that never ends would otherwise hang the test.
    for (int i = 0; i < 10000 && reader.readLine(line, encoding); ++i)
        lines.push_back(line.toQString().toStdString());
    EXPECT_TRUE(reader.isEOF());
    EXPECT_FALSE(reader.readLine(line, encoding)) << "stays at the end";
    return lines;
}

} // namespace

// A line feed ends a line and does not open a new one: "a\nb\n" gives two lines, not three. Text
// after the last line feed still counts as a line. In "a\r\r\nb" only the carriage return next to
// the line feed goes, which leaves "a\r".
TEST(CLLineReaderTest, SplitsMixedLineEndings)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF, empty line, last line without LF", "x\r\n\r\ny", {"x", "", "y"}},
        {"bare LF", "a\nb\n", {"a", "b"}},
        {"lone CR stays in the line", "a\rb\nc\r", {"a\rb", "c\r"}},
        {"CR CR LF drops only the last CR", "a\r\r\nb", {"a\r", "b"}},
        {"LF first gives an empty line", "\nz", {"", "z"}},
        {"two LFs give one empty line between", "p\n\nq\n", {"p", "", "q"}},
        {"only CR LF", "\r\n", {""}},
        {"empty input gives no line", "", {}},
        {"no line end at all", "lonely", {"lonely"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLBuffer bytes(c.input.data(), static_cast<int>(c.input.size()));
        CLBufferInputStream stream(&bytes);
        EXPECT_EQ(readAllLines(&stream), c.lines);
    }
}

TEST(CLLineReaderTest, LinesLongerThanOneReadStepAndSplitLineEnds)
{
    // CR at byte 255 and its LF at byte 256 arrive in different reads.
    std::string first(255, 'a');
    // Starts at byte 257 and is longer than two steps of 256 bytes, so the line has to be put
    // together from several reads.
    std::string second(600, 'b');
    std::string input = first + "\r\n" + second + "\r\n" + "tail";
    CLBuffer bytes(input.data(), static_cast<int>(input.size()));
    CLBufferInputStream stream(&bytes);
    std::vector<std::string> expected = {first, second, "tail"};
    EXPECT_EQ(readAllLines(&stream), expected);
}

TEST(CLLineReaderTest, DecodesEachLineWithTheEncoding)
{
    const char input[] = "Jos\xC3\xA9\r\n\xE2\x82\xAC";
    // Leaves out the literal's terminating zero, which would otherwise become part of the last
    // line.
    CLBuffer bytes(input, sizeof(input) - 1);
    CLBufferInputStream stream(&bytes);
    CLLineReader reader(&stream);
    CLString line;
    // The split is made on bytes before decoding. That works for UTF-8 because the bytes of a
    // multi-byte character are never 0x0A or 0x0D.
    ASSERT_TRUE(reader.readLine(line, CLString::EncodingUtf8));
    EXPECT_TRUE(line == u"Jos\u00E9");
    ASSERT_TRUE(reader.readLine(line, CLString::EncodingUtf8));
    EXPECT_TRUE(line == u"\u20AC");
}

TEST(CLLineReaderTest, ReadsAFileThroughItsStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Four lines, the third of them empty, and the last without a line end. Each row added below
    // brings its own CR LF in front, so the total is 4 + 100 = 104 and "row99" has index 103.
    std::string content = "name;number\r\nAnn;100\n\r\nBob;200";
    for (int i = 0; i < 100; ++i)
        content += "\r\nrow" + std::to_string(i);
    CLFile file(CLString(dir.filePath("contacts.csv")));
    ASSERT_TRUE(file.open(CLFile::ModeWrite));
    ASSERT_TRUE(file.write(CLBuffer(content.data(), static_cast<int>(content.size()))));
    ASSERT_TRUE(file.open(CLFile::ModeRead)) << "reopening closes the written file first";

    CLFileInputStream stream(&file);
    std::vector<std::string> lines = readAllLines(&stream);
    ASSERT_EQ(lines.size(), 104u);
    EXPECT_EQ(lines[0], "name;number");
    EXPECT_EQ(lines[1], "Ann;100");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Bob;200");
    EXPECT_EQ(lines[103], "row99");
}

namespace {

// The least processor time of three reads of one line of the given length.
double secondsToReadOneLine(int length)
{
    const std::string input = std::string(static_cast<size_t>(length), 'x') + "\n";
    // Larger than any real run, so the first measurement replaces it. The least of three is the
    // one least disturbed by other load.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        CLBuffer bytes(input.data(), static_cast<int>(input.size()));
        CLBufferInputStream stream(&bytes);
        CLLineReader reader(&stream);
        CLString line;
        // Started after the buffer, stream and reader are set up, so only readLine is timed. They
        // are new in each run, so no run profits from memory that an earlier one had grown.
        const ThreadCpuStopwatch stopwatch;
        EXPECT_TRUE(reader.readLine(line, CLString::EncodingLatin1));
        best = std::min(best, stopwatch.seconds());
        EXPECT_EQ(line.length(), length);
    }
    return best;
}

} // namespace

TEST(CLLineReaderTest, ALongLineCostsTimeInProportionToItsLength)
{
    // Exact growth copied the line on every 256-byte step: four times the
    // length took sixteen times as long.
    const double small = secondsToReadOneLine(1 << 20);
    const double large = secondsToReadOneLine(4 << 20);
    // Proportional cost gives a factor of about 4 and quadratic cost about 16; 9 lies between them
    // with room for noise. The floor of 0.1 ms keeps the limit meaningful when the small read is
    // too quick to measure.
    EXPECT_LT(large, 9 * std::max(small, 1e-4)) << small << " s for 1 MiB, " << large << " s for 4 MiB";
}

// A line over the bound is returned as an empty line with the flag set, so it still counts and the
// lines after it keep their positions. The bound is inclusive and leaves out the line end: 600
// letters pass with LF or CR LF, 601 do not.
TEST(CLLineReaderTest, ALineOverTheBoundIsSkippedToItsEndAndFlagged)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
        std::vector<bool> tooLong;
    } cases[] = {
        {"exactly the bound", std::string(600, 'a') + "\nok", {std::string(600, 'a'), "ok"}, {false, false}},
        {"CR LF not counted", std::string(600, 'a') + "\r\nok", {std::string(600, 'a'), "ok"}, {false, false}},
        {"one over, line feed in the same read", std::string(601, 'a') + "\nok", {"", "ok"}, {true, false}},
        {"far over, the rest skipped across reads", "x\n" + std::string(5000, 'a') + "\nok\n", {"x", "", "ok"},
            {false, true, false}},
        {"a last line without line feed", "x\n" + std::string(5000, 'a'), {"x", ""}, {false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLBuffer bytes(c.input.data(), static_cast<int>(c.input.size()));
        CLBufferInputStream stream(&bytes);
        CLLineReader reader(&stream);
        reader.setMaxLineLength(600);
        std::vector<std::string> lines;
        std::vector<bool> tooLong;
        CLString line;
        for (int i = 0; i < 10 && reader.readLine(line, CLString::EncodingLatin1); ++i) {
            lines.push_back(line.toQString().toStdString());
            // Asked after each readLine because the flag describes only the line just read; the
            // "ok" that follows a skipped line reports false again.
            tooLong.push_back(reader.lineTooLong());
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(tooLong, c.tooLong);
        EXPECT_TRUE(reader.isEOF());
    }
}

TEST(CLLineReaderTest, TwoByteUnitsSplitUtf16LinesInEitherByteOrder)
{
    // U+0A0A holds the line feed's byte in both halves; U+0D0A ends like a CR LF pair.
    const std::u16string lines[] = {u"Ann\u0A0A", u"\u0D0A\u00E9", u"", u"last"};
    const std::u16string text = lines[0] + u"\r\n" + lines[1] + u"\n" + lines[2] + u"\r\n" + lines[3];
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::string input;
        for (const char16_t unit : text) {
            // Writes each unit as two bytes in the chosen order: the line feed becomes 0A 00 in
            // little-endian and 00 0A in big-endian. A search for single bytes would cut inside
            // U+0A0A, whose two bytes are both 0A.
            const char low = static_cast<char>(unit & 0xFF);
            const char high = static_cast<char>(unit >> 8);
            input += bigEndian ? std::string {high, low} : std::string {low, high};
        }
        CLBuffer bytes(input.data(), static_cast<int>(input.size()));
        CLBufferInputStream stream(&bytes);
        CLLineReader reader(&stream);
        reader.setUnits(bigEndian ? CLLineReader::Utf16BigEndian : CLLineReader::Utf16LittleEndian);
        CLString line;
        std::vector<std::u16string> read;
        // The encoding argument has no say with two-byte units: U+0A0A comes back intact, although
        // Latin-1 could not represent it.
        for (int i = 0; i < 10 && reader.readLine(line, CLString::EncodingLatin1); ++i)
            read.emplace_back(line.toUnicode(), static_cast<size_t>(line.length()));
        EXPECT_EQ(read, std::vector<std::u16string>(std::begin(lines), std::end(lines)));
    }
}
