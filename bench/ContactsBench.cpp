// The local address book and the CSV import as the user meets them:
// - a search per keystroke over 10,000 contacts (three numbers and an e-mail
//   address each), typing a name, then a number, then a nine-digit number, beside
//   the same searches answered one contact at a time (ids, then getContact per
//   id), which is what three joined queries save;
// - the import of a 2,500-row CSV file: the reader and the import thread making
//   the contacts, then the batch save into the address book;
// - one line of 8 and 16 MiB through the line reader, and a contact file whose
//   lines end in CR only (one 8 MiB line) refused by the CSV reader;
// - the links a number shared by 2,500 and 10,000 contacts gives the contact
//   found first: saved in one pass, beside one by one as before.
//
// Run from a release tree: build/release/bench/ContactsBench --benchmark_repetitions=5

#include "BenchServices.h"
#include "BenchUser.h"
#include "CLBufferInputStream.h"
#include "CLLineReader.h"
#include "CSVImport.h"
#include "CSVReader.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ImportProgressEvent.h"
#include "LocalContactsBackend.h"
#include "ServiceId.h"
#include "ServiceManager.h"

#include "CLContactEmail.h"
#include "CLContactName.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr int kContacts = 10000;
constexpr int kImportRows = 2500;

constexpr auto &kFirstNames = BenchServices::kFirstNames;
constexpr auto &kLastNames = BenchServices::kLastNames;

// A signed-in user with an empty address book in a temporary folder.
struct Book
{
    Book()
        : backend(new LocalContactsBackend(&user.communicator()))
    { }

    Communicator *communicator() { return &user.communicator(); }
    QString folder() const { return user.folder(); }

    BenchUser user; // made before the back-end, which uses it, and gone after it
    std::unique_ptr<LocalContactsBackend> backend;
};

CLContact makeContact(int i)
{
    CLContact contact;
    CLContactName name;
    name.setValue(NAME_FIRST, QString::fromLatin1(kFirstNames[i % 20]));
    name.setValue(NAME_LAST, QStringLiteral("%1 %2").arg(kLastNames[(i / 20) % 20]).arg(i));
    contact.saveDetail(&name);
    const QString numbers[] = {QStringLiteral("00351 21%1").arg(1000000 + i), QStringLiteral("91%1").arg(7000000 + i),
        QStringLiteral("%1").arg(1000 + i)};
    for (const QString &number : numbers) {
        CLContactPhoneNumber phone;
        phone.setNumber(number);
        contact.saveDetail(&phone);
    }
    CLContactEmail email;
    email.setValue(EMAIL_ADDRESS, QStringLiteral("user%1@example.org").arg(i));
    contact.saveDetail(&email);
    return contact;
}

Book &filledBook()
{
    static Book *book = [] {
        auto *made = new Book;
        QList<CLContact> contacts;
        for (int i = 0; i < kContacts; ++i)
            contacts.append(makeContact(i));
        made->backend->saveContacts(contacts, nullptr);
        return made;
    }();
    return *book;
}

struct Keystroke
{
    const char *text;
    int type;
};

// Typing "Marta", then the extension "1234", then a mobile number.
const Keystroke kKeystrokes[] = {{"M", 0}, {"Ma", 0}, {"Mar", 0}, {"Mart", 0}, {"Marta", 0}, {"1", 0}, {"12", 0},
    {"123", 0}, {"1234", 0}, {"917001234", 1}};

void searchPerKeystroke(benchmark::State &state)
{
    Book &book = filledBook();
    const Keystroke &key = kKeystrokes[state.range(0)];
    const ContactSearchFilter filter(QString::fromLatin1(key.text), key.type);
    size_t found = 0;
    for (auto _ : state) {
        QList<CLContact> results;
        book.backend->listContacts(results, filter);
        found = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.SetLabel(std::string(key.text) + " -> " + std::to_string(found));
}

// The same answers one contact at a time.
void searchOneByOne(benchmark::State &state)
{
    Book &book = filledBook();
    const Keystroke &key = kKeystrokes[state.range(0)];
    const ContactSearchFilter filter(QString::fromLatin1(key.text), key.type);
    QList<CLContact> matches;
    book.backend->listContacts(matches, filter);
    for (auto _ : state) {
        QList<CLContact> results;
        for (const CLContact &match : matches)
            results.append(book.backend->getContact(match.id(), nullptr));
        benchmark::DoNotOptimize(results);
    }
    state.SetLabel(std::string(key.text) + " -> " + std::to_string(matches.size()));
}

// Collects the contacts of an import and says when it is done.
class ImportCollector : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent &event) override
    {
        const ImportProgressEvent progress(event);
        std::lock_guard<std::mutex> locker(lock);
        if (!progress.getContact().isEmpty())
            contacts.append(progress.getContact());
        if (progress.getProgress() == progress.getTotal() && progress.getTotal() > 0)
            finished.notify_all();
    }
    std::mutex lock;
    std::condition_variable finished;
    QList<CLContact> contacts;
};

