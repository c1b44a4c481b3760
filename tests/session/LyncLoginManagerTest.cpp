/*
 * Drives the login manager against a plug-in library that the tests control, and checks both
 * sides: the events and contacts the manager passes on, and the wrappers, listeners and lists that
 * exist at the plug-in. The fixture brings up the core, subscribes two collectors and adds three
 * contacts, and its TearDown verifies that everything was given back. Start creates the wrapper
 * and Stop ends it, so calls outside that span reach nothing. Tests wait for a number of events
 * before reading them. The tests without the fixture build a core on a temporary folder of their
 * own.
 */
#include "LyncLoginManager.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "LyncCallEvent.h"
#include "LyncPluginInterface.h"
#include "LyncStateEvent.h"

#include "EventCollector.h"
#include "FakeLyncPluginControl.h"
#include "LogCapture.h"
#include "LyncServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LyncLoginManagerTest : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, which
    // therefore has to cope with a half-built core.
    void SetUp() override
    {
        ASSERT_TRUE(plugin.isLoaded()) << "the stand-in plug-in is built in " << plugin.folder().toStdString();
        ASSERT_TRUE(core.Initialize().isSuccess());
        ASSERT_NE(core.lync(), nullptr);
        // Subscribes before any test calls Start, so the first event of a sign-in is not missed.
        core.communicator->GetEventDispatcher()->Subscribe(&states, LyncStateEvent::Type);
        core.communicator->GetEventDispatcher()->Subscribe(&calls, LyncCallEvent::Type);
        // The last argument is the photo's length in bytes, 4 here. The three contacts cover one
        // with a photo, one without, and one that also has no number.
        plugin.addContact(1, u"Ana Lima", u"+351210000001", "\x89PNG", 4);
        plugin.addContact(2, u"Bruno Costa", u"+351210000002", nullptr, 0);
        plugin.addContact(3, u"No Number", nullptr, nullptr, 0);
    }

    void TearDown() override
    {
        // The communicator is null when SetUp stopped before the core was initialised, and then
        // nothing was subscribed.
        if (!core.communicator)
            return;
        // Unsubscribes before Stop, because stopping a ready client posts one more state event,
        // which should not reach a collector that is about to go away.
        core.communicator->GetEventDispatcher()->Unsubscribe(&states, LyncStateEvent::Type);
        core.communicator->GetEventDispatcher()->Unsubscribe(&calls, LyncCallEvent::Type);
        if (core.lync())
            core.lync()->Stop();
        // These counts mean something only after Stop, since a running service rightly holds a
        // wrapper.
        EXPECT_EQ(plugin.wrappers(), 0) << "every wrapper ended with its service";
        EXPECT_EQ(plugin.outstanding(), 0) << "every list the plug-in handed out went back";
    }

    // Dereferences without a check, relying on SetUp having asserted that the service exists.
    LyncLoginManager &lync() { return *core.lync(); }

    // Members are destroyed in reverse order, so both collectors go before the core whose
    // dispatcher was given their addresses. That is why TearDown must unsubscribe them and not
    // leave it to the destructors.
    FakeLyncPluginControl plugin;
    LyncServiceFixture core {FakeLyncPluginControl::folder()};
    EventCollector<LyncStateEvent> states;
    EventCollector<LyncCallEvent> calls;
};

// Keeps the order of the contacts, so comparing the result also checks the order in which they
// were found.
QStringList names(const QList<LyncContact> &contacts)
{
    QStringList list;
    for (const LyncContact &contact : contacts)
        list.append(contact.getDisplayName());
    return list;
}

} // namespace

