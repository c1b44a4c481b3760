// A text search over the stored folded text, side by side with the plain
// LIKE path (case-blind for ASCII only, no accents) and with folding every
// value while the search runs, on the same data in one run:
// - the local address book: 10,000 contacts (names with and without accents,
//   a department, three numbers and an e-mail address each);
// - a company directory of 20,000 people on a loopback slapd, cached by the
//   directory back-end (a search answers one page).
// Each matching query runs on its own connection to the file the back-end
// wrote; the figures are the calling thread's processor time (median of the
// rounds; wall time beside it) and the ratio of the stored text to the LIKE
// path (goal: at most 1.2). Then the back-end's whole search, which also
// builds the contacts: for the directory, its answer is the first rows the
// user sees (goal: under 20 ms); for the book, the time to its first
// matching row.
//
// Run from a release tree: build/release/bench/search_text_bench [entries]

#include "BenchClock.h"
#include "BenchDirectory.h"
#include "BenchServices.h"
#include "BenchUser.h"
#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactOrganization.h"
#include "CLTimer.h"
#include "Communicator.h"
#include "LDAPContactRepository.h"
#include "LdapContactsBackend.h"
#include "LocalContactsBackend.h"
#include "SearchFolding.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SlapdServer.h"
#include "SqliteDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kContacts = 10000;
constexpr int kRounds = 9;
constexpr int kPage = LdapContactsBackend::SearchResultLimit;

constexpr auto &kFirstNames = BenchServices::kFirstNames;
constexpr auto &kLastNames = BenchServices::kLastNames;
// Every fifth contact or person has one of these instead.
const char *const kAccentedLastNames[]
    = {"Concei\u00E7\u00E3o", "Gro\u00DFmann", "Ant\u00F3nio", "Ba\u00F1os", "Stra\u00DFer"};

QString lastName(int i)
{
    return QString::fromUtf8(i % 5 == 4 ? kAccentedLastNames[(i / 5) % 5] : kLastNames[(i / 20) % 20])
        + QString::number(i);
}

struct Timing
{
    double cpu = 0; // ms, median
    double wall = 0;
    double first = 0; // ms to the first row, median
    int rows = 0;
};

Timing measure(const std::function<int(QElapsedTimer &, double &)> &run)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> first;
    Timing timing;
    double firstRow = 0;
    QElapsedTimer clock;
    clock.start();
    run(clock, firstRow); // warms the page cache
    for (int round = 0; round < kRounds; ++round) {
        firstRow = -1;
        clock.restart();
        const double start = BenchClock::threadCpuMs();
        timing.rows = run(clock, firstRow);
        cpu.push_back(BenchClock::threadCpuMs() - start);
        wall.push_back(clock.nsecsElapsed() / 1e6);
        first.push_back(firstRow < 0 ? wall.back() : firstRow);
    }
    timing.cpu = BenchClock::median(cpu);
    timing.wall = BenchClock::median(wall);
    timing.first = BenchClock::median(first);
    return timing;
}

// Runs a query with one text parameter and reads every column of every row,
// as a back-end collects them; the number of rows.
int runQuery(sqlite3 *database, const char *sql, const QString &parameter, QElapsedTimer &clock, double &firstRow)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(database));
        return -1;
    }
    sqlite3_bind_text16(statement, 1, parameter.utf16(), parameter.size() * 2, SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (rows++ == 0)
            firstRow = clock.nsecsElapsed() / 1e6;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            sqlite3_column_text16(statement, column);
    }
    sqlite3_finalize(statement);
    return rows;
}

// A LIKE pattern of the text as typed, for the plain path.
QString plainPattern(const QString &text)
{
    QString pattern = text;
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + pattern + QLatin1Char('%');
}

void printHeader(const char *what)
{
    std::printf("\n%s\n%-12s %6s | %16s | %16s %7s | %16s %7s | %18s\n", what, "text", "rows", "LIKE: CPU (wall)",
        "stored: CPU", "ratio", "fold per row", "ratio", "back-end: CPU/wall");
}

