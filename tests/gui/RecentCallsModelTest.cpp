/*
 * Checks the list of recent calls against the core's history: entries written through the history
 * manager must turn up as rows with the right name, type, order and unread count, also after a new
 * sign-in, a contact change or a clearing. Updates arrive through the event loop, so the tests add
 * entries and then run events until the expected rows are there. Where something must not happen,
 * they run events for a fixed time instead, with a condition that is never true. The icon test
 * needs none of this and stands apart.
 */
#include "RecentCallsModel.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CLContactDisplayInfo.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "PhoneNumberResolver.h"

#include "SignedInCore.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>

#include <QImage>

#include <gtest/gtest.h>

namespace {

// The members are declared in the order they depend on each other, so the core, on which the rest
// is built, is also destroyed last.
class RecentCallsModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The profile is read only here, after the constructors have run, so a derived fixture can
        // still choose another one.
        m_core.reset(new SignedInCore(m_opCo));
        m_addressBook.reset(new AddressBookController(m_core->communicator()));
        m_calls.reset(new CallsController(m_core->communicator(), m_addressBook->addressBookModel()));
        model()->setPhoneNumberResolver(m_addressBook->phoneNumberResolver());
        // Fatal mode aborts the run when the model breaks the rules of Qt's item models. The
        // tester and the resolver are in place before the sign-in, so the rows loaded by it are
        // covered as well.
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        ASSERT_TRUE(m_core->signIn());
    }

    void TearDown() override
    {
        // The tester goes first because it watches a model taken from the calls controller; the
        // rest follows in reverse order of creation.
        m_tester.reset();
        m_calls.reset();
        m_addressBook.reset();
        m_core.reset();
    }

    RecentCallsModel *model() { return m_calls->recentCallsModel(); }
    HistoryManager *history() { return m_core->communicator()->GetHistoryManager(); }

    // A history entry as a call back-end writes it.
    bool addEntry(
        const char16_t *number, const char16_t *name, bool incoming, int duration, int type = 1, int64_t startMs = 0)
    {
        // The default type 1 is a call, while the test below passes 2 for a message. A start time
        // of 0 means that the entry keeps the time its constructor gave it.
        auto *entry = new HistoryEntry(CLString(number), CLString(name), type, incoming);
        entry->SetDuration(duration);
        if (startMs)
            entry->SetEntryTime(CLDateTime(startMs));
        CLInteger id;
        return history()->AddEntry(entry, id);
    }

    // The display texts from the top row down; the tests expect the latest call first.
    QStringList names()
    {
        QStringList rows;
        for (int row = 0; row < model()->rowCount(); ++row)
            rows << model()->index(row, 0).data().toString();
        return rows;
    }

    const char *m_opCo = "DI-DI";
    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_addressBook;
    std::unique_ptr<CallsController> m_calls;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// A profile that shows the names signalled with calls.
class RecentCallsNamesTest : public RecentCallsModelTest
{
protected:
    // Set in the body because an initializer list cannot name a member of the base class; SetUp
    // runs later and picks it up.
    RecentCallsNamesTest() { m_opCo = "KS-UK"; }
};

} // namespace

TEST(RecentCallsIconsTest, IconByCallTypeAndReadState)
{
    // Resources linked in from a static library are not registered by themselves, and the ":/"
    // paths below would then not open.
    Q_INIT_RESOURCE(lumadesk);
    // A missed call has one icon while new and another once read. The unknown type 0 gives an
    // empty path, which is why the image check below leaves that row out.
    struct Case
    {
        int type;
        bool read;
        const char *path;
    } cases[] = {
        {RecentCallsModel::CallMade, false, ":/images/v2/History/call_made@2x.png"},
        {RecentCallsModel::CallMissed, false, ":/images/v2/History/call_missed_new@2x.png"},
        {RecentCallsModel::CallMissed, true, ":/images/v2/History/call_missed@2x.png"},
        {RecentCallsModel::CallReceived, true, ":/images/v2/History/call_received@2x.png"},
        {0, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RecentCallsModel::iconPath(c.type, c.read), QString::fromLatin1(c.path));
        if (*c.path) {
            EXPECT_FALSE(QImage(QString::fromLatin1(c.path)).isNull()) << "not in the resource tree";
        }
    }
}