// Without a plug-in there is nothing to sign into, which ends no sign-in: Setup
// and Start succeed, the client is never ready, and the contact operations
// and the busy flag reach nothing.
TEST(LyncLoginManagerWithoutPluginTest, SetsUpStartsAndAnswersEmptyWithoutAPlugin)
{
    struct Case
    {
        const char *name;
        QByteArray fileContent; // empty: no file
    };
    const Case cases[] = {
        {"no plug-in", QByteArray()},
        {"a file that is no library", QByteArray("not a shared library")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // An empty content creates no file at all, so the first row tests a missing library and
        // the second one a file that cannot be loaded.
        if (!c.fileContent.isEmpty()) {
            // The file closes at the end of this block, which puts its content on disk before the
            // core looks for the library. The name has to match the one the manager loads, or this
            // row would just repeat the first.
            QFile file(folder.filePath(QStringLiteral("libLyncPluginWrapper.so")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.fileContent);
        }
        // Must exist before the core, because the message is logged while the core initialises.
        LogCapture log;
        LyncServiceFixture core(folder.path());
        ASSERT_TRUE(core.Initialize().isSuccess());
        LyncLoginManager *lync = core.lync();
        ASSERT_NE(lync, nullptr);
        EXPECT_FALSE(lync->IsLyncAvailable());
        EXPECT_TRUE(log.mentions(QStringLiteral("Lync integration not available")));
        EXPECT_TRUE(lync->Start().isSuccess());
        EXPECT_FALSE(lync->IsLyncReady());
        EXPECT_TRUE(lync->LoadContacts().isEmpty());
        EXPECT_TRUE(lync->SearchContacts(QStringLiteral("Ana"), false).isEmpty());
        EXPECT_TRUE(lync->SearchContacts(QStringLiteral("+351210000001"), true).isEmpty());
        EXPECT_TRUE(lync->GetContact(1).getPhoneNumber().isEmpty());
        lync->SetBusy(true);
        EXPECT_TRUE(lync->Stop().isSuccess());
    }
}

// A plug-in that other users can change, through its file or its folder, is
// not loaded, and the log says why.
TEST(LyncLoginManagerWithoutPluginTest, APluginOthersCanWriteIsNotLoaded)
{
    struct Case
    {
        const char *name;
        QFile::Permissions file;
        QFile::Permissions folder;
        bool loaded;
    };
    // The owner keeps the execute right because a folder cannot be entered without it.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions all = owner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // The first row is the control: it proves that a copied library does load, so the refusals in
    // the other two come from the permissions. Each of those opens exactly one of the two, the
    // file or its folder.
    const Case cases[] = {
        {"the user's own", owner, owner, true},
        {"a file open to all", all, owner, false},
        {"a folder open to all", owner, all, false},
    };
    const QString original = QDir(FakeLyncPluginControl::folder()).filePath(QStringLiteral("libLyncPluginWrapper.so"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString copy = folder.filePath(QStringLiteral("libLyncPluginWrapper.so"));
        // Copies the real library, since an unusable file would be refused whatever its
        // permissions were.
        ASSERT_TRUE(QFile::copy(original, copy));
        ASSERT_TRUE(QFile::setPermissions(copy, c.file));
        // Set last, once the copy is in place, and put back to the owner alone before the
        // temporary folder is removed.
        ASSERT_TRUE(QFile::setPermissions(folder.path(), c.folder));
        LogCapture log;
        LyncServiceFixture core(folder.path());
        ASSERT_TRUE(core.Initialize().isSuccess());
        ASSERT_NE(core.lync(), nullptr);
        EXPECT_EQ(core.lync()->IsLyncAvailable(), c.loaded);
        EXPECT_EQ(log.mentions(QStringLiteral("can be changed by other users")), !c.loaded);
        QFile::setPermissions(folder.path(), owner);
    }
}

TEST_F(LyncLoginManagerTest, ReadinessAndFatalErrorsBecomeStateEvents)
{
    EXPECT_TRUE(lync().IsLyncAvailable());
    ASSERT_TRUE(lync().Start().isSuccess());
    EXPECT_EQ(plugin.wrappers(), 1);
    EXPECT_FALSE(lync().IsLyncReady()) << "not ready until the plug-in says so";

    // setReady returns true when a listener took the call, so this also proves that Start
    // registered one.
    ASSERT_TRUE(plugin.setReady(true));
    EXPECT_TRUE(lync().IsLyncReady());
    // A fatal error tells the GUI, but leaves the last readiness as it was.
    ASSERT_TRUE(plugin.fatalError());
    EXPECT_TRUE(lync().IsLyncReady());
    ASSERT_TRUE(plugin.setReady(false));
    EXPECT_FALSE(lync().IsLyncReady());

    ASSERT_TRUE(states.waitFor(3));
    const std::vector<LyncStateEvent> events = states.events();
    ASSERT_EQ(events.size(), 3u);
    // The columns are IsReady and HasFailed. The event of the fatal error reports not ready,
    // although IsLyncReady still answered true at that moment, so a receiver must look at
    // HasFailed to tell the two apart.
    const bool expected[][2] = {{true, false}, {false, true}, {false, false}};
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].IsReady(), expected[i][0]);
        EXPECT_EQ(events[i].HasFailed(), expected[i][1]);
    }

    // A sign-out ends the wrapper; the next sign-in starts not ready.
    ASSERT_TRUE(plugin.setReady(true));
    // The client is ready at this point, so the next Start would show a leftover readiness if Stop
    // did not clear it.
    EXPECT_TRUE(lync().Stop().isSuccess());
    EXPECT_EQ(plugin.wrappers(), 0);
    EXPECT_FALSE(plugin.setReady(true)) << "no listener is left with the plug-in";
    ASSERT_TRUE(lync().Start().isSuccess());
    EXPECT_FALSE(lync().IsLyncReady());
}

