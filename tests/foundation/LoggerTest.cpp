/*
 * Drives the process-wide Logger with sinks that record, block or count, then the file and console
 * sinks on real files. Lines enter through a LogTag, pass the level mask, the tag padding and the
 * escaping, and arrive at the registered sinks, where the tests read them back. Every LoggerTest
 * starts from a new Logger with one recording sink. Ownership runs through the tests: a refused
 * sink is deleted by the Logger, while a removed one goes back to the caller, who deletes it only
 * after removeLogger has returned.
 */
#include "Logger.h"
#include "ConsoleLogger.h"
#include "FileLogger.h"
#include "LogTag.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LoggedLine
{
    std::string level, tag, operation, message;
};

// Records what the Logger hands to its sinks.
class RecordingSink : public LoggerInterface
{
public:
    // The vector and the flag stay with the caller and must outlive the sink, which keeps only
    // their addresses. The flag is set from the destructor, so a test can see who deleted the sink
    // and when.
    explicit RecordingSink(const char16_t *name, std::vector<LoggedLine> *lines, bool *deleted = nullptr)
        : m_name(name)
        , m_lines(lines)
        , m_deleted(deleted)
    { }
    ~RecordingSink() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    const CLString &name() const override { return m_name; }
    void error(const CLString &t, const CLString &o, const CLString &m) override { record("error", t, o, m); }
    void warning(const CLString &t, const CLString &o, const CLString &m) override { record("warning", t, o, m); }
    void info(const CLString &t, const CLString &o, const CLString &m) override { record("info", t, o, m); }
    void debug(const CLString &t, const CLString &o, const CLString &m) override { record("debug", t, o, m); }
    void trace(const CLString &t, const CLString &o, const CLString &m) override { record("trace", t, o, m); }

private:
    // Stores the texts as UTF-8 so that tests can compare them with plain literals. No lock guards
    // the vector, so only one thread at a time may log to this sink.
    void record(const char *level, const CLString &tag, const CLString &operation, const CLString &message)
    {
        m_lines->push_back({level, tag.toQString().toStdString(), operation.toQString().toStdString(),
            message.toQString().toStdString()});
    }
    CLString m_name;
    std::vector<LoggedLine> *m_lines;
    bool *m_deleted;
};

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops a Logger left over from earlier code, along with its level and sinks, so that a
        // mask set by one test does not reach the next.
        Logger::destroyInstance();
        Logger::instance()->addLogger(new RecordingSink(u"Recorder", &lines));
    }
    // Runs before the fixture's members are destroyed, so the Logger is gone while the vector its
    // sink points to still exists.
    void TearDown() override { Logger::destroyInstance(); }

    std::vector<LoggedLine> lines;
};

// A file that cannot be opened reads as an empty text, the same as an empty file.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Covers the mask of a new Logger, a wider one and a narrower one. The lines add up over the whole
// test, so each step checks the new total and the last entry.
TEST_F(LoggerTest, LevelMaskDecidesWhichLinesReachTheSinks)
{
    LogTag tag(CLString(u"Mask"));
    tag.error(CLString(u"op"), CLString(u"e"));
    tag.warning(CLString(u"op"), CLString(u"w"));
    tag.info(CLString(u"op"), CLString(u"i"));
    tag.debug(CLString(u"op"), CLString(u"d"));
    tag.trace(CLString(u"op"), CLString(u"t"));
    // Five lines went in and four came out. The fourth is the debug line, so a new Logger holds
    // back only trace.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].level, "debug");

    Logger::instance()->setLevel(31);
    tag.trace(CLString(u"op"), CLString(u"t"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4].level, "trace");

    // With the error level alone the warning is dropped, and the error becomes the sixth line.
    Logger::instance()->setLevel(LoggerInterface::LEVEL_ERROR);
    tag.warning(CLString(u"op"), CLString(u"w"));
    tag.error(CLString(u"op"), CLString(u"e"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5].level, "error");
}

// "abc" gets 22 blanks to reach 25 characters, a tag of 30 is cut after the Y, one of exactly 25
// stays as it is, and an empty tag becomes 25 blanks. Operation and message have no such width and
// arrive at full length.
TEST_F(LoggerTest, TagIsPaddedOrCutToTwentyFiveCharactersAndTheRestPassesWhole)
{
    struct Case
    {
        const char16_t *tag;
        std::string expected;
    } cases[] = {
        {u"abc", "abc" + std::string(22, ' ')},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {u"", std::string(25, ' ')},
    };
    const std::string longOperation(200, 'o');
    const std::string longMessage(5000, 'm');
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.tag).toStdString());
        // The same sink serves all the cases, so the line of the case before has to go first.
        lines.clear();
        LogTag(CLString(c.tag))
            .info(CLString(QString::fromStdString(longOperation)), CLString(QString::fromStdString(longMessage)));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].tag, c.expected);
        EXPECT_EQ(lines[0].operation, longOperation);
        EXPECT_EQ(lines[0].message, longMessage);
    }
}

