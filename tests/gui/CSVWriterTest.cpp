/*
 * Writes small item models to CSV files with CSVWriter and checks the result in two ways: through
 * CSVReader, to see that values survive the trip, and as raw text, to pin down the exact format.
 * Further tests cover refused arguments, a file that cannot be opened and a write that fails
 * halfway. Each test works in a temporary folder of its own, which is removed when the test ends.
 */
#include "CSVWriter.h"
#include "CSVReader.h"
#include "CSVWriterCategory.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// A model of two columns whose header texts carry extra blanks.
std::unique_ptr<QStandardItemModel> makeModel(const QList<QStringList> &records)
{
    // Each record must hold two values, as both columns are read without a check. The model takes
    // ownership of the items.
    auto model = std::make_unique<QStandardItemModel>(records.size(), 2);
    model->setHorizontalHeaderLabels({QStringLiteral("  First   name "), QStringLiteral("Note")});
    for (int row = 0; row < records.size(); ++row) {
        for (int column = 0; column < 2; ++column)
            model->setItem(row, column, new QStandardItem(records.at(row).at(column)));
    }
    return model;
}

// Problems come back as marker texts and not as test failures, so the comparison in the calling
// test fails and shows the reason.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    const QByteArray bytes = file.readAll();
    // UTF-8 with a byte-order mark, which spreadsheets and the reader both recognise.
    if (!bytes.startsWith("\xef\xbb\xbf"))
        return QStringLiteral("<no byte-order mark>");
    // The mark takes three bytes, which are left out so that tests can compare the text alone.
    return QString::fromUtf8(bytes.mid(3));
}

} // namespace

TEST(CSVWriterTest, QuotesAreDoubledAndFormulasNeutralisedSoTheReaderGetsTheValuesBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("export.csv"));
    struct Case
    {
        // Also written as the first column, so that each row read back can be matched to its case.
        const char *name;
        QString value;
        // Differs from the value in two situations: CR LF inside a cell becomes a line feed, and a
        // value that a spreadsheet could take for a formula gets an apostrophe in front. A leading
        // plus or minus is left alone when the rest looks like a phone number: "+351 912" stays,
        // while "+1+2", "+1 E2" and a lone "+" are marked.
        QString readBack;
    } cases[] = {
        {"quote", QStringLiteral("say \"hi\""), QStringLiteral("say \"hi\"")},
        {"separator", QStringLiteral("a;b"), QStringLiteral("a;b")},
        {"line break", QStringLiteral("two\nlines"), QStringLiteral("two\nlines")},
        {"CR LF line break comes back as a line feed", QStringLiteral("two\r\nlines"), QStringLiteral("two\nlines")},
        {"long note", QStringLiteral("line\n").repeated(200), QStringLiteral("line\n").repeated(200)},
        {"quotes on many lines", QStringLiteral("\"q\";\n").repeated(60), QStringLiteral("\"q\";\n").repeated(60)},
        {"formula", QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("'=HYPERLINK(\"x\")")},
        {"international number", QStringLiteral("+351912345678"), QStringLiteral("+351912345678")},
        {"number with blanks", QStringLiteral("+351 912"), QStringLiteral("+351 912")},
        {"number with area code", QStringLiteral("-(21) 555-0100"), QStringLiteral("-(21) 555-0100")},
        {"second plus", QStringLiteral("+1+2"), QStringLiteral("'+1+2")},
        {"plus alone", QStringLiteral("+"), QStringLiteral("'+")},
        {"plus and a letter", QStringLiteral("+1 E2"), QStringLiteral("'+1 E2")},
        {"minus", QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
        {"minus with a call", QStringLiteral("-1+cmd|' /C calc'!A0"), QStringLiteral("'-1+cmd|' /C calc'!A0")},
        {"at", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {"tab", QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
        {"carriage return", QStringLiteral("\r=1"), QStringLiteral("'\r=1")},
        {"apostrophe first", QStringLiteral("'s-Hertogenbosch"), QStringLiteral("'s-Hertogenbosch")},
        {"number inside text", QStringLiteral("Call +351 912"), QStringLiteral("Call +351 912")},
        {"non-ASCII", QStringLiteral("José Ñandú 😀"), QStringLiteral("José Ñandú 😀")},
        {"empty", QString(), QString()},
    };
    QList<QStringList> records;
    for (const Case &c : cases)
        records << QStringList {QString::fromLatin1(c.name), c.value};
    auto model = makeModel(records);

    ASSERT_TRUE(CSVWriter().write(path, model.get()).isSuccess());

    CSVReader reader;
    ASSERT_TRUE(reader.open(CLString(path)));
    // Nobody tells the reader which separator was used; it has to work it out from the file,
    // although some cells contain semicolons, quotes and line breaks themselves.
    EXPECT_EQ(reader.separator(), u';');
    EXPECT_TRUE(reader.unbalancedLines().isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSVReader::Row> row(reader.readRow());
        ASSERT_NE(row, nullptr);
        const CLString *name = row->get(CLString(u"First name"));
        const CLString *note = row->get(CLString(u"Note"));
        ASSERT_NE(name, nullptr) << "the header is written simplified";
        EXPECT_EQ(name->toQString(), QString::fromLatin1(c.name));
        // The reader leaves empty values out of its rows.
        EXPECT_EQ(note ? note->toQString() : QString(), c.readBack);
    }
    // No records are left over, so the line breaks inside quoted cells did not split a record in
    // two.
    EXPECT_EQ(reader.readRow(), nullptr);
}

TEST(CSVWriterTest, WritesEveryFieldQuotedWithTheHeaderSimplifiedAndCellsAsTheyAre)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("plain.csv"));
    // Blanks around a cell are data and stay, whereas the header "  First   name " is trimmed and
    // its inner blanks are joined into one. The empty cell is still written, as a pair of quotes.
    auto model = makeModel({{QStringLiteral("  Ann  "), QString()}});
    ASSERT_TRUE(CSVWriter().write(path, model.get()).isSuccess());
    EXPECT_EQ(readAll(path), QStringLiteral("\"First name\";\"Note\"\n\"  Ann  \";\"\"\n"));

    // Without rows: the header alone.
    auto empty = makeModel({});
    ASSERT_TRUE(CSVWriter().write(path, empty.get()).isSuccess());
    // The same path is used again, so this also shows that a new export replaces the earlier
    // contents and is not appended.
    EXPECT_EQ(readAll(path), QStringLiteral("\"First name\";\"Note\"\n"));

    // A record per column, no header.
    CSVWriter byColumns;
    byColumns.setWriteHeader(false);
    // Turns the table on its side: the rows a, b and c, d become the records a, c and b, d.
    byColumns.setOrientation(Qt::Vertical);
    auto two = makeModel({{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}});
    ASSERT_TRUE(byColumns.write(path, two.get()).isSuccess());
    EXPECT_EQ(readAll(path), QStringLiteral("\"a\";\"c\"\n\"b\";\"d\"\n"));

    // Only the selected records.
    QItemSelectionModel selection(two.get());
    // Only one cell of the second row is selected, yet the complete record c, d is written. The
    // new writer is back at its defaults, so the header returns.
    selection.select(two->index(1, 0), QItemSelectionModel::Select);
    ASSERT_TRUE(CSVWriter().writeSelection(path, &selection, two.get()).isSuccess());
    EXPECT_EQ(readAll(path), QStringLiteral("\"First name\";\"Note\"\n\"c\";\"d\"\n"));
}

