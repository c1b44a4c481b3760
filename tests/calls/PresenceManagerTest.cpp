// Busy lamps: the settings read at start, and the dialog-state reports of a sipp
// watcher turned into presence events, also while a subscription is dropped.

#include "PresenceManager.h"
#include "ConfigurationProperties.h"
#include "PresenceEvent.h"
#include "ServiceId.h"

#include "Communicator.h"
#include "ConfigurationValues.h"
#include "EventDispatcher.h"
#include "ServiceFactory.h"
#include "SipCoordinator.h"
#include "zorv.h"

#include "../config/ConfigurationFixture.h"
#include "../session/EventCollector.h"
#include "../zorv/EventServerScenario.h"
#include "LogCapture.h"
#include "PjprojectTsanSuppressions.h"
#include "SippPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The operator's presence settings, as texts by property id.
class Settings : public PlainService, public ConfigurationValues
{
public:
    // Registered under the configuration id; the presence manager's settings come from the values
    // map below.
    explicit Settings(ServiceManager *manager)
        : PlainService(kConfigurationServiceId, manager)
    { }
    // Returns 1 when the property is absent and 2 when its text is no integer, leaving *value
    // untouched both times; 0 means *value was written. A negative text passes: "-5" gives -5, so
    // any limit has to come from the reader.
    int GetIntValue(int id, int *value) override
    {
        auto found = values.find(id);
        if (found == values.end())
            return 1;
        bool ok = false;
        const int number = found->second.toInt(&ok);
        if (!ok)
            return 2;
        *value = number;
        return 0;
    }
    // Fails with 1 only for an absent property. An empty text that is present counts as found and
    // gives 0.
    int GetStringValue(int id, CLString &out) override
    {
        auto found = values.find(id);
        if (found == values.end())
            return 1;
        out = CLString(found->second);
        return 0;
    }
    // Tests assign the whole map at once, so a property left out of the new map is unset again,
    // whatever an earlier assignment held.
    std::map<int, QString> values;
};

// Gives the Communicator the real PresenceManager over the scripted Settings; every other id gets
// a PlainService, which keeps the rest of the core out of these tests.
class Factory : public ServiceFactory
{
public:
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        // The assignment inside the return keeps a second pointer to the service for the tests.
        // The factory never deletes it.
        if (id == kConfigurationServiceId)
            return settings = new Settings(manager);
        if (id == kPresenceServiceId)
            return new PresenceManager(manager);
        return new PlainService(id, manager);
    }
    // Null until the configuration service has been created. The tests use it unchecked, so they
    // rely on SetUp having got that far.
    Settings *settings = nullptr;
};

// Runs a Communicator with a real presence manager and collects each PresenceEvent it dispatches.
// No SIP layer is started here; PresenceManagerSipTest adds that.
class PresenceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        communicator.reset(new Communicator(&argc, argv, CLString(u"Lumadesk"), CLString(u"1.0"), &factory));
        ASSERT_TRUE(communicator->Initialize().isSuccess());
        presence = communicator->GetService<PresenceManager>(kPresenceServiceId);
        ASSERT_NE(presence, nullptr);
        communicator->GetEventDispatcher()->Subscribe(&events, PresenceEvent::Type);
    }
    void TearDown() override
    {
        // events is declared after communicator and therefore destroyed before it. Without this
        // call the dispatcher could be left with a dead listener. The check above covers a SetUp
        // that failed early, since gtest runs TearDown even then.
        if (communicator)
            communicator->GetEventDispatcher()->Unsubscribe(&events, PresenceEvent::Type);
    }

    // The states reported for a key, repeats and the unknown state left out.
    std::vector<int> statesOf(const CLString &key)
    {
        std::vector<int> states;
        // State 1 is skipped before the comparison with the last kept state, so it doesn't split a
        // run: 3, 1, 3, 4, 4, 2 gives {3, 4, 2}. A state that comes back after a different one is
        // kept again.
        for (const PresenceEvent &event : events.events()) {
            if (event.GetKey() != key || event.GetState() == 1)
                continue;
            if (states.empty() || states.back() != event.GetState())
                states.push_back(event.GetState());
        }
        return states;
    }

    // The Communicator is given the addresses of argc and argv. Declared ahead of it, they are
    // destroyed after it.
    int argc = 1;
    char arg0[9] = "lumadesk";
    char *argv[2] = {arg0, nullptr};
    Factory factory;
    std::unique_ptr<Communicator> communicator;
    PresenceManager *presence = nullptr;
    EventCollector<PresenceEvent> events;
};

