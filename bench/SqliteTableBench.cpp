// The table layer against the same statements written directly on the SQLite
// C API, side by side: a bulk insert of 10,000 call-history rows in one
// transaction, and a select of the rows of one call type (a quarter of them).
// Both sides start from data already in memory (row maps for the layer, plain
// records for the C API) and end with the selected rows in memory. The
// *RowMaps variants run the C API on the layer's row maps, which separates the
// cost of the layer from the cost of its row form.
//
// Run from a release tree: build/bench/bench/SqliteTableBench --benchmark_repetitions=10

#include "CLInteger.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLString.h"
#include "CLStringList.h"
#include "SqliteDatabase.h"
#include "SqliteTable.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Must stay a multiple of the four entries in kTypes: the select benchmarks expect exactly kRows /
// 4 = 2500 rows.
constexpr int kRows = 10000;
// Has to appear exactly once in kTypes for a quarter of the rows to match.
constexpr int kSelectedType = 257;
const int kTypes[] = {257, 513, 1025, 2};

// The id column is an alias of SQLite's rowid, so the inserts leave it out and SQLite assigns it.
// There is no index on type, so the filtered select scans the whole table. Of the columns,
// term_reason alone accepts NULL.
const char *const kCreate = "CREATE TABLE History (id INTEGER PRIMARY KEY NOT NULL, from_id INTEGER NOT NULL, "
                            "from_name TEXT NOT NULL, from_number TEXT NOT NULL, incoming BOOLEAN NOT NULL, "
                            "is_read BOOLEAN NOT NULL, type INTEGER NOT NULL, entry_time TIMESTAMP NOT NULL, "
                            "duration TIMESTAMP NOT NULL, term_reason TEXT)";
// Same order as the placeholders in the INSERT text of BM_BulkInsert_RawApiFromRowMaps, which
// binds by position while walking this list; change them together.
const char16_t *const kInsertColumns[] = {u"from_id", u"from_name", u"from_number", u"incoming", u"is_read", u"type",
    u"entry_time", u"duration", u"term_reason"};
// Same order as the SELECT text in BM_FilteredSelect_RawApiToRowMaps, which pairs names with
// result columns by counting.
const char16_t *const kSelectColumns[] = {
    u"id", u"from_name", u"from_number", u"incoming", u"is_read", u"type", u"entry_time", u"duration", u"term_reason"};

// The plain form of a row for the C API side. The selects don't fetch from_id, so fromId stays 0
// in records read back.
struct Record
{
    int id = 0;
    int fromId = 0;
    std::string fromName;
    std::string fromNumber;
    int incoming = 0;
    int read = 0;
    int type = 0;
    int entryTime = 0;
    int duration = 0;
    std::string termReason; // empty: NULL
};

// The data depends on the index alone, so the benchmarks all work on identical rows.
std::vector<Record> makeRecords()
{
    std::vector<Record> records(kRows);
    for (int i = 0; i < kRows; ++i) {
        Record &r = records[i];
        r.fromId = i % 50;
        r.fromName = "Caller number " + std::to_string(i % 50);
        // Gives distinct numbers of equal length, from +351211000000 to +351211009999.
        r.fromNumber = "+35121" + std::to_string(1000000 + i);
        r.incoming = i % 2;
        r.read = i % 3 == 0;
        // Cycles through the four types, so rows 0, 4, 8 and so on get kSelectedType.
        r.type = kTypes[i % 4];
        // One entry a minute; the last is 1700000000 + 9999 * 60 = 1700599940, which still fits a
        // 32-bit int.
        r.entryTime = 1700000000 + i * 60;
        r.duration = i % 600;
        // Rows 0, 5, 10 and so on carry a reason, 2000 in all; the other 8000 are stored as NULL.
        if (i % 5 == 0)
            r.termReason = "BUSY";
    }
    return records;
}

CLString text(const std::string &utf8)
{
    return CLString(utf8.c_str(), CLString::EncodingUtf8);
}

