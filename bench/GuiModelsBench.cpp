// The GUI models over the program's own services, as the user meets them after
// signing in with the test account (local address book on):
// - the address-book model loading 10,000 contacts: time from the start of the
//   sign-in to the first rows shown and to the rows fully sorted, and the
//   model's own stats line (take, prepare, sort, insert);
// - the recent-calls model over 1,000 history entries (200 numbers, half of
//   them a contact's): loading, then naming every row, beside the same names
//   looked up afresh for every row instead of through the resolver's cache;
// - 2,500 contacts added at once to the loaded book: time until they are all
//   in the rows, and the longest GUI-thread stretch meanwhile (the book's
//   size is the first argument, 10,000 when none is given);
// - the longest stretch the GUI thread was busy meanwhile, measured as the
//   longest gap between the ticks of a 1 ms timer (goal: 16 ms), apart for the
//   core's start sequence and for the models' work after it.
//
// Run from a release tree: build/release/bench/gui_models_bench

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallsController.h"
#include "ContactOperations.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "PhoneNumberResolver.h"
#include "RecentCallsModel.h"
#include "SignedInBench.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDefaultContacts = 10000;
constexpr int kAdded = 2500;
constexpr int kHistoryEntries = 1000;
constexpr int kHistoryNumbers = 200;

} // namespace

int main(int argc, char **argv)
{
    BenchHome home;
    const int bookSize = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : kDefaultContacts;
    QApplication application(argc, argv);
    SignedInBench bench;
    if (!bench.initialized())
        return 1;
    Communicator &communicator = bench.communicator();
    auto signIn = [&] { return bench.signIn(); };
    auto signOut = [&] { return bench.signOut(); };

    // The data: 10,000 contacts, 1,000 calls.
    if (!signIn())
        return 2;
    QList<CLContact> book = benchBook(bookSize, false);
    if (!communicator.GetContactOperations()->saveContacts(book, nullptr))
        return 3;
    HistoryManager *history = communicator.GetHistoryManager();
    for (int i = 0; i < kHistoryEntries; ++i) {
        // Even numbers belong to contacts, odd ones to nobody.
        const int which = i % kHistoryNumbers;
        const QString called = which % 2 ? QStringLiteral("+39071%1").arg(which) : benchNumber(which);
        auto *entry = new HistoryEntry(CLString(called), CLString(), 1, i % 3 == 0);
        entry->SetDuration(i % 5);
        CLInteger id;
        history->AddEntry(entry, id);
    }
    if (!signOut())
        return 4;

    AddressBookController addressBook(&communicator);
    CallsController calls(&communicator, addressBook.addressBookModel());
    calls.recentCallsModel()->setPhoneNumberResolver(addressBook.phoneNumberResolver());
    AddressBookModel *model = addressBook.addressBookModel();
    RecentCallsModel *recent = calls.recentCallsModel();
    StretchMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    if (!signIn())
        return 5;
    const qint64 started = clock.elapsed();
    // From here on only the models work on the GUI thread (the core's start
    // sequence, which partly runs there, is over).
    const qint64 signInStretch = meter.longest();
    meter.start();
    const qint64 recentLoaded = recent->rowCount() == kHistoryEntries ? clock.elapsed() : -1;
    serveUntil([&] { return model->rowCount() > 0; });
    const qint64 firstRows = clock.elapsed();
    serveUntil([&] { return model->rowCount() >= bookSize + 26; });
    const qint64 sorted = clock.elapsed();
    const qint64 addressBookStretch = meter.longest();

    // The synchronisation names the rows 2.5 s after the start.
    meter.start();
    auto named = [&] {
        for (int row = 0; row < recent->rowCount(); ++row) {
            if (recent->index(row, 0).data(AbstractContactsModel::ContactRole).isNull()
                && recent->index(row, 0).data(RecentCallsModel::NumberRole).toString().startsWith(QLatin1String("06")))
                return false;
        }
        return recent->rowCount() == kHistoryEntries;
    };
    serveUntil(named, 30000);
    const qint64 namedAfter = clock.elapsed();
    const qint64 recentStretch = meter.longest();

    // The same 1,000 names: through the cache, and looked up afresh each time.
    PhoneNumberResolver *resolver = addressBook.phoneNumberResolver();
    QElapsedTimer lookups;
    lookups.start();
    for (int row = 0; row < recent->rowCount(); ++row)
        resolver->resolve(
            recent->index(row, 0).data(RecentCallsModel::NumberRole).toString(), PhoneNumberResolver::ModeAnyAge);
    const qint64 cached = lookups.elapsed();
    lookups.restart();
    for (int row = 0; row < recent->rowCount(); ++row)
        resolver->resolve(
            recent->index(row, 0).data(RecentCallsModel::NumberRole).toString(), PhoneNumberResolver::ModeFresh);
    const qint64 fresh = lookups.elapsed();

    // 2,500 more at once, as a CSV import saves them.
    QList<CLContact> added = benchBook(bookSize + kAdded, false).mid(bookSize);
    lookups.restart();
    if (!communicator.GetContactOperations()->saveContacts(added, nullptr))
        return 6;
    // The save itself is the import's, not the model's: the model's part starts here.
    meter.start();
    serveUntil([&] { return model->rowCount() >= bookSize + kAdded + 26; });
    const qint64 addedIn = lookups.elapsed();
    const qint64 addedStretch = meter.longest();

    std::printf("sign-in to started: %lld ms\n", static_cast<long long>(started));
    std::printf(
        "recent calls loaded (%d rows) at the started event: %s\n", kHistoryEntries, recentLoaded >= 0 ? "yes" : "no");
    std::printf("address book: first rows at %lld ms, fully sorted (%d rows) at %lld ms after the sign-in began\n",
        static_cast<long long>(firstRows), model->rowCount(), static_cast<long long>(sorted));
    std::printf("longest GUI-thread stretch during the core's start sequence: %lld ms\n",
        static_cast<long long>(signInStretch));
    std::printf("longest GUI-thread stretch from the started state to the loaded address book: %lld ms\n",
        static_cast<long long>(addressBookStretch));
    std::printf("recent calls named at %lld ms; longest GUI-thread stretch meanwhile: %lld ms\n",
        static_cast<long long>(namedAfter), static_cast<long long>(recentStretch));
    std::printf("1,000 names through the cache: %lld ms; looked up afresh: %lld ms\n", static_cast<long long>(cached),
        static_cast<long long>(fresh));
    std::printf("%d contacts added to %d: all in the rows after %lld ms; longest GUI-thread stretch meanwhile: "
                "%lld ms\n",
        kAdded, bookSize, static_cast<long long>(addedIn), static_cast<long long>(addedStretch));
    signOut();
    return 0;
}