TEST_F(RecentCallsModelTest, NewCallsAreNamedAndCountedAndMarkingReadReachesTheHistory)
{
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Rita"), QString(), {"5551234"}).isValid());
    // The book counts two rows once Rita is in it. Waiting for that makes her known before the
    // first call needs a name.
    ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() == 2; }));
    QSignalSpy unread(model(), &RecentCallsModel::unreadMissedCallsChanged);
    // Direction and duration decide the type: an outgoing call is made, an incoming one of 0
    // seconds is missed, and incoming ones of 10 or 20 seconds are received.
    ASSERT_TRUE(addEntry(u"5551234", u"", false, 30));
    ASSERT_TRUE(addEntry(u"+390611", u"Carla", true, 0));
    ASSERT_TRUE(addEntry(u"", u"", true, 10));
    ASSERT_TRUE(addEntry(u"+390612", u"Dino", true, 20));
    ASSERT_TRUE(addEntry(u"5550000", u"", true, 0, 2)) << "a message";
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 4; }));
    // Runs the full 200 ms, to give a row wrongly added for the message time to appear.
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(model()->rowCount(), 4) << "messages add no row";
    // The profile with OpCo index 3 does not show signalled names for received calls.
    EXPECT_EQ(names(), QStringList({"+390612", "Private number", "+390611", "Rita"}));
    // The entry added last is row 0 and Rita's, added first, is row 3.
    EXPECT_EQ(model()->index(0, 0).data(RecentCallsModel::CallTypeRole).toInt(), RecentCallsModel::CallReceived);
    EXPECT_EQ(model()->index(2, 0).data(RecentCallsModel::CallTypeRole).toInt(), RecentCallsModel::CallMissed);
    EXPECT_EQ(model()->index(3, 0).data(RecentCallsModel::CallTypeRole).toInt(), RecentCallsModel::CallMade);
    EXPECT_EQ(model()->index(3, 0).data(RecentCallsModel::DurationRole).toUInt(), 30u);
    // A named row shows the number on a second line; a row without a name shows the number alone.
    EXPECT_EQ(model()->index(3, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Rita\n5551234"));
    EXPECT_EQ(model()->index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("+390611"));
    EXPECT_TRUE(model()->index(3, 0).data(AbstractContactsModel::ContactRole).isValid());
    EXPECT_FALSE(model()->flags(model()->index(1, 0)) & Qt::ItemIsDragEnabled) << "a private number";
    EXPECT_TRUE(model()->flags(model()->index(2, 0)) & Qt::ItemIsDragEnabled);
    // Only the call from +390611 counts: the message also came in with duration 0 but is no missed
    // call.
    EXPECT_EQ(model()->unreadMissedCalls(), 1u);
    ASSERT_FALSE(unread.isEmpty());
    EXPECT_EQ(unread.last().at(0).toUInt(), 1u);

    model()->resetUnreadMissedCalls();
    EXPECT_EQ(model()->unreadMissedCalls(), 0u);
    EXPECT_EQ(unread.last().at(0).toUInt(), 0u);

    // The next sign-in loads the same rows, now read.
    ASSERT_TRUE(m_core->signOut());
    ASSERT_TRUE(m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 4; }));
    EXPECT_EQ(model()->unreadMissedCalls(), 0u);
    // The row count only shows that the rows are back; their names may follow later, so they are
    // waited for separately. On a timeout the names found are printed.
    ASSERT_TRUE(RunEventsUntil([&] {
        return names() == QStringList({"+390612", "Private number", "+390611", "Rita"});
    })) << names().join(QLatin1Char('|')).toStdString();

    model()->clearHistory();
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 0; }));
}

TEST_F(RecentCallsModelTest, ContactChangesRenameTheRowsAtTheNextSynchronisation)
{
    ASSERT_TRUE(addEntry(u"777", u"", false, 5));
    ASSERT_TRUE(addEntry(u"777", u"", true, 0));
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 2; }));
    EXPECT_EQ(names(), QStringList({"777", "777"}));

    // One look-up names both rows of the number.
    const CLContactId tom = m_core->saveContact(QStringLiteral("Tom"), QString(), {"777"});
    ASSERT_TRUE(tom.isValid());
    // Saving the contact does not rename the rows at once, so the wait is long enough for a
    // synchronisation to come round.
    ASSERT_TRUE(RunEventsUntil([&] { return names() == QStringList({"Tom", "Tom"}); }, 10000));

    // A deleted contact's rows lose the name after the next synchronisation.
    ASSERT_TRUE(m_core->contacts().removeContact(tom).isSuccess());
    ASSERT_TRUE(RunEventsUntil([&] { return names() == QStringList({"777", "777"}); }, 10000));
    // The link to the contact must go together with the name.
    EXPECT_FALSE(model()->index(0, 0).data(AbstractContactsModel::ContactRole).isValid());
}