// Outside text cannot forge log lines or turn them around: controls, format
// and direction marks and line separators reach every sink escaped; printable
// text, other scripts included, passes as it is.
TEST_F(LoggerTest, HiddenCharactersReachTheSinksEscaped)
{
    struct Case
    {
        const char16_t *text;
        // The doubled backslash stands for one real backslash in the sink's text. A line feed
        // arrives as the four characters \x0A and U+0085 as \x85, while U+202E takes the longer
        // form with braces. A carriage return and line feed are escaped one by one.
        const char *expected; // UTF-8
    } cases[] = {
        {u"tel:123\n456", "tel:123\\x0A456"},
        {u"a\r\n[2026-01-01 00:00:00.000] ERROR", "a\\x0D\\x0A[2026-01-01 00:00:00.000] ERROR"},
        {u"tab\there", "tab\\x09here"},
        {u"\u202E1234", "\\u{202E}1234"},
        {u"x\u2028y\u2029z\u200Fw\u0085", "x\\u{2028}y\\u{2029}z\\u{200F}w\\x85"},
        {u"Jos\u00E9 \u05D0\u05D1 \u6771\u4EAC +351 (21) 555",
            "Jos\xC3\xA9 \xD7\x90\xD7\x91 \xE6\x9D\xB1\xE4\xBA\xAC +351 (21) 555"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        lines.clear();
        // The same text goes in as operation and as message, because both must be escaped.
        LogTag(CLString(u"T")).info(CLString(c.text), CLString(c.text));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].operation, c.expected);
        EXPECT_EQ(lines[0].message, c.expected);
    }
}

// On a refusal addLogger deletes the sink it was given, so the caller must not touch the pointer
// again after a false.
TEST_F(LoggerTest, SecondSinkOfTheSameNameIsRefusedAndDeleted)
{
    std::vector<LoggedLine> other;
    bool deleted = false;
    EXPECT_FALSE(Logger::instance()->addLogger(new RecordingSink(u"Recorder", &other, &deleted)));
    EXPECT_TRUE(deleted);

    LogTag(CLString(u"T")).info(CLString(u"op"), CLString(u"m"));
    // The first sink of that name stays registered and gets the line once.
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(other.empty());
}

// Removal hands the sink back alive, which is why the test deletes it itself. A second removal
// finds nothing and returns false.
TEST_F(LoggerTest, RemovedSinkIsNotDeletedAndGetsNoMoreLines)
{
    std::vector<LoggedLine> other;
    bool deleted = false;
    auto *sink = new RecordingSink(u"Other", &other, &deleted);
    ASSERT_TRUE(Logger::instance()->addLogger(sink));
    EXPECT_TRUE(Logger::instance()->removeLogger(sink));
    EXPECT_FALSE(Logger::instance()->removeLogger(sink));
    LogTag(CLString(u"T")).info(CLString(u"op"), CLString(u"m"));
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(deleted);
    delete sink;
}