void printRow(const QString &text, const Timing &plain, const Timing &stored, const Timing &folding,
    const Timing &backend, bool firstRows)
{
    std::printf("%-12s %6d | %7.2f (%5.2f) | %7.2f (%5.2f) %6.2fx | %7.2f (%5.2f) %6.2fx | %7.2f / %6.2f ms",
        qPrintable(text), stored.rows, plain.cpu, plain.wall, stored.cpu, stored.wall,
        plain.cpu > 0 ? stored.cpu / plain.cpu : 0, folding.cpu, folding.wall,
        plain.cpu > 0 ? folding.cpu / plain.cpu : 0, backend.cpu, backend.wall);
    if (firstRows)
        std::printf("; first row after %.2f ms", stored.first);
    std::printf("\n");
}

sqlite3 *openReader(const QString &path)
{
    sqlite3 *database = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return nullptr;
    }
    SearchFolding::install(database);
    return database;
}

const QString kTexts[] = {QStringLiteral("a"), QStringLiteral("Ma"), QStringLiteral("Marta"), QStringLiteral("gomes12"),
    QStringLiteral("2110012"), QStringLiteral("example.com"), QStringLiteral("nobody"), QStringLiteral("zzzzzzzz")};

// --- the local address book ---

CLContact makeContact(int i)
{
    CLContact contact;
    CLContactName name;
    name.setValue(NAME_FIRST, QString::fromLatin1(kFirstNames[i % 20]));
    name.setValue(NAME_LAST, lastName(i));
    contact.saveDetail(&name);
    CLContactOrganization organization;
    organization.setValue(ORGANIZATION_DEPARTMENT, i % 2 ? QStringLiteral("Vendas") : QStringLiteral("Armaz\u00E9m"));
    contact.saveDetail(&organization);
    for (const QString &number : {QStringLiteral("00351 21%1").arg(1000000 + i),
             QStringLiteral("91%1").arg(7000000 + i), QStringLiteral("%1").arg(1000 + i)}) {
        CLContactPhoneNumber phone;
        phone.setNumber(number);
        contact.saveDetail(&phone);
    }
    CLContactEmail email;
    email.setValue(EMAIL_ADDRESS, QStringLiteral("user%1@example.com").arg(i));
    contact.saveDetail(&email);
    return contact;
}

// The matching query of the address book, over the columns it reads.
const char kBookColumns[] = "SELECT id, assigned_uid, first_name, last_name, avatar_image, avatar_url, org_title, "
                            "org_department, org_location, org_assistant, assigned_rating, is_favorite, emails, "
                            "bulk_id, comment FROM Contacts WHERE ";
// Before folding: every column as typed.
const char kBookPlain[] = "id IN (SELECT contact_id FROM ContactPhones WHERE phone_number LIKE ?1 ESCAPE '\\' "
                          "UNION SELECT contact_id FROM ContactEmails WHERE address LIKE ?1 ESCAPE '\\' "
                          "UNION SELECT id FROM Contacts WHERE first_name LIKE ?1 ESCAPE '\\' OR last_name LIKE ?1 "
                          "ESCAPE '\\' OR org_name LIKE ?1 ESCAPE '\\' OR org_title LIKE ?1 ESCAPE '\\' OR "
                          "org_department LIKE ?1 ESCAPE '\\' OR org_location LIKE ?1 ESCAPE '\\')";
// Folding every value as the search runs.
const char kBookFolding[]
    = "id IN (SELECT contact_id FROM ContactPhones WHERE phone_number LIKE ?1 ESCAPE '\\' "
      "UNION SELECT contact_id FROM ContactEmails WHERE search_fold(address) LIKE ?1 ESCAPE '\\' "
      "UNION SELECT id FROM Contacts WHERE search_fold(first_name) LIKE ?1 ESCAPE '\\' OR search_fold(last_name) LIKE "
      "?1 ESCAPE '\\' OR search_fold(org_name) LIKE ?1 ESCAPE '\\' OR search_fold(org_title) LIKE ?1 ESCAPE '\\' OR "
      "search_fold(org_department) LIKE ?1 ESCAPE '\\' OR search_fold(org_location) LIKE ?1 ESCAPE '\\')";