// One manager is started and stopped once per row. The rows pin that the subscription is capped at
// 300 first and the poll then at the subscription: 900 and 600 give 300 and 300, 120 and 200 give
// 120 and 120, -5 and 60 give 0 and 0. For the number, whitespace goes before the pattern is
// applied: "021 234\t56" becomes "02123456", the group takes "2123456", and the result is
// "sip:+3512123456@pbx". A broken pattern leaves the text as typed, space included.
TEST_F(PresenceManagerTest, StartReadsDurationsWithinTheirCeilingAndTheNumberRule)
{
    struct Case
    {
        const char *name;
        std::map<int, QString> values;
        int subscription;
        int poll;
        const char16_t *text;
        const char16_t *uri;
    } cases[] = {
        {"nothing set", {}, 0, 0, u"21 234 5678", u"212345678"},
        {"within the ceiling",
            {{CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, "120"}, {CM_PROP_PRESENCE_POLL_DURATION, "60"}}, 120, 60, u"200",
            u"200"},
        {"poll no longer than the subscription",
            {{CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, "120"}, {CM_PROP_PRESENCE_POLL_DURATION, "200"}}, 120, 120,
            u"200", u"200"},
        {"both above the ceiling",
            {{CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, "900"}, {CM_PROP_PRESENCE_POLL_DURATION, "600"}}, 300, 300,
            u"200", u"200"},
        {"negative", {{CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, "-5"}, {CM_PROP_PRESENCE_POLL_DURATION, "60"}}, 0, 0,
            u"200", u"200"},
        {"poll without subscription", {{CM_PROP_PRESENCE_POLL_DURATION, "60"}}, 0, 0, u"200", u"200"},
        {"operator pattern",
            {{CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH, "^0(\\d+)$"},
                {CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT, "sip:+351\\1@pbx"}},
            0, 0, u"021 234\t56", u"sip:+3512123456@pbx"},
        {"pattern without substitution", {{CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH, "^0(\\d+)$"}}, 0, 0, u"0 21",
            u"021"},
        {"invalid pattern keeps the text",
            {{CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH, "(0"}, {CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT, "x"}}, 0,
            0, u"0 21", u"0 21"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to precede Start, which is where the manager picks the settings up; a later change
        // would not show in this row.
        factory.settings->values = c.values;
        ASSERT_TRUE(presence->Start().isSuccess());
        EXPECT_EQ(presence->GetSubscriptionDuration(), c.subscription);
        EXPECT_EQ(presence->GetPollDuration(), c.poll);
        EXPECT_EQ(presence->MakeSipUri(CLString(c.text)).toQString(), QString::fromUtf16(c.uri));
        EXPECT_TRUE(presence->Stop().isSuccess());
    }
}

TEST_F(PresenceManagerTest, EventCarriesStateAndKey)
{
    const PresenceEvent event(4, CLString(u"200"));
    // The cast selects the constructor that takes the base class, as a listener would use it;
    // without it the copy constructor would run and nothing would be tested.
    const PresenceEvent view(static_cast<const CommunicatorEvent &>(event));
    EXPECT_EQ(view.GetState(), 4);
    EXPECT_EQ(view.GetKey().toQString(), "200");
    // A base event with the right type but no content reads as state 1, the value statesOf leaves
    // out, and an empty key.
    const PresenceEvent empty(CommunicatorEvent(PresenceEvent::Type));
    EXPECT_EQ(empty.GetState(), 1);
    EXPECT_TRUE(empty.GetKey().isEmpty());
}

TEST_F(PresenceManagerTest, WithoutTheSipLayerNothingIsKeptOrPosted)
{
    ASSERT_TRUE(presence->Start().isSuccess());
    LogCapture log;
    presence->unsubscribe(CLString(u"never subscribed"));
    // The layer refuses: the record stays without subscription, for a later retry.
    presence->subscribe(CLString(u"200"), PresenceManager::ModeSubscribe);
    EXPECT_TRUE(events.events().empty());
    // The two log texts tell the cases apart: 200 has a record but no subscription behind it,
    // while 201 was never subscribed and has no record at all.
    presence->stopRefresh(CLString(u"200"));
    EXPECT_TRUE(log.mentions("Could not stop BLF refresh: '200'")) << log.lines().join('\n').toStdString();
    presence->stopRefresh(CLString(u"201"));
    EXPECT_TRUE(log.mentions("BLF subscription not found: '201'")) << log.lines().join('\n').toStdString();
}

// Stands between the SIP layer and the manager: keeps the user data of each
// report and can hold a report back while the test thread works.
class ReportProxy : public DialogInfo::DialogInfoCallback
{
public:
    void OnDialogInfo(int state, bool terminated, void *userData) override
    {
        {
            // The guard's block ends before the sleep below, so a waiting test thread can wake and
            // work while this report is still held.
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back(userData);
            arrived.notify_all();
        }
        if (holdMs.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
        // Forwarded on the calling thread after the hold, so the SIP layer's thread stays inside
        // this call for the whole time.
        inner->OnDialogInfo(state, terminated, userData);
    }
    // Counts all reports since the proxy was made, not new ones; to wait for the next one, pass
    // the earlier count plus one. False after ten seconds.
    bool waitForReports(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return seen.size() >= count; });
    }
    // The pointer is only a token to hand back to the manager. It may belong to a record that is
    // already gone, so it must not be read through.
    void *lastUserData()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen.empty() ? nullptr : seen.back();
    }

    // Not owned. Must be set before the proxy is installed, because OnDialogInfo calls it without
    // a check.
    DialogInfo::DialogInfoCallback *inner = nullptr;
    std::atomic<int> holdMs {0};
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<void *> seen;
};