// Builds the layer's form of the same records, keyed by column name. A record without a reason
// gets no term_reason entry at all, rather than an empty string.
void makeRows(const std::vector<Record> &records, CLList<CLObjectHashMap> &rows)
{
    for (const Record &r : records) {
        auto *row = new CLObjectHashMap();
        row->put(CLString(u"from_id"), new CLInteger(r.fromId));
        row->put(CLString(u"from_name"), new CLString(text(r.fromName)));
        row->put(CLString(u"from_number"), new CLString(text(r.fromNumber)));
        row->put(CLString(u"incoming"), new CLInteger(r.incoming));
        row->put(CLString(u"is_read"), new CLInteger(r.read));
        row->put(CLString(u"type"), new CLInteger(r.type));
        row->put(CLString(u"entry_time"), new CLInteger(r.entryTime));
        row->put(CLString(u"duration"), new CLInteger(r.duration));
        if (!r.termReason.empty())
            row->put(CLString(u"term_reason"), new CLString(text(r.termReason)));
        rows.add(row);
    }
}

// Takes the array by reference so that its length is deduced; passed as a pointer, the names could
// not be counted.
template <size_t N> CLStringList columnList(const char16_t *const (&names)[N])
{
    CLStringList list;
    for (const char16_t *name : names)
        list.append(CLString(name));
    return list;
}