// Signing out of a ready client tells the windows it is no longer ready;
// a client that was not ready posts nothing.
TEST_F(LyncLoginManagerTest, StopPostsTheNotReadyStateOfAReadyClient)
{
    // This first round never becomes ready. If its Stop posted an event, that one would come first
    // in the list and break both the count and the check of events[0].
    ASSERT_TRUE(lync().Start().isSuccess());
    EXPECT_TRUE(lync().Stop().isSuccess());
    ASSERT_TRUE(lync().Start().isSuccess());
    ASSERT_TRUE(plugin.setReady(true));
    ASSERT_TRUE(states.waitFor(1));
    EXPECT_TRUE(lync().Stop().isSuccess());
    ASSERT_TRUE(states.waitFor(2));
    const std::vector<LyncStateEvent> events = states.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].IsReady());
    EXPECT_FALSE(events[1].IsReady());
    EXPECT_FALSE(events[1].HasFailed());
}

TEST_F(LyncLoginManagerTest, PluginLogLinesKeepTheirLevel)
{
    ASSERT_TRUE(lync().Start().isSuccess());
    LogCapture log(8 | 16);
    // Levels 1 to 4 each have a name of their own, while values outside that range, here 7 and 0,
    // are written as TRACE.
    const struct
    {
        int level;
        const char *written;
    } cases[] = {{1, "ERROR"}, {2, "WARNING"}, {3, "INFO"}, {4, "DEBUG"}, {7, "TRACE"}, {0, "TRACE"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        // Clears the earlier rows, so a match can come only from this one; without it the last row
        // would find the TRACE line left by level 7.
        log.clear();
        ASSERT_TRUE(plugin.log(c.level, u"Plugin::Connect", u"client answered"));
        EXPECT_TRUE(log.contains(
            QStringLiteral("%1 | LyncManager | Plugin::Connect | client answered").arg(QLatin1String(c.written))))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(LyncLoginManagerTest, ContactsAreCopiedAndTheirListsGivenBack)
{
    ASSERT_TRUE(lync().Start().isSuccess());
    // The contacts must own their texts and photos: the plug-in's list has already gone back by
    // the time outstanding() is checked, while this copy stays in use.
    const QList<LyncContact> all = lync().LoadContacts();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].getId(), 1);
    EXPECT_EQ(all[0].getDisplayName(), QStringLiteral("Ana Lima"));
    EXPECT_EQ(all[0].getPhoneNumber(), QStringLiteral("+351210000001"));
    EXPECT_EQ(all[0].getPhoto(), QByteArray("\x89PNG"));
    EXPECT_EQ(all[0].getExtraText2(), QStringLiteral("extra"));
    EXPECT_TRUE(all[0].getExtraText1().isEmpty()) << "a null text is an empty one";
    EXPECT_TRUE(all[1].getPhoto().isEmpty());
    EXPECT_TRUE(all[2].getPhoneNumber().isEmpty());
    EXPECT_EQ(plugin.outstanding(), 0);

    EXPECT_EQ(lync().GetContact(2).getDisplayName(), QStringLiteral("Bruno Costa"));
    // An unknown id gives an empty contact and not an error, so callers have to look at the
    // fields.
    EXPECT_TRUE(lync().GetContact(99).getPhoneNumber().isEmpty());

    // A free search ignores case and matches part of a name or number, so "+35121" finds two
    // contacts. An exact search needs the whole number, so the same text finds none.
    const struct
    {
        QString text;
        bool exact;
        QStringList found;
    } searches[] = {
        {QStringLiteral("lima"), false, {QStringLiteral("Ana Lima")}},
        {QStringLiteral("+35121"), false, {QStringLiteral("Ana Lima"), QStringLiteral("Bruno Costa")}},
        {QStringLiteral("+351210000002"), true, {QStringLiteral("Bruno Costa")}},
        {QStringLiteral("+35121"), true, {}},
        {QStringLiteral("nobody"), false, {}},
    };
    for (const auto &search : searches) {
        SCOPED_TRACE(search.text.toStdString() + (search.exact ? " exact" : ""));
        EXPECT_EQ(names(lync().SearchContacts(search.text, search.exact)), search.found);
        // Checked for each search, because a list must go back even when nothing was found.
        EXPECT_EQ(plugin.outstanding(), 0);
    }
}

TEST_F(LyncLoginManagerTest, AnInterceptedCallIsPostedAndJoinsTheNextExactSearchOnce)
{
    ASSERT_TRUE(lync().Start().isSuccess());
    EXPECT_TRUE(plugin.hasInterceptor()) << "interception is on by default";
    // Leaves contact 2 pending with the manager, in addition to the event posted for the call.
    ASSERT_TRUE(plugin.startCall(2));
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.events().front().GetNumber().toQString(), QStringLiteral("+351210000002"));

    EXPECT_EQ(names(lync().SearchContacts(QStringLiteral("Bruno"), false)), QStringList {QStringLiteral("Bruno Costa")})
        << "a free search never includes it";
    // The number belongs to Ana alone. Bruno is added behind the real match because his
    // intercepted call is still pending, and this search uses it up.
    EXPECT_EQ(names(lync().SearchContacts(QStringLiteral("+351210000001"), true)),
        (QStringList {QStringLiteral("Ana Lima"), QStringLiteral("Bruno Costa")}));
    EXPECT_EQ(
        names(lync().SearchContacts(QStringLiteral("+351210000001"), true)), QStringList {QStringLiteral("Ana Lima")})
        << "one exact search takes it";
}