namespace {

// Holds the first line it gets until let go; can unregister itself from inside a line.
class HoldingSink : public RecordingSink
{
public:
    using RecordingSink::RecordingSink;
    // Unregisters itself, if asked to, before taking the lock. Then it reports that it has entered
    // and waits to be released, for 10 s at most, so that a failing test ends instead of hanging.
    // The line is recorded only after that wait.
    void info(const CLString &t, const CLString &o, const CLString &m) override
    {
        if (m.toQString() == QStringLiteral("leave"))
            removedFromInside = Logger::instance()->removeLogger(this);
        std::unique_lock<std::mutex> locker(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(locker, std::chrono::seconds(10), [this] { return released; });
        RecordingSink::info(t, o, m);
    }
    // Guards entered and released, which the test thread and the logging thread share. The
    // condition variable signals changes to both of them.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool removedFromInside = false;
};

// Counts the lines it gets, from any thread.
class CountingSink : public LoggerInterface
{
public:
    explicit CountingSink(const char16_t *name)
        : m_name(name)
    { }
    const CLString &name() const override { return m_name; }
    void error(const CLString &, const CLString &, const CLString &) override { ++lines; }
    void warning(const CLString &, const CLString &, const CLString &) override { ++lines; }
    void info(const CLString &, const CLString &, const CLString &) override { ++lines; }
    void debug(const CLString &, const CLString &, const CLString &) override { ++lines; }
    void trace(const CLString &, const CLString &, const CLString &) override { ++lines; }
    // Atomic because several writers count at once while the test thread reads.
    std::atomic<int> lines {0};

private:
    CLString m_name;
};

} // namespace

// A sink leaves while another thread is inside it: the removal waits for that line and
// the sink can then go; a sink that unregisters itself from inside a line does not wait
// for itself; sinks come and go while other threads log.
TEST_F(LoggerTest, SinksComeAndGoWhileOtherThreadsLog)
{
    std::vector<LoggedLine> held;
    auto *sink = new HoldingSink(u"Holding", &held);
    ASSERT_TRUE(Logger::instance()->addLogger(sink));
    std::thread logging([] { LogTag(CLString(u"T")).info(CLString(u"op"), CLString(u"held")); });
    {
        // Goes on only once the logging thread is inside the sink, otherwise the removal could
        // come before the line and have nothing to wait for.
        std::unique_lock<std::mutex> locker(sink->lock);
        ASSERT_TRUE(sink->changed.wait_for(locker, std::chrono::seconds(10), [&] { return sink->entered; }));
    }
    std::atomic<bool> removed {false};
    // Removal runs on a thread of its own because it blocks until the held line is done, and this
    // thread is the one that has to release that line.
    std::thread removing([&] { removed = Logger::instance()->removeLogger(sink); });
    // Gives a removal that does not wait enough time to return and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(removed) << "the line in progress still uses the sink";
    {
        // The flag changes under the lock, so the waiting sink cannot miss the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> locker(sink->lock);
        sink->released = true;
        sink->changed.notify_all();
    }
    removing.join();
    logging.join();
    EXPECT_TRUE(removed);
    // The line in progress was still delivered, although the sink was being removed at the time.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].message, "held");
    delete sink;

    std::vector<LoggedLine> leaving;
    auto *self = new HoldingSink(u"Leaving", &leaving);
    // Released beforehand, so the wait inside info ends at once and only the removal from inside
    // is tested.
    self->released = true;
    ASSERT_TRUE(Logger::instance()->addLogger(self));
    LogTag(CLString(u"T")).info(CLString(u"op"), CLString(u"leave"));
    EXPECT_TRUE(self->removedFromInside);
    // The removal from inside already took the sink out, so there is nothing left to remove.
    EXPECT_FALSE(Logger::instance()->removeLogger(self));
    delete self;

    // The recorder has to leave before the writers start, because its vector is not made for
    // several threads.
    LoggerInterface *recorder = Logger::instance()->findLogger(CLString(u"Recorder"));
    ASSERT_TRUE(Logger::instance()->removeLogger(recorder));
    delete recorder;
    auto *lasting = new CountingSink(u"Lasting");
    ASSERT_TRUE(Logger::instance()->addLogger(lasting));
    std::atomic<bool> stop {false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i) {
        writers.emplace_back([&] {
            while (!stop)
                LogTag(CLString(u"T")).error(CLString(u"op"), CLString(u"m"));
        });
    }
    // The writers are logging before the sinks start to come and go; on a busy
    // machine they may not have run at all yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lasting->lines == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(lasting->lines, 0);
    int briefLines = 0;
    // Each round registers a sink, lets the writers run and removes it. The immediate delete
    // relies on removeLogger not returning while a writer is still inside the sink. The count is
    // read between the two, when it can no longer change.
    for (int i = 0; i < 200; ++i) {
        auto *brief = new CountingSink(u"Brief");
        EXPECT_TRUE(Logger::instance()->addLogger(brief));
        std::this_thread::yield();
        EXPECT_TRUE(Logger::instance()->removeLogger(brief));
        briefLines += brief->lines;
        delete brief;
    }
    stop = true;
    for (std::thread &writer : writers)
        writer.join();
    // The lasting sink was registered during all the rounds, so each line that reached a brief
    // sink also counts there. The writers are joined first, so that no line is half delivered.
    EXPECT_LE(briefLines, lasting->lines);
}

TEST(FileLoggerTest, WritesUtcLinesWithTheSeparatorBeforeEvenAnEmptyMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lumadesk.log"));
    {
        // The limit is 50 * 1,048,576 = 52,428,800 bytes, far above these five lines, so no
        // rotation interferes. The inner scope destroys the sink before the file is read.
        FileLogger sink(CLString(path), 50 << 20);
        ASSERT_TRUE(sink.isOpen());
        sink.error(CLString(u"Tag"), CLString(u"Op::Run"), CLString(u"José failed"));
        sink.warning(CLString(u"Tag"), CLString(u"Op::Run"), CLString());
        sink.info(CLString(u"Tag"), CLString(u"Op"), CLString(u"i"));
        sink.debug(CLString(u"Tag"), CLString(u"Op"), CLString(u"d"));
        sink.trace(CLString(u"Tag"), CLString(u"Op"), CLString(u"t"));
    }
    const QStringList written = readAll(path).split(QLatin1Char('\n'));
    ASSERT_EQ(written.size(), 6); // five lines and the empty text after the last line end
    EXPECT_TRUE(written[5].isEmpty());
    const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] "));
    // Levels are padded to the seven characters of WARNING, which keeps the separators in one
    // column. The second line shows the separator kept although the message is empty.
    const char *rest[] = {
        "ERROR   | Tag | Op::Run | José failed",
        "WARNING | Tag | Op::Run | ",
        "INFO    | Tag | Op | i",
        "DEBUG   | Tag | Op | d",
        "TRACE   | Tag | Op | t",
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QRegularExpressionMatch match = stamp.match(written[i]);
        ASSERT_TRUE(match.hasMatch()) << written[i].toStdString();
        EXPECT_EQ(written[i].mid(match.capturedLength()).toStdString(), rest[i]);
    }
}

