// The GUI models over the program's own services, as the user meets them after
// signing in with the test account (local address book on):
// - the address-book model loading 10,000 contacts: time from the start of the
//   sign-in to the first rows shown and to the rows fully sorted, and the
//   model's own stats line (take, prepare, sort, insert);
// - the recent-calls model over 1,000 history entries (200 numbers, half of
//   them a contact's): loading, then naming every row, beside the same names
//   looked up afresh for every row instead of through the resolver's cache;
// - the longest stretch the GUI thread was busy meanwhile, measured as the
//   longest gap between the ticks of a 1 ms timer (goal: 16 ms), apart for the
//   core's start sequence and for the models' work after it.
//
// Run from a release tree: build/release/bench/gui_models_bench

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "BenchHome.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "CallsController.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactOperations.h"
#include "EventDispatcher.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "PhoneNumberResolver.h"
#include "QtCommunicatorEventListener.h"
#include "RecentCallsModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kContacts = 10000;
constexpr int kHistoryEntries = 1000;
constexpr int kHistoryNumbers = 200;

// The longest gap between two ticks of a 1 ms timer on the GUI thread.
class StretchMeter
{
public:
    StretchMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

QString number(int i)
{
    return QStringLiteral("06%1").arg(i, 7, 10, QLatin1Char('0'));
}

} // namespace

int main(int argc, char **argv)
{
    BenchHome home;
    QApplication application(argc, argv);

    char program[] = "lumadesk";
    char configOption[] = "-config";
    char configPath[] = LUMADESK_OPERATORS_FILE;
    char opCoOption[] = "-opCo";
    char opCo[] = "DI-DI";
    char *arguments[] = {program, configOption, configPath, opCoOption, opCo, nullptr};
    int count = 5;
    Communicator communicator(&count, arguments, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"));
    QtCommunicatorEventListener bridge(communicator.GetEventDispatcher());
    communicator.GetEventDispatcher()->SetPostHandler(&bridge);
    if (!communicator.Initialize().isSuccess())
        return 1;
    communicator.GetConfigurationManager()->SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);
    auto signIn = [&] {
        return communicator.StartRegistration(CLString(u"plink"), CLString(u"secret"))
            && serveUntil([&] { return communicator.GetState().state == Communicator::COMMUNICATOR_STARTED; });
    };
    auto signOut = [&] {
        return communicator.StopRegistration()
            && serveUntil([&] { return communicator.GetState().state == Communicator::COMMUNICATOR_STOPPED; });
    };

    // The data: 10,000 contacts, 1,000 calls.
    if (!signIn())
        return 2;
    QList<CLContact> book;
    for (int i = 0; i < kContacts; ++i) {
        CLContact contact;
        CLContactName name;
        name.setValue(NAME_FIRST, QStringLiteral("First%1").arg(i));
        name.setValue(NAME_LAST, QString(QChar('A' + i % 26)) + QStringLiteral("last%1").arg(i));
        contact.saveDetail(&name);
        CLContactPhoneNumber phone;
        phone.setNumber(number(i));
        contact.saveDetail(&phone);
        book << contact;
    }
    if (!communicator.GetContactOperations()->saveContacts(book, nullptr))
        return 3;
    HistoryManager *history = communicator.GetHistoryManager();
    for (int i = 0; i < kHistoryEntries; ++i) {
        // Even numbers belong to contacts, odd ones to nobody.
        const int which = i % kHistoryNumbers;
        const QString called = which % 2 ? QStringLiteral("+39071%1").arg(which) : number(which);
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
    serveUntil([&] { return model->rowCount() >= kContacts + 26; });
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
    signOut();
    return 0;
}