TEST_F(LyncLoginManagerTest, InterceptionSwitchedOffSetsNoInterceptor)
{
    // Switched off before Start, as the sign-in is where the interceptor would be set.
    core.configuration()->SetBoolValue(CM_PROP_S4B_CALL_INTERCEPTION, false, false);
    ASSERT_TRUE(lync().Start().isSuccess());
    EXPECT_FALSE(plugin.hasInterceptor());
    // False means the plug-in had no interceptor to tell about the call.
    EXPECT_FALSE(plugin.startCall(1));
    EXPECT_TRUE(lync().Stop().isSuccess());
    EXPECT_TRUE(calls.events().empty());
}

TEST_F(LyncLoginManagerTest, BusyReachesThePluginOnlyWhileItRuns)
{
    lync().SetBusy(true);
    EXPECT_EQ(plugin.busyCalls(), 0);
    ASSERT_TRUE(lync().Start().isSuccess());
    lync().SetBusy(true);
    EXPECT_EQ(plugin.busy(), 1);
    lync().SetBusy(false);
    EXPECT_EQ(plugin.busy(), 0);
    ASSERT_TRUE(lync().Stop().isSuccess());
    lync().SetBusy(true);
    // Of the five SetBusy calls in this test, only the two made between Start and Stop were
    // counted by the plug-in.
    EXPECT_EQ(plugin.busyCalls(), 2);
}

TEST_F(LyncLoginManagerTest, StopWithdrawsEveryListenerAndEmptiesTheContactOperations)
{
    // The callbacks are empty because the test asks only whether the plug-in holds a listener. The
    // object is local, so Stop has to withdraw it before the test returns and the pointer dangles.
    class NullListener : public orbluma::lp::LyncContactListener
    {
    public:
        void onContactListReset() override { }
        void onContactAdded(int) override { }
        void onContactUpdated(int) override { }
        void onContactDeleted(int) override { }
    } listener;
    lync().SetLyncContactListener(&listener);
    EXPECT_FALSE(plugin.hasContactListener()) << "nothing to hand it to before Start";
    ASSERT_TRUE(lync().Start().isSuccess());
    // Handed over again because the first attempt came before there was a wrapper to receive it.
    lync().SetLyncContactListener(&listener);
    EXPECT_TRUE(plugin.hasContactListener());
    // Creates a pending call for Ana that no exact search consumes, so only Stop can clear it.
    ASSERT_TRUE(plugin.startCall(1));

    ASSERT_TRUE(lync().Stop().isSuccess());
    EXPECT_FALSE(plugin.hasContactListener());
    EXPECT_FALSE(plugin.hasInterceptor());
    EXPECT_TRUE(lync().LoadContacts().isEmpty());
    EXPECT_TRUE(lync().GetContact(1).getPhoneNumber().isEmpty());
    ASSERT_TRUE(lync().Start().isSuccess());
    // Had Stop kept the pending call, Ana Lima would follow Bruno Costa in this result.
    EXPECT_EQ(names(lync().SearchContacts(QStringLiteral("+351210000002"), true)),
        QStringList {QStringLiteral("Bruno Costa")})
        << "a call of an earlier sign-in is not offered to the next";
}

TEST_F(LyncLoginManagerTest, APluginThatCannotStartLeavesTheServiceNotReady)
{
    // Must be set before Start, which is when the plug-in gets to refuse.
    plugin.refuseStart(true);
    // Start reports success even though no wrapper results, so its return value says nothing about
    // the plug-in, and callers must ask IsLyncReady.
    EXPECT_TRUE(lync().Start().isSuccess());
    EXPECT_EQ(plugin.wrappers(), 0);
    EXPECT_FALSE(lync().IsLyncReady());
    EXPECT_TRUE(lync().LoadContacts().isEmpty());
}
