#include "CLLineReader.h"
#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLFile.h"
#include "CLFileInputStream.h"
#include "CLString.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    CLBuffer bytes(input, sizeof(input) - 1);
    CLBufferInputStream stream(&bytes);
    CLLineReader reader(&stream);
    CLString line;
    ASSERT_TRUE(reader.readLine(line, CLString::EncodingUtf8));
    EXPECT_TRUE(line == u"Jos\u00E9");
    ASSERT_TRUE(reader.readLine(line, CLString::EncodingUtf8));
    EXPECT_TRUE(line == u"\u20AC");
}

TEST(CLLineReaderTest, ReadsAFileThroughItsStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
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