// The stored folded text, as the back-end searches it.
const char kBookStored[] = "search_text LIKE ?1 ESCAPE '\\'";

bool benchBook(Communicator &communicator)
{
    LocalContactsBackend backend(&communicator);
    QList<CLContact> contacts;
    for (int i = 0; i < kContacts; ++i)
        contacts.append(makeContact(i));
    QElapsedTimer clock;
    clock.start();
    if (!backend.saveContacts(contacts, nullptr))
        return false;
    std::printf("address book of %d contacts saved in %lld ms\n", kContacts, static_cast<long long>(clock.elapsed()));
    const QString path = communicator.GetAppDataDir().toQString() + QStringLiteral("/bench/user_SNAPSHOT_2.db3");
    sqlite3 *database = openReader(path);
    if (!database)
        return false;
    printHeader("Local address book: the matching query (the back-end then reads numbers and addresses)");
    const QByteArray plainSql = QByteArray(kBookColumns) + kBookPlain;
    const QByteArray foldingSql = QByteArray(kBookColumns) + kBookFolding;
    const QByteArray storedSql = QByteArray(kBookColumns) + kBookStored;
    for (const QString &text : kTexts) {
        const QString folded = SearchFolding::containsPattern(text);
        const Timing plain = measure(
            [&](QElapsedTimer &c, double &f) { return runQuery(database, plainSql, plainPattern(text), c, f); });
        const Timing stored
            = measure([&](QElapsedTimer &c, double &f) { return runQuery(database, storedSql, folded, c, f); });
        const Timing folding
            = measure([&](QElapsedTimer &c, double &f) { return runQuery(database, foldingSql, folded, c, f); });
        const Timing whole = measure([&](QElapsedTimer &, double &) {
            QList<CLContact> found;
            backend.listContacts(found, ContactSearchFilter(text, ContactSearchFilter::TextSearch));
            return found.size();
        });
        printRow(text, plain, stored, folding, whole, true);
    }
    sqlite3_close(database);

    // The same book as the version before stored search texts left it, opened again.
    StorageManager &storage = *communicator.GetService<StorageManager>(kStorageServiceId);
    if (!storage.GetDatabase(StorageManager::DATABASE_USER)
             ->execute(CLString(u"ALTER TABLE Contacts DROP COLUMN search_text; DROP INDEX ContactPhonesByContact; "
                                u"DROP INDEX ContactEmailsByContact; UPDATE VERSION SET VERSION = 258;"))
        || !storage.Stop().isSuccess())
        return false;
    clock.restart();
    const double cpuStart = BenchClock::threadCpuMs();
    if (!storage.Start().isSuccess())
        return false;
    std::printf("\nupgrade of the book of %d contacts (search text and indexes): %.1f ms of CPU, %lld ms\n", kContacts,
        BenchClock::threadCpuMs() - cpuStart, static_cast<long long>(clock.elapsed()));
    QList<CLContact> found;
    backend.listContacts(found, ContactSearchFilter(QStringLiteral("GROSSMANN"), ContactSearchFilter::TextSearch));
    return !found.isEmpty();
}

// --- the directory ---

QByteArray surnameOf(int i)
{
    return lastName(i).toUtf8();
}

const QByteArray kDirectoryPlain = "SELECT id, assigned_uid FROM Contacts WHERE id IN (SELECT DISTINCT contact_id FROM "
                                   "ContactAttributes WHERE value LIKE ?1 ESCAPE '\\' LIMIT "
    + QByteArray::number(kPage) + ")";