TEST_F(RecentCallsNamesTest, StoredNamesNameCallsOfEveryDirectionAfterASignInToo)
{
    ASSERT_TRUE(addEntry(u"+351215550142", u"Rita Sousa", false, 30));
    ASSERT_TRUE(addEntry(u"+351215550143", u"Carla Reis", true, 0));
    ASSERT_TRUE(addEntry(u"+351215550144", u"Dino Lopes", true, 20));
    ASSERT_TRUE(addEntry(u"+351215550145", u"", false, 10));
    // Made, missed and received calls all show their stored name; the entry with an empty name
    // falls back to its number.
    const QStringList expected({"+351215550145", "Dino Lopes", "Carla Reis", "Rita Sousa"});
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 4; }));
    EXPECT_EQ(names(), expected);

    ASSERT_TRUE(m_core->signOut());
    ASSERT_TRUE(m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 4; }));
    // The synchronisation looks every row up afresh.
    RunEventsUntil([] { return false; }, RecentCallsModel::SyncIntervalMs + 500);
    // No contact has these numbers, so after the synchronisation the names can only come from the
    // entries themselves.
    EXPECT_EQ(names(), expected);
}

// A call placed from a history row goes with the row's name (as the calls
// list hands it over): its own entry keeps that name, also after a sign-in,
// when no earlier look-up remembers it.
TEST_F(RecentCallsNamesTest, ACallPlacedFromAHistoryRowKeepsTheRowsName)
{
    ASSERT_TRUE(addEntry(u"300", u"sipp caller", true, 20));
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 1; }));
    // This contact is built in memory and never saved, so the address book cannot supply the name
    // later.
    CLContact named;
    CLContactDisplayInfo info = named.detail<CLContactDisplayInfo>();
    info.setValue(DISPLAY_NAME, QStringLiteral("sipp caller"));
    named.saveDetail(&info);
    CLContactPhoneNumber phone;
    phone.setNumber(QStringLiteral("300"));
    named.saveDetail(&phone);
    CallsModel *calls = m_calls->callsModel();
    const QModelIndex placed = calls->makeCall(phone, named);
    ASSERT_TRUE(placed.isValid());
    // The call is ended only once it is connected; the second row in the list then stands for its
    // history entry.
    ASSERT_TRUE(RunEventsUntil([&] { return calls->callState(placed) == CallsModel::CALL_STATE_CONNECTED; }));
    ASSERT_TRUE(calls->terminate(placed));
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 2; }));

    // Reads the history instead of the model, to show that the name was stored with the call and
    // not merely found for display.
    CLList<CLInteger> ids;
    ASSERT_TRUE(history()->FindEntries(ids));
    int outgoing = 0;
    for (const CLInteger *id : ids) {
        HistoryEntry entry(CLString(), CLString(), 0, false);
        ASSERT_TRUE(history()->CopyEntry(*id, entry));
        // The entry added at the start is incoming and has the same name, so checking it would
        // prove nothing about the placed call.
        if (entry.IsIncoming())
            continue;
        ++outgoing;
        EXPECT_EQ(entry.GetFromName().toQString(), QStringLiteral("sipp caller"));
    }
    // Without this count the loop could pass without having checked an outgoing entry.
    EXPECT_EQ(outgoing, 1);

    ASSERT_TRUE(m_core->signOut());
    ASSERT_TRUE(m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 2; }));
    RunEventsUntil([] { return false; }, RecentCallsModel::SyncIntervalMs + 500);
    EXPECT_EQ(names(), QStringList({"sipp caller", "sipp caller"}));
}

TEST_F(RecentCallsModelTest, RowsFollowTheTimeShownWhateverOrderTheCallsEnded)
{
    // A call started at 01:08:40 that ended after one started at 01:08:46 is stored after it.
    const int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    // The calls are added with starts at +6 s, 0 and +3 s. Latest start first gives 301, 302, 300,
    // which is neither the order of adding nor its reverse, so sorting by storage order would
    // fail.
    ASSERT_TRUE(addEntry(u"301", u"", false, 5, 1, start + 6000));
    ASSERT_TRUE(addEntry(u"300", u"", false, 60, 1, start));
    ASSERT_TRUE(addEntry(u"302", u"", false, 5, 1, start + 3000));
    const QStringList expected({"301", "302", "300"});
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 3; }));
    EXPECT_EQ(names(), expected);

    // After a sign-in the rows are loaded from the history rather than added call by call, and
    // must come out in the same order.
    ASSERT_TRUE(m_core->signOut());
    ASSERT_TRUE(m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 3; }));
    EXPECT_EQ(names(), expected);
}

TEST_F(RecentCallsModelTest, ACallEndingWhileTheHistoryIsClearedIsListedOnce)
{
    ASSERT_TRUE(addEntry(u"400", u"", false, 5));
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == 1; }));
    // The reload after the clearing already reads the call stored after it; its own event comes later.
    model()->clearHistory();
    ASSERT_TRUE(addEntry(u"401", u"", false, 5));
    // Waiting for a count of one could succeed before the later event adds the call a second time;
    // a fixed 300 ms lets such a duplicate show.
    RunEventsUntil([] { return false; }, 300);
    EXPECT_EQ(names(), QStringList({"401"}));
}