class RegistrationWatch : public Connection::StateCallback
{
public:
    void OnConnectionState(int state, int, int) override
    {
        std::lock_guard<std::mutex> guard(lock);
        states.push_back(state);
        changed.notify_all();
    }
    bool waitConnected()
    {
        std::unique_lock<std::mutex> guard(lock);
        // Judges the first report only: a first state other than 0 fails at once, even if a 0
        // follows. On a timeout the && stops before states[0] is read from an empty vector.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return !states.empty(); }) && states[0] == 0;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> states;
};

const char kDialogType[] = "application/dialog-info+xml";

// Builds the body of one NOTIFY. An empty state gives a full document without any dialog element,
// which stands for an idle line. The tests raise version by one with each report of a
// subscription.
std::string dialogInfo(int version, const std::string &state)
{
    const std::string dialog
        = state.empty() ? "" : "<dialog id=\"d1\" direction=\"initiator\"><state>" + state + "</state></dialog>";
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\""
        + std::to_string(version) + "\" state=\"full\" entity=\"sip:200@127.0.0.1\">" + dialog + "</dialog-info>";
}

class PresenceManagerSipTest : public PresenceManagerTest
{
protected:
    void SetUp() override
    {
        PresenceManagerTest::SetUp();
        coordinator = SipCoordinator::Initialize(true, nullptr);
        ASSERT_NE(coordinator, nullptr);
        coordinator->SetConnectionStateCallback(&registration);
        // Set before Start reads it. The 120 is what the sipp script expects back as "Expires:
        // 120".
        factory.settings->values = {{CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, "120"}};
        ASSERT_TRUE(presence->Start().isSuccess());
        // Taken only after Start, when the manager's callback is in place; the proxy then takes
        // its position and passes everything on to it.
        proxy.inner = coordinator->GetDialogInfoCallback();
        ASSERT_NE(proxy.inner, nullptr);
        coordinator->SetDialogInfoCallback(&proxy);
    }
    void TearDown() override
    {
        // Must come before the base class part, as the manager's Stop still needs the
        // Communicator's services and the listener is removed there.
        shutDown();
        PresenceManagerTest::TearDown();
    }
    // Drops the subscriptions and the SIP layer, which un-registers.
    void shutDown()
    {
        // Tests call this themselves before they wait for sipp, and TearDown calls it again; the
        // null pointer turns the second call into nothing.
        if (!coordinator)
            return;
        // Stopped while the layer still exists, so that the subscriptions can be ended through it.
        // The callbacks are cleared next, ahead of deleting the layer.
        presence->Stop();
        coordinator->SetDialogInfoCallback(nullptr);
        coordinator->SetConnectionStateCallback(nullptr);
        EXPECT_TRUE(SipCoordinator::DeleteInstance());
        coordinator = nullptr;
    }
    void registerAt(const SippPeer &server)
    {
        const std::string uri = "alice@127.0.0.1:" + std::to_string(server.port());
        // Widens byte by byte, which is right only because the text is plain ASCII.
        const std::u16string sipUri(uri.begin(), uri.end());
        ASSERT_EQ(zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0,
                      nullptr, 0, nullptr, nullptr),
            ZORV_SUCCESS);
        ASSERT_TRUE(registration.waitConnected()) << server.diagnostics();
    }
    template <typename Condition> bool RunUntil(Condition done)
    {
        // 200 rounds of 50 ms make about ten seconds. The condition is tested before the first
        // sleep, so one that already holds costs no time.
        for (int i = 0; i < 200; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool waitForStates(const CLString &key, const std::vector<int> &expected)
    {
        // Compares the whole history, not the latest state. The list only grows, so one surplus or
        // missing state makes the wait run out.
        return RunUntil([&] { return statesOf(key) == expected; });
    }

    SipCoordinator *coordinator = nullptr;
    RegistrationWatch registration;
    ReportProxy proxy;
};

// The watched line rings, is answered and hangs up; a second subscribe of the
// live subscription sends nothing new; unsubscribing ends the dialog and the
// reports that still come for it reach nobody.
TEST_F(PresenceManagerSipTest, DialogStatesBecomePresenceEventsUntilUnsubscribed)
{
    // The script sends early, confirmed and an empty document, which arrive as states 3, 4 and 2.
    // The 600 ms pause keeps the line at confirmed long enough for the second subscribe to be
    // checked.
    const std::string flow = recvSubscribe(check("ruri", "SUBSCRIBE sip:200@") + check("expires", "Expires: 120"), true)
        + answerSubscribe(200, 120, true)
        + sendNotify(1, "dialog", "active;expires=120", kDialogType, dialogInfo(0, "early")) + recvResponse(200)
        + sendNotify(2, "dialog", "active;expires=120", kDialogType, dialogInfo(1, "confirmed")) + recvResponse(200)
        + "  <pause milliseconds=\"600\"/>\n"
        + sendNotify(3, "dialog", "active;expires=120", kDialogType, dialogInfo(2, "")) + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(4, "dialog", "terminated;reason=noresource", "", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "ruri,expires,unsub"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    // The spaces are deliberate: the request must go to sip:200@, while the events still carry the
    // key as it was given.
    const CLString key(u"2 0 0");
    presence->subscribe(key, PresenceManager::ModeSubscribe);
    ASSERT_TRUE(waitForStates(key, {3, 4})) << server.diagnostics();
    const size_t before = events.events().size();
    presence->subscribe(key, PresenceManager::ModeSubscribe);
    // Checked without waiting: the repeated subscribe posts exactly one event before it returns,
    // repeating the last known state.
    ASSERT_EQ(events.events().size(), before + 1);
    EXPECT_EQ(events.events().back().GetState(), 4);
    ASSERT_TRUE(waitForStates(key, {3, 4, 2})) << server.diagnostics();

    // Fetched while the record still exists, to replay a late report with it after the
    // unsubscribe.
    void *userData = proxy.lastUserData();
    presence->unsubscribe(key);
    // Counted after unsubscribe has returned, so an event posted by that call itself does not
    // disturb the comparison.
    const size_t posted = events.events().size();
    // A report that was on its way when the record went is dropped.
    proxy.inner->OnDialogInfo(ZORV_BLF_CONFIRMED, false, userData);
    EXPECT_EQ(events.events().size(), posted);
    shutDown();
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

// A report being handled on the stack's thread while one thread unsubscribes
// and another stops the service: the subscription ends once, and no record is
// written after it was freed.
TEST_F(PresenceManagerSipTest, UnsubscribeWhileAReportIsHandled)
{
    // The 400 ms pause leaves the test time to see the early state and switch the hold on before
    // the confirmed report is sent.
    const std::string flow = recvSubscribe(check("ruri", "SUBSCRIBE sip:200@"), true) + answerSubscribe(200, 120, true)
        + sendNotify(1, "dialog", "active;expires=120", kDialogType, dialogInfo(0, "early")) + recvResponse(200)
        + "  <pause milliseconds=\"400\"/>\n"
        + sendNotify(2, "dialog", "active;expires=120", kDialogType, dialogInfo(1, "confirmed")) + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(3, "dialog", "terminated;reason=noresource", "", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "ruri,unsub"));
    ASSERT_TRUE(server.startServer(2, 40)) << server.diagnostics();
    registerAt(server);

    const CLString key(u"200");
    presence->subscribe(key, PresenceManager::ModeSubscribe);
    ASSERT_TRUE(waitForStates(key, {3})) << server.diagnostics();
    const size_t reports = proxy.seen.size();
    // Shorter than the layer's wait for a busy dialog (about 100 ms), so the
    // subscription can still be deleted once the report is through.
    proxy.holdMs = 50;
    // The proxy notes a report before it sleeps, so this wakes while the report has still to reach
    // the manager.
    ASSERT_TRUE(proxy.waitForReports(reports + 1)) << server.diagnostics();
    // The confirmed report is now being handled on the stack's thread.
    std::thread stopper([this] { presence->Stop(); });
    presence->unsubscribe(key);
    // Both ways of ending the subscription must be over before events are counted. Which of the
    // two gets there first is left open.
    stopper.join();
    proxy.holdMs = 0;
    const size_t posted = events.events().size();
    proxy.inner->OnDialogInfo(ZORV_BLF_CONFIRMED, false, proxy.lastUserData());
    EXPECT_EQ(events.events().size(), posted);
    shutDown();
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

// Every slot of the layer holds a refused subscription: the next subscribe
// gives up the slot the layer names, taking it from the record that held it.
TEST_F(PresenceManagerSipTest, FullTableGivesUpTheSlotTheLayerNames)
{
    SippPeer server(
        eventServerScenario(recvSubscribe(check("event", "Event: dialog")) + answerSubscribe(404, 0, true), "event"));
    // The sum covers one subscribe for each slot, the extra one for 299 and the registration.
    ASSERT_TRUE(server.startServer(ZORV_BLF_MAX_SLOTS + 2, 60));
    registerAt(server);

    // Pads to two digits: 0 gives "200" and 7 gives "207". The keys stay clear of 299 as long as i
    // is below 99.
    auto keyOf = [](int i) { return CLString(QStringLiteral("2%1").arg(i, 2, 10, QLatin1Char('0'))); };
    for (int i = 0; i < ZORV_BLF_MAX_SLOTS; ++i)
        presence->subscribe(keyOf(i), PresenceManager::ModeSubscribe);
    // Each refusal reports "not found".
    ASSERT_TRUE(RunUntil([&] {
        int refused = 0;
        // Each comparison adds 1 only if the key's history is exactly {0}, so the total reaches
        // the slot count once every subscribe has been refused.
        for (int i = 0; i < ZORV_BLF_MAX_SLOTS; ++i)
            refused += statesOf(keyOf(i)) == std::vector<int> {0};
        return refused == ZORV_BLF_MAX_SLOTS;
    })) << server.diagnostics();

    // Opened once the table is full, so the messages checked below come from the subscribe for 299
    // and not from the filling.
    LogCapture log(LoggerInterface::LEVEL_DEBUG);
    presence->subscribe(CLString(u"299"), PresenceManager::ModeSubscribe);
    EXPECT_TRUE(log.mentions("Deleting BLF subscription '0'...")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.mentions("Could not subscribe BLF")) << log.lines().join('\n').toStdString();
    // The refusal for 299 shows that its request really went out through the slot that was given
    // up.
    ASSERT_TRUE(RunUntil([&] { return statesOf(CLString(u"299")) == std::vector<int> {0}; })) << server.diagnostics();
    shutDown();
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

} // namespace