// With a limit of 100, a file of 100 bytes is continued and one of 101 is moved to ".old",
// replacing the "older" text there. An empty file is continued too.
TEST(FileLoggerTest, RotatesOnlyAFileLargerThanTheLimit)
{
    struct Case
    {
        const char *name;
        int existingSize;
        bool rotated;
    } cases[] = {
        {"exactly the limit", 100, false},
        {"one byte above", 101, true},
        {"empty", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lumadesk.log"));
        {
            // Both files close at the end of this scope, so their contents are on disk before the
            // FileLogger looks at the size.
            QFile old(path + QStringLiteral(".old"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("older");
            QFile log(path);
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            log.write(QByteArray(c.existingSize, 'x'));
        }
        {
            FileLogger sink(CLString(path), 100);
            sink.info(CLString(u"T"), CLString(u"O"), CLString(u"new"));
        }
        const QString current = readAll(path);
        const QString old = readAll(path + QStringLiteral(".old"));
        if (c.rotated) {
            EXPECT_EQ(old, QString(c.existingSize, QLatin1Char('x')));
            EXPECT_TRUE(current.endsWith(QStringLiteral("| T | O | new\n")));
            EXPECT_FALSE(current.startsWith(QLatin1Char('x')));
        } else {
            EXPECT_EQ(old, QStringLiteral("older"));
            // Without rotation the old bytes stay in front and the new line is appended behind
            // them.
            EXPECT_TRUE(current.startsWith(QString(c.existingSize, QLatin1Char('x'))));
            EXPECT_TRUE(current.endsWith(QStringLiteral("| T | O | new\n")));
        }
    }
}

TEST(FileLoggerTest, UnopenableFileSilencesTheSink)
{
    QTemporaryDir dir;
    // The parent folders do not exist and must not be created. Logging to the closed sink drops
    // the line and has to return normally.
    FileLogger sink(CLString(dir.filePath(QStringLiteral("missing/folder/lumadesk.log"))), 100);
    EXPECT_FALSE(sink.isOpen());
    sink.error(CLString(u"T"), CLString(u"O"), CLString(u"dropped"));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("missing"))).exists());
}

TEST(ConsoleLoggerTest, WritesLocalTimeAndLeavesOutAnEmptyMessage)
{
    // tzset makes the C library take up the new zone, so the local time does not depend on the
    // machine's setting.
    setenv("TZ", "Europe/Lisbon", 1);
    tzset();
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    ConsoleLogger sink(out);
    sink.warning(CLString(u"Tag"), CLString(u"Op::Run"), CLString(u"message"));
    sink.trace(CLString(u"Tag"), CLString(u"Op::Run"), CLString());
    // Rewinding flushes what the sink wrote and moves back to the start, so the same stream can be
    // read.
    rewind(out);
    char buffer[512] = {};
    const size_t read = fread(buffer, 1, sizeof buffer - 1, out);
    fclose(out);
    const QStringList written = QString::fromUtf8(buffer, static_cast<int>(read)).split(QLatin1Char('\n'));
    ASSERT_EQ(written.size(), 3);
    // Unlike the file's stamp, this one has no brackets and no milliseconds, and a separator
    // follows it.
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\| "));
    // The second line ends after the operation: here an empty message takes its separator with it,
    // whereas the file sink keeps it.
    const char *rest[] = {"WARNING | Tag | Op::Run | message", "TRACE   | Tag | Op::Run"};
    for (int i = 0; i < 2; ++i) {
        const QRegularExpressionMatch match = stamp.match(written[i]);
        ASSERT_TRUE(match.hasMatch()) << written[i].toStdString();
        EXPECT_EQ(written[i].mid(match.capturedLength()).toStdString(), rest[i]);
    }
}