// A fresh file database per benchmark; no fsync, so that the disk does not
// drown the difference being measured.
class Fixture
{
public:
    Fixture()
    {
        CLHashMap<CLString> settings;
        settings.put(CLString(u"database"), new CLString(m_dir.filePath("bench.db3")));
        m_database = new SqliteDatabase(settings);
        m_database->open(true);
        sqlite3_exec(m_database->handle(), "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(m_database->handle(), kCreate, nullptr, nullptr, nullptr);
    }
    // The destructor body runs before the members are destroyed, so the database is closed before
    // m_dir removes the directory holding its file.
    ~Fixture()
    {
        m_database->close();
        delete m_database;
    }
    SqliteDatabase &database() { return *m_database; }
    sqlite3 *handle() { return m_database->handle(); }
    // Keeps the table and empties it. The id column has no AUTOINCREMENT, so ids start from 1
    // again on the next fill.
    void clear() { sqlite3_exec(handle(), "DELETE FROM History", nullptr, nullptr, nullptr); }

private:
    QTemporaryDir m_dir;
    SqliteDatabase *m_database = nullptr;
};

// Prepares the INSERT once and reuses it for the records, all in one transaction. It serves both
// as the timed work of the raw insert benchmark and as the untimed fill of the selects.
void fillWithRawApi(sqlite3 *db, const std::vector<Record> &records)
{
    // Without an explicit transaction, SQLite would commit after each row, and that cost would
    // swamp the binding and stepping.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO History (from_id, from_name, from_number, incoming, is_read, type, entry_time, duration, "
        "term_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &statement, nullptr);
    for (const Record &r : records) {
        sqlite3_bind_int(statement, 1, r.fromId);
        // SQLITE_STATIC makes SQLite use the text in place without copying; that holds here
        // because records outlives the statement.
        sqlite3_bind_text(statement, 2, r.fromName.data(), static_cast<int>(r.fromName.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, r.fromNumber.data(), static_cast<int>(r.fromNumber.size()), SQLITE_STATIC);
        sqlite3_bind_int(statement, 4, r.incoming);
        sqlite3_bind_int(statement, 5, r.read);
        sqlite3_bind_int(statement, 6, r.type);
        sqlite3_bind_int(statement, 7, r.entryTime);
        sqlite3_bind_int(statement, 8, r.duration);
        // The NULL must be bound explicitly because sqlite3_reset keeps old bindings: row 1 would
        // otherwise inherit "BUSY" from row 0.
        if (r.termReason.empty())
            sqlite3_bind_null(statement, 9);
        else
            sqlite3_bind_text(statement, 9, r.termReason.data(), static_cast<int>(r.termReason.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE)
            break;
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_BulkInsert_RawApi(benchmark::State &state)
{
    Fixture fixture;
    const std::vector<Record> records = makeRecords();
    for (auto _ : state) {
        // Emptying the table is kept out of the measured time, and each pass inserts into an empty
        // table.
        state.PauseTiming();
        fixture.clear();
        state.ResumeTiming();
        fillWithRawApi(fixture.handle(), records);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BulkInsert_TableLayer(benchmark::State &state)
{
    Fixture fixture;
    CLList<CLObjectHashMap> rows;
    // The row maps are built before the loop, so their construction is not measured, just the
    // insert that reads them.
    makeRows(makeRecords(), rows);
    const CLStringList columns = columnList(kInsertColumns);
    SqliteTable history(fixture.database(), CLString(u"History"));
    for (auto _ : state) {
        state.PauseTiming();
        fixture.clear();
        state.ResumeTiming();
        // The transaction is inside the timed part, as BEGIN and COMMIT are in fillWithRawApi, so
        // both sides pay for it.
        fixture.database().beginTransaction();
        int64_t firstRowId = 0;
        // SkipWithError marks the run as failed but does not leave the function, so the commit
        // below still ends the transaction.
        if (!history.insert(columns, rows, &firstRowId).isSuccess())
            state.SkipWithError("insert failed");
        fixture.database().commit();
        benchmark::DoNotOptimize(firstRowId);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The C API fed from the same row maps as the layer: what the row form costs
// by itself, whatever does the binding.
void BM_BulkInsert_RawApiFromRowMaps(benchmark::State &state)
{
    Fixture fixture;
    CLList<CLObjectHashMap> rows;
    makeRows(makeRecords(), rows);
    const CLStringList columns = columnList(kInsertColumns);
    for (auto _ : state) {
        state.PauseTiming();
        fixture.clear();
        state.ResumeTiming();
        sqlite3 *db = fixture.handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO History (from_id, from_name, from_number, incoming, is_read, type, entry_time, duration, "
            "term_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &statement, nullptr);
        for (const CLObjectHashMap *row : rows) {
            int position = 0;
            for (const CLString *name : columns) {
                // Looks the value up by column name, nine lookups a row and 90000 a pass; this is
                // part of the row form's cost that the benchmark isolates.
                const CLObject *value = row->get(*name);
                ++position;
                // The value's dynamic type picks the binding, and a null pointer fails both casts
                // and is bound as NULL. Text lengths are passed in bytes, two per UTF-16 unit, so
                // "BUSY" is 8.
                if (const auto *number = dynamic_cast<const CLInteger *>(value))
                    sqlite3_bind_int(statement, position, number->intValue());
                else if (const auto *string = dynamic_cast<const CLString *>(value))
                    sqlite3_bind_text16(statement, position, string->toUnicode(), string->length() * 2, SQLITE_STATIC);
                else
                    sqlite3_bind_null(statement, position);
            }
            if (sqlite3_step(statement) != SQLITE_DONE)
                break;
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Turns NULL into an empty string, the same convention Record uses for termReason.
std::string columnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its size is asked for, so that sqlite3_column_bytes counts the
    // UTF-8 form just returned.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return bytes ? std::string(bytes, sqlite3_column_bytes(statement, column)) : std::string();
}

void BM_FilteredSelect_RawApi(benchmark::State &state)
{
    Fixture fixture;
    // Filled once before the loop; the timed passes only read.
    fillWithRawApi(fixture.handle(), makeRecords());
    size_t selected = 0;
    for (auto _ : state) {
        // Created anew in each pass, so growing and freeing the result is part of the measured
        // time, as are preparing and finalizing the statement.
        std::vector<Record> records;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(fixture.handle(),
            "SELECT id, from_name, from_number, incoming, is_read, type, entry_time, duration, term_reason "
            "FROM History WHERE type = ?;",
            -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, kSelectedType);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            Record r;
            // Result columns count from 0, whereas the parameter bound above counts from 1.
            r.id = sqlite3_column_int(statement, 0);
            r.fromName = columnText(statement, 1);
            r.fromNumber = columnText(statement, 2);
            r.incoming = sqlite3_column_int(statement, 3);
            r.read = sqlite3_column_int(statement, 4);
            r.type = sqlite3_column_int(statement, 5);
            r.entryTime = sqlite3_column_int(statement, 6);
            r.duration = sqlite3_column_int(statement, 7);
            r.termReason = columnText(statement, 8);
            records.push_back(std::move(r));
        }
        sqlite3_finalize(statement);
        selected = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    // Looks at the count from the last pass; a fill that stopped early would show up here too.
    if (selected != kRows / 4)
        state.SkipWithError("wrong row count");
    // Counts the rows of the table, not the 2500 selected, so the rate is rows scanned per second.
    // The other two selects do the same, which keeps the rates comparable.
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The C API filling the same row maps as the layer.
void BM_FilteredSelect_RawApiToRowMaps(benchmark::State &state)
{
    Fixture fixture;
    fillWithRawApi(fixture.handle(), makeRecords());
    const CLStringList columns = columnList(kSelectColumns);
    int selected = 0;
    for (auto _ : state) {
        CLList<CLObjectHashMap> rows;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(fixture.handle(),
            "SELECT id, from_name, from_number, incoming, is_read, type, entry_time, duration, term_reason "
            "FROM History WHERE type = ?;",
            -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, kSelectedType);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto *row = new CLObjectHashMap();
            rows.add(row);
            int column = 0;
            for (const CLString *name : columns) {
                CLObject *value = nullptr;
                // The type is read before any text conversion, after which SQLite no longer
                // defines it. BOOLEAN and TIMESTAMP columns have numeric affinity, so their
                // integers come back as SQLITE_INTEGER. A NULL leaves value null and adds no
                // entry, as in makeRows.
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    value = new CLInteger(sqlite3_column_int(statement, column));
                    break;
                case SQLITE_TEXT:
                    // The size comes in bytes and is halved to UTF-16 units: "BUSY" is 8 bytes, 4
                    // units.
                    value = new CLString(static_cast<const char16_t *>(sqlite3_column_text16(statement, column)),
                        sqlite3_column_bytes16(statement, column) / 2);
                    break;
                default:
                    break;
                }
                if (value)
                    row->put(*name, value);
                ++column;
            }
        }
        sqlite3_finalize(statement);
        selected = rows.count();
        benchmark::DoNotOptimize(rows.get(0));
    }
    if (selected != kRows / 4)
        state.SkipWithError("wrong row count");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FilteredSelect_TableLayer(benchmark::State &state)
{
    Fixture fixture;
    fillWithRawApi(fixture.handle(), makeRecords());
    const CLStringList columns = columnList(kSelectColumns);
    SqliteTable history(fixture.database(), CLString(u"History"));
    CLObjectHashMap conditions;
    // Stands for the WHERE type = ? of the raw variants; it is built once, outside the timed loop.
    conditions.put(CLString(u"type"), new CLInteger(kSelectedType));
    int selected = 0;
    for (auto _ : state) {
        CLList<CLObjectHashMap> rows;
        if (!history.select(columns, rows, conditions, -1))
            state.SkipWithError("select failed");
        selected = rows.count();
        benchmark::DoNotOptimize(rows.get(0));
    }
    if (selected != kRows / 4)
        state.SkipWithError("wrong row count");
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

// Each benchmark makes its own Fixture, so the order here affects the order of the report and no
// benchmark sees another's rows.
BENCHMARK(BM_BulkInsert_RawApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkInsert_TableLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkInsert_RawApiFromRowMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredSelect_RawApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredSelect_TableLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredSelect_RawApiToRowMaps)->Unit(benchmark::kMillisecond);

// Defines main, which reads the --benchmark_ options and runs the benchmarks registered above.
BENCHMARK_MAIN();