TEST(CSVWriterTest, RefusesBadArgumentsAndReportsAnUnopenableFile)
{
    QTemporaryDir folder;
    // No rows but two columns, which is enough for a valid export, so each refusal below comes
    // from the one bad argument.
    auto model = makeModel({});
    const QString path = folder.filePath(QStringLiteral("never.csv"));
    EXPECT_EQ(CSVWriter().write(QString(), model.get()), CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(CSVWriter().write(path, nullptr), CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(CSVWriter().writeSelection(path, nullptr, model.get()), CLStatusCode(SC_INVALID_ARGUMENT));
    // The refused calls used this path, and none of them may have left even an empty file.
    EXPECT_FALSE(QFile::exists(path));

    QStandardItemModel noColumns;
    EXPECT_EQ(CSVWriter().write(path, &noColumns), CLStatusCode(SC_INVALID_ARGUMENT));

    // The folder "missing" does not exist and is not created by the writer, so opening fails.
    const CLStatusCode unopenable = CSVWriter().write(folder.filePath(QStringLiteral("missing/x.csv")), model.get());
    EXPECT_EQ(unopenable, fnk::makeCSVWriterStatus(fnk::CSVWriterCategory::FAIL_OPEN_FILE));
    EXPECT_EQ(unopenable.message(), QStringLiteral("Fail to open CSV file (FAIL_OPEN_FILE)"));
    EXPECT_EQ(QString(unopenable.category()->name()), QStringLiteral("csv_writer"));
}

TEST(CSVWriterTest, AFileThatCannotBeWrittenWholeIsAFailureAndLeavesTheEarlierFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.csv"));
    // A good export under the same name has to be there first, so that the test can tell whether
    // the failed one damaged it.
    ASSERT_TRUE(CSVWriter().write(path, makeModel({{"earlier", "export"}}).get()).isSuccess());
    const QString earlier = readAll(path);
    QList<QStringList> records;
    // Each record takes 67 to 69 bytes with its quotes, separator and line end, so 400 of them
    // come to about 27 KB, far beyond the limit set below.
    for (int i = 0; i < 400; ++i)
        records << QStringList({QString(60, QLatin1Char('n')), QString::number(i)});
    const auto model = makeModel(records);

    // A disk that fills up: writes past 4 KiB fail (EFBIG instead of the signal).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of this signal ends the process. When it is ignored, the write returns an
    // error that the writer can report.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because a failing ASSERT at this point would leave the
    // test with the limit still in force for the whole process.
    const CLStatusCode status = CSVWriter().write(path, model.get());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(status, fnk::makeCSVWriterStatus(fnk::CSVWriterCategory::FAIL_WRITE_FILE));
    EXPECT_EQ(status.message(), QStringLiteral("Fail to write CSV file (FAIL_WRITE_FILE)"));
    // The old export survives in full, so the new contents may not be written straight over it.
    EXPECT_EQ(readAll(path), earlier);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"history.csv"})) << "no half-written file";
}
