#include "CSVReader.h"

#include "CSVColumnMapping.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// LUMADESK_CSV_SAMPLES has to be defined as a quoted string, because the compiler joins it to the
// "/" next to it; a bare path would not build.
QString sample(const char *name)
{
    return QStringLiteral(LUMADESK_CSV_SAMPLES "/") + QString::fromLatin1(name);
}

// A row as "column=value" texts in header order, so that rows compare as lists.
QStringList describe(const CSVReader &reader, const CSVReader::Row &row)
{
    QStringList parts;
    // Values are looked up by column name, so a header with the same name twice would list one
    // value twice. With header "a,a" and row "1,2" the result is the single entry "a=2".
    QSet<QString> seen;
    for (const CLString *column : reader.header()) {
        if (seen.contains(column->toQString()))
            continue;
        seen.insert(column->toQString());
        // A null value adds nothing, so the list can be shorter than the header and an entry's
        // position need not match its column's. The expected rows rely on this: a contact without
        // an email has no "Email=" entry at all.
        if (const CLString *value = row.get(*column))
            parts.append(column->toQString() + QLatin1Char('=') + value->toQString());
    }
    return parts;
}

// Reads from the current position to the end, so a second call gives rows only after a rewind or a
// new open. The caller of readRow owns the row, hence the delete once its texts are copied out.
QList<QStringList> readAll(CSVReader &reader)
{
    QList<QStringList> rows;
    while (CSVReader::Row *row = reader.readRow()) {
        rows.append(describe(reader, *row));
        delete row;
    }
    return rows;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure too. The file is closed when the local QFile goes out of
    // scope, so the bytes are on disk before a reader opens the path.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList headerOf(const CSVReader &reader)
{
    // Unlike describe, this keeps repeated names, so it shows the header exactly as the reader
    // split it.
    QStringList names;
    for (const CLString *column : reader.header())
        names.append(column->toQString());
    return names;
}

} // namespace

TEST(CSVReaderTest, RealWorldFilesAreReadInTheirOwnDialectAndEncoding)
{
    // The expected separator, encoding flag, header and rows stand side by side, so a wrong guess
    // in detection fails on its own line before the rows do. A quoted CR LF is expected as a
    // single "\n" in the value, and a separator inside quotes as text, as in "R&D, Tools".
    const struct
    {
        const char *file;
        char16_t separator;
        bool utf8;
        QStringList header;
        QList<QStringList> rows;
    } cases[] = {
        {"excel_semicolon_latin1.csv", u';', false, {"First name", "Surname", "Email", "Mobile", "Note"},
            {
                {"First name=Zo\u00e9", "Surname=M\u00fcller", "Email=zoe@example.org", "Mobile=+351 912 345 678",
                    "Note=Prefers ; semicolons"},
                {"First name=Jo\u00e3o", "Surname=Sim\u00e3o", "Email=joao@example.org", "Mobile=912000111"},
                {"First name=Ana", "Surname=Lopes", "Mobile=00351 913 000 222", "Note=Line one\nline two"},
            }},
        {"excel_comma_quoted_newline.csv", u',', true,
            {"First name", "Surname", "Job title", "Department", "Location", "Email", "Fixed", "Mobile"},
            {
                {"First name=Ann", "Surname=Lee", "Job title=Engineer", "Department=R&D, Tools", "Location=Porto",
                    "Email=ann@example.org", "Fixed=+44 20 7946 0000", "Mobile=07700 900000"},
                {"First name=Bob", "Surname=Ray", "Location=Lisbon\nAlfama", "Email=bob@example.org",
                    "Mobile=07700 900001"},
                {"Surname=Solo"},
            }},
        {"utf8_bom.csv", u',', true, {"First name", "Surname", "Email"},
            {
                {"First name=\u0141ukasz", "Surname=\u017b\u00f3\u0142\u0107", "Email=lukasz@example.pl"},
                {"First name=\U0001F600 Smile", "Surname=\u6f22\u5b57", "Email=smile@example.jp"},
            }},
        // One line that does not split in the file's dialect, and would in
        // another, leaves the dialect of the file as it is.
        {"semicolon_single_field_line.csv", u';', true, {"First name", "Surname", "Company"},
            {
                {"First name=Ana", "Surname=Lopes, Ana", "Company=Lopes, Lda"},
                {"First name=Rui", "Surname=Sousa", "Company=Sousa, Filhos"},
            }},
        {"utf8_tab.csv", u'\t', true, {"First name", "Surname", "Note"},
            {
                {"First name=Cl\u00e9o", "Surname=Durand", "Note=tab\tinside"},
            }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.file);
        CSVReader reader;
        ASSERT_TRUE(reader.open(CLString(sample(each.file))));
        EXPECT_EQ(reader.separator(), each.separator);
        EXPECT_EQ(reader.quote(), u'"');
        EXPECT_EQ(reader.isUtf8(), each.utf8);
        EXPECT_EQ(headerOf(reader), each.header);
        EXPECT_EQ(readAll(reader), each.rows);
        EXPECT_TRUE(reader.unbalancedLines().isEmpty());

        // The same reader goes on after reaching the end of the file. Opening it again must start
        // from nothing: the count below has to equal the rows of one pass, not add to the earlier
        // one.
        ASSERT_TRUE(reader.reopen());
        ASSERT_TRUE(reader.open(CLString(sample(each.file))));
        // Counting reads every row, which leaves the reader at the end; without the rewind that
        // follows, readAll would return no rows.
        EXPECT_TRUE(reader.countRows());
        EXPECT_EQ(reader.rowCount(), each.rows.size());
        ASSERT_TRUE(reader.rewindToRows()) << "as the import reads the rows after counting them";
        EXPECT_EQ(readAll(reader), each.rows);
        EXPECT_EQ(reader.separator(), each.separator);
    }
}