const QByteArray kDirectoryFolding = "SELECT id, assigned_uid FROM Contacts WHERE id IN (SELECT DISTINCT contact_id "
                                     "FROM ContactAttributes WHERE search_fold(value) LIKE ?1 ESCAPE '\\' LIMIT "
    + QByteArray::number(kPage) + ")";
const QByteArray kDirectoryStored
    = "SELECT id, assigned_uid FROM Contacts WHERE search_text LIKE ?1 ESCAPE '\\' LIMIT " + QByteArray::number(kPage);

bool benchDirectory(Communicator &communicator, int entries)
{
    SlapdServer slapd;
    QElapsedTimer clock;
    clock.start();
    if (!slapd.start(BenchDirectory::ldif(entries, surnameOf))) {
        std::fprintf(stderr, "slapd: %s\n", qPrintable(slapd.errorText()));
        return false;
    }
    const std::unique_ptr<LDAPContactRepository> repository = BenchDirectory::repository(slapd, &communicator);
    CLTimer updater(CLString(u"LdapUpdater"));
    std::unique_ptr<LdapContactsBackend> directoryBackend(new LdapContactsBackend(&communicator, repository.get()));
    LdapContactsBackend &backend = *directoryBackend;
    if (!backend.Initialize(&updater).isSuccess() || backend.cacheLocation().isEmpty())
        return false;
    std::printf(
        "\ndirectory of %d entries loaded and cached in %lld ms\n", entries, static_cast<long long>(clock.elapsed()));
    sqlite3 *database = openReader(backend.cacheLocation());
    if (!database)
        return false;
    printHeader("Directory cache: the matching query of one page (the back-end's whole search is the first rows)");
    for (const QString &text : kTexts) {
        const QString folded = SearchFolding::containsPattern(text);
        const Timing plain = measure(
            [&](QElapsedTimer &c, double &f) { return runQuery(database, kDirectoryPlain, plainPattern(text), c, f); });
        const Timing stored
            = measure([&](QElapsedTimer &c, double &f) { return runQuery(database, kDirectoryStored, folded, c, f); });
        const Timing folding
            = measure([&](QElapsedTimer &c, double &f) { return runQuery(database, kDirectoryFolding, folded, c, f); });
        const Timing whole = measure([&](QElapsedTimer &, double &) {
            QList<CLContact> found;
            backend.listContacts(found, ContactSearchFilter(text, ContactSearchFilter::TextSearch));
            return found.size();
        });
        printRow(text, plain, stored, folding, whole, false);
    }
    sqlite3_close(database);

    // A start with the current cache, then with the same cache as the version
    // before stored search texts left it.
    const QString path = backend.cacheLocation();
    const auto start = [&] {
        directoryBackend.reset(new LdapContactsBackend(&communicator, repository.get()));
        clock.restart();
        directoryBackend->Initialize(&updater);
        return clock.elapsed();
    };
    directoryBackend.reset();
    const qint64 current = start();
    directoryBackend.reset();
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_exec(database, "ALTER TABLE Contacts DROP COLUMN search_text; PRAGMA user_version = 0", nullptr,
               nullptr, nullptr)
            != SQLITE_OK) {
        sqlite3_close(database);
        return false;
    }
    sqlite3_close(database);
    const qint64 upgraded = start();
    std::printf("\nstart with the current cache: %lld ms; with an older cache that is upgraded: %lld ms%s\n",
        static_cast<long long>(current), static_cast<long long>(upgraded),
        directoryBackend->cacheLocation() == path ? "" : " (NOT in place)");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int entries = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    BenchUser user;
    Communicator &communicator = user.communicator();
    std::printf("ms of the thread's processor time (wall time in brackets), median of %d rounds; ratio: to the LIKE "
                "path\n",
        kRounds);
    if (!benchBook(communicator))
        return 1;
    if (!benchDirectory(communicator, entries))
        return 2;
    return 0;
}