void importCsv(benchmark::State &state)
{
    Book book;
    const QString path = book.folder() + QStringLiteral("/import.csv");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("First name,Surname,Job title,Department,Location,Email,Fixed,Mobile\n");
    for (int i = 0; i < kImportRows; ++i) {
        file.write(QStringLiteral("%1,\"%2, %3\",Clerk,Sales,Porto,user%3@example.org,21%4,91%4\n")
                       .arg(kFirstNames[i % 20], kLastNames[i % 20])
                       .arg(i)
                       .arg(7000000 + i)
                       .toLatin1());
    }
    file.close();
    ImportCollector collector;
    book.communicator()->GetEventDispatcher()->Subscribe(&collector, ImportProgressEvent::Type);
    const bool save = state.range(0) != 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> locker(collector.lock);
            collector.contacts.clear();
        }
        CSVImport import(book.communicator());
        import.loadFile(CLString(path));
        import.countContacts();
        import.mapSampleHeader();
        std::unique_lock<std::mutex> locker(collector.lock);
        import.start();
        collector.finished.wait(locker, [&] { return collector.contacts.size() == kImportRows; });
        if (save) {
            QList<CLContact> contacts = collector.contacts;
            locker.unlock();
            book.backend->saveContacts(contacts, nullptr);
        }
    }
    book.communicator()->GetEventDispatcher()->Unsubscribe(&collector, ImportProgressEvent::Type);
    state.SetLabel(save ? "read, convert and save" : "read and convert");
}

void readLongLine(benchmark::State &state)
{
    QByteArray bytes(static_cast<int>(state.range(0)) << 20, 'x');
    bytes.append('\n');
    for (auto _ : state) {
        CLBuffer buffer(bytes.constData(), bytes.size());
        CLBufferInputStream stream(&buffer);
        CLLineReader reader(&stream);
        CLString line;
        reader.readLine(line, CLString::EncodingLatin1);
        benchmark::DoNotOptimize(line.length());
    }
    state.SetLabel(QStringLiteral("%1 MiB line").arg(state.range(0)).toStdString());
}

void refuseCarriageReturnFile(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cr.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray row("Ann,Lee,+351912345678\r");
    for (int written = 0; written < (8 << 20); written += row.size())
        file.write(row);
    file.close();
    for (auto _ : state) {
        CSVReader reader;
        benchmark::DoNotOptimize(reader.open(CLString(path)));
    }
    state.SetLabel("8 MiB, CR line ends");
}

void linkSharedNumber(benchmark::State &state)
{
    QList<CLContactDetail> links;
    for (int i = 0; i < state.range(0); ++i) {
        CLContactDetail url(QStringLiteral("Url"));
        url.resetKey();
        links << url;
    }
    const bool oneByOne = state.range(1) != 0;
    for (auto _ : state) {
        CLContact found;
        if (oneByOne) {
            for (CLContactDetail link : links)
                found.saveDetail(&link);
        } else {
            found.saveDetails(links);
        }
        benchmark::DoNotOptimize(found.details().size());
    }
    state.SetLabel(oneByOne ? "one by one" : "one pass");
}

} // namespace

BENCHMARK(readLongLine)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(refuseCarriageReturnFile)->Unit(benchmark::kMillisecond);
BENCHMARK(linkSharedNumber)
    ->Args({2500, 0})
    ->Args({10000, 0})
    ->Args({2500, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(searchPerKeystroke)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(searchOneByOne)->Arg(4)->Arg(8)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(importCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