TEST(CSVReaderTest, AnUnclosedQuoteSpoilsOnlyItsOwnRecordAndIsReported)
{
    // The capture has to exist before the reader runs, since the warning is written while the rows
    // are being read.
    LogCapture log;
    CSVReader reader;
    ASSERT_TRUE(reader.open(CLString(sample("unbalanced_quote.csv"))));
    const QList<QStringList> rows = readAll(reader);
    // The unclosed quote stays in the value as an ordinary character, which gives "\"Broken". Its
    // record still splits at the comma, and the next line is read as a record of its own instead
    // of being taken into the quoted text.
    EXPECT_EQ(rows,
        (QList<QStringList> {{"First name=Ann", "Surname=Lee", "Mobile=100"},
            {"First name=\"Broken", "Surname=Row", "Mobile=200"}, {"First name=Carl", "Surname=Ng", "Mobile=300"},
            {"First name=Dina", "Surname=Ox", "Mobile=400"}}));
    EXPECT_EQ(reader.unbalancedLines(), QList<int> {3});
    EXPECT_EQ(reader.separator(), u',');
    EXPECT_EQ(reader.quote(), u'"'); // the dialect of the other records stays
    EXPECT_TRUE(log.contains("WARNING | CSVReader | CSVReader::readRecord | Line 3: a quote is not closed"));
}

TEST(CSVReaderTest, SmallFilesShowTheSplittingRules)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each case is a whole file with the result expected from it. In the two-dialect case the
    // header can split at the comma or the semicolon, but "Ana;123" splits only at the semicolon;
    // this gives the columns "Name, full" and "Phone", and keeps "4, 5" together as one quoted
    // value.
    const struct
    {
        const char *name;
        QByteArray bytes;
        // False means open refuses the file. A file with a header and no rows opens all the same,
        // so an empty row list alone does not tell the two apart.
        bool opens;
        QList<QStringList> rows;
    } cases[] = {
        {"semicolons, comma pairs give one field", "a;b;c\n1;2;3\n", true, {{"a=1", "b=2", "c=3"}}},
        {"trailing comma adds no field", "a,b,c\nx,y,\n", true, {{"a=x", "b=y"}}},
        {"leading comma gives an empty first field", "a,b\n,y\n", true, {{"b=y"}}},
        {"extra values are dropped", "a,b\n1,2,3,4\n", true, {{"a=1", "b=2"}}},
        {"missing values stay absent", "a,b,c\n1,2\n", true, {{"a=1", "b=2"}}},
        {"single-field lines are skipped", "a,b\nlonely\n1,2\n\n", true, {{"a=1", "b=2"}}},
        {"later duplicate column wins", "a,a\n1,2\n", true, {{"a=2"}}},
        {"a header that splits in two dialects takes the one of its rows",
            "\"Name, full\";Phone\nAna;123\nRui;\"4, 5\"\n", true,
            {{"Name, full=Ana", "Phone=123"}, {"Name, full=Rui", "Phone=4, 5"}}},
        {"a doubled quote inside quotes is one quote", "a,b\n\"x\"\"y\",z\n", true, {{"a=x\"y", "b=z"}}},
        {"quotes inside a value are text", "a,b\nx\"\"y,z\n", true, {{"a=x\"\"y", "b=z"}}},
        {"a quote inside a value swallows no record", "a,b\n24\" screen,1\nx,2\n27\" monitor,3\n", true,
            {{"a=24\" screen", "b=1"}, {"a=x", "b=2"}, {"a=27\" monitor", "b=3"}}},
        {"no final line feed", "a,b\r\n1,2", true, {{"a=1", "b=2"}}},
        {"bytes above 127 as Latin-1", QByteArray("a,b\n\xe9t\xe9,\xff\n"), true, {{"a=\u00e9t\u00e9", "b=\u00ff"}}},
        {"bytes 0x80-0x9F as Windows-1252", QByteArray("a,b\n\x8a\x9a\x8e\x8c\x92\x80,\x81\n"), true,
            {{"a=\u0160\u0161\u017d\u0152\u2019\u20ac", "b=\u0081"}}},
        {"a title line is refused", "Contacts\na,b\n", false, {}},
        {"an empty file is refused", "", false, {}},
        {"only a header", "a,b\n", true, {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // All cases share one path. That works because writeFile truncates the old content and the
        // reader of the previous case is gone by the end of its loop pass.
        const QString path = folder.filePath(QStringLiteral("sample.csv"));
        ASSERT_TRUE(writeFile(path, each.bytes));
        CSVReader reader;
        ASSERT_EQ(reader.open(CLString(path)), each.opens);
        // This also runs after a refused open: the reader must then give a null row at once, which
        // makes the empty list expected for those cases.
        EXPECT_EQ(readAll(reader), each.rows);
    }
    // A reader that failed to open has to stay harmless to call: counting reports failure and
    // reading gives null.
    CSVReader missing;
    EXPECT_FALSE(missing.open(CLString(folder.filePath(QStringLiteral("absent.csv")))));
    EXPECT_FALSE(missing.countRows());
    EXPECT_EQ(missing.readRow(), nullptr);
}

TEST(CSVReaderTest, MappedRowsJoinTheNonEmptyValuesOfEachField)
{
    CSVReader reader;
    ASSERT_TRUE(reader.open(CLString(sample("excel_comma_quoted_newline.csv"))));
    // The mapping knows columns by their index in the header and fields by the order of addField,
    // here Name 0, Phones 1 and Unmapped 2. The columns therefore have to be set before any is
    // mapped by name.
    CSVColumnMapping mapping;
    QList<CLString> columns;
    for (const CLString *column : reader.header())
        columns.append(*column);
    mapping.setColumns(columns);
    mapping.addField(CLString(u"Name"));
    mapping.addField(CLString(u"Phones"));
    mapping.addField(CLString(u"Unmapped"));
    // Column names match regardless of case. The last argument is the place within the field: -1
    // appends and 0 puts the column first, so "first name", mapped second, still comes before the
    // surname and gives "Ann Lee".
    ASSERT_TRUE(mapping.mapColumn(CLString(u"SURNAME"), 0, false, -1));
    ASSERT_TRUE(mapping.mapColumn(CLString(u"first name"), 0, false, 0));
    ASSERT_TRUE(mapping.mapColumn(CLString(u"Fixed"), 1, false, -1));
    ASSERT_TRUE(mapping.mapColumn(CLString(u"Mobile"), 1, false, -1));
    // A name that is not among the columns is refused and leaves the field as it was.
    EXPECT_FALSE(mapping.mapColumn(CLString(u"Fax"), 1, false, -1));
    mapping.mapColumnIndex(7, 1, false, 0); // already mapped: stays where it is
    // Fixed is column 6 and Mobile column 7, counted from zero. Had the repeated mapping moved
    // Mobile to place 0, the list would be 7, 6.
    EXPECT_EQ(mapping.fieldColumns(1), QList<int>({6, 7}));

    CLList<CSVReader::Row> rows;
    // The rows that come back are keyed by field name, not by column name, so they are asked for
    // "Name" and "Phones".
    ASSERT_TRUE(reader.readMappedRows(rows, mapping));
    ASSERT_EQ(rows.count(), 3);
    QStringList names;
    QStringList phones;
    for (const CSVReader::Row *row : rows) {
        const CLString *name = row->get(CLString(u"Name"));
        const CLString *phone = row->get(CLString(u"Phones"));
        names.append(name ? name->toQString() : QString());
        phones.append(phone ? phone->toQString() : QString());
        // A field with no columns yields null instead of an empty text, so callers have to check
        // before they use the value.
        EXPECT_EQ(row->get(CLString(u"Unmapped")), nullptr);
    }
    EXPECT_EQ(names, QStringList({"Ann Lee", "Bob Ray", "Solo"}));
    // Only values that are present are joined, by one space. Bob has no Fixed number, so his text
    // starts without a blank; Solo has neither number, and his null is turned into an empty string
    // by the loop above.
    EXPECT_EQ(phones, QStringList({"+44 20 7946 0000 07700 900000", "07700 900001", QString()}));

    // Clearing with true drops the column assignments but keeps the fields. An empty mapping can
    // therefore still have three fields.
    mapping.clearAll(true);
    EXPECT_TRUE(mapping.isEmpty());
    EXPECT_EQ(mapping.fieldCount(), 3);
}

TEST(CSVReaderTest, AQuoteOpenForTooManyLinesIsGivenUpWithoutSwallowingTheFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("long.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Name,Note\nOpen,\"never closed\n");
    for (int i = 0; i < 100; ++i)
        file.write(QStringLiteral("Row%1,fine\n").arg(i).toLatin1());
    // Closing flushes the buffered text; the reader opens the path through a file of its own and
    // could otherwise see only part of it.
    file.close();
    CSVReader reader;
    ASSERT_TRUE(reader.open(CLString(path)));
    ASSERT_TRUE(reader.countRows());
    EXPECT_EQ(reader.rowCount(), 101); // the broken line alone, read as two plain fields, and every row after it
    EXPECT_EQ(reader.unbalancedLines(), QList<int> {2});
}

namespace {

// Encodes the text as UTF-16 with a byte order mark in front. QString already holds UTF-16 units,
// so it is enough to order the two bytes of each: 'A' (0x0041) becomes 41 00 in little-endian and
// 00 41 in big-endian.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar unit : text) {
        const char low = static_cast<char>(unit.unicode() & 0xFF);
        const char high = static_cast<char>(unit.unicode() >> 8);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// A count with a limit stops one row past it, so a file too long to import is
// refused without reading it to the end; the rows read afterwards are all there.
TEST(CSVReaderTest, ACountWithALimitStopsOneRowPastIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("rows.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Name;Mobile\n");
    for (int i = 0; i < 50; ++i)
        file.write(QStringLiteral("Row%1;06%1\n").arg(i).toLatin1());
    file.close();
    // A negative limit counts everything. Otherwise the file is too long exactly when the count
    // exceeds the limit: limits 49 and 50 both give 50, which is over the first and within the
    // second.
    const struct
    {
        int atMost;
        int counted;
    } cases[] = {{-1, 50}, {0, 1}, {10, 11}, {49, 50}, {50, 50}, {1000, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.atMost);
        CSVReader reader;
        ASSERT_TRUE(reader.open(CLString(path)));
        ASSERT_TRUE(reader.countRows(c.atMost));
        EXPECT_EQ(reader.rowCount(), c.counted);
        // The count may have stopped anywhere, as after 11 rows for limit 10. Rewinding has to go
        // back to the first row, and the limit must not carry over to the reading.
        ASSERT_TRUE(reader.rewindToRows());
        EXPECT_EQ(readAll(reader).size(), 50);
    }
}

TEST(CSVReaderTest, NulBytesAndUtf16FilesKeepEveryValue)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // U+0A0A is two bytes 0x0A in either byte order, so a reader that looked for line feeds byte
    // by byte would cut the record there. The quoted line break checks that records over two lines
    // survive the conversion as well.
    const QString text = QStringLiteral("Name;Surname;Phone\r\nAnn;\"Lee\r\nJr\";+351 912\r\n\u00C9mile;\u0A0A;1\r\n");
    const QList<QStringList> textRows {
        {"Name=Ann", "Surname=Lee\nJr", "Phone=+351 912"}, {"Name=\u00C9mile", "Surname=\u0A0A", "Phone=1"}};
    // The byte arrays with a NUL are given their length (26 and 28), since building them from the
    // literal alone would stop at the NUL and lose the rest of the file.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QList<QStringList> rows;
    } cases[] = {
        {"UTF-16 little-endian", utf16(text, false), textRows},
        {"UTF-16 big-endian", utf16(text, true), textRows},
        // A NUL is content: the value keeps it (whole, as the units show) and the record its rest.
        {"a NUL in a Latin-1 record", QByteArray("a,b,c\nAnn,Le\0e\xE9,912345678\n", 26),
            {{"a=Ann", "b=4c 65 0 65 e9", "c=912345678"}}},
        {"a NUL in a UTF-8 record", QByteArray("a,b,c\n\xC3\x89mile,Le\0e,912345678\n", 28),
            {{"a=\u00C9mile", "b=4c 65 0 65", "c=912345678"}}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QString path = folder.filePath(QStringLiteral("encoded.csv"));
        ASSERT_TRUE(writeFile(path, each.bytes));
        CSVReader reader;
        ASSERT_TRUE(reader.open(CLString(path)));
        QList<QStringList> rows;
        // The pointer owns the row for one pass of the loop and frees it before the next is read;
        // a null row ends the loop.
        while (std::unique_ptr<CSVReader::Row> row {reader.readRow()}) {
            QStringList values = describe(reader, *row);
            // The value with the NUL, unit by unit.
            if (const CLString *b = row->get(CLString(u"b"))) {
                // Spelling the units in hex makes the NUL visible and proves that the text after
                // it is kept: "Le", NUL, "e" becomes "4c 65 0 65".
                QStringList units;
                for (int i = 0; i < b->length(); ++i)
                    units << QString::number((*b)[i], 16);
                // Index 1 is right only because column a has a value in every case that has a
                // column b. The UTF-16 cases have no such column and keep their plain texts.
                values[1] = "b=" + units.join(' ');
            }
            rows << values;
        }
        EXPECT_EQ(rows, each.rows);
        EXPECT_TRUE(reader.unbalancedLines().isEmpty());
    }
}

TEST(CSVReaderTest, ALineOfMoreThanFourMebibytesIsSkippedAndReported)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 5 << 20 is 5242880 bytes, which is above the limit of 4194304 named in the warning.
    const QByteArray huge(5 << 20, 'x');
    const QString path = folder.filePath(QStringLiteral("long.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Name,Note\nAnn,1\nBob," + huge + "\nCid,3\n");
    file.close();

    LogCapture log;
    CSVReader reader;
    ASSERT_TRUE(reader.open(CLString(path)));
    // Bob's record is dropped as a whole, not cut short, and the reading goes on with the next
    // line.
    EXPECT_EQ(readAll(reader), (QList<QStringList> {{"Name=Ann", "Note=1"}, {"Name=Cid", "Note=3"}}));
    EXPECT_EQ(reader.overlongLines(), QList<int> {3});
    EXPECT_TRUE(
        log.contains("WARNING | CSVReader | CSVReader::nextLine | Line 3 is longer than 4194304 bytes: skipped"));

    // A header that long: the file is refused and the reason is there to tell.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(huge + ",b\nAnn,1\n");
    file.close();
    EXPECT_FALSE(reader.open(CLString(path)));
    EXPECT_EQ(reader.overlongLines(), QList<int> {1});
}
