// Busy-lamp subscriptions to the "dialog" package against sipp on 127.0.0.1.

#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"
#include "SippPeer.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

namespace {

// Runs busy-lamp subscriptions against a scripted sipp server and compares the reported lamp
// states with what the script sent. A server test joins the messages into one flow, starts sipp,
// registers at it, subscribes and waits for reports in EventRecorder. The XML helpers build the
// NOTIFY bodies of those flows. The first test talks to no sipp peer and checks arguments, slot
// numbers and calls after disconnect. Server tests end with disconnect, then the wait for
// teardown, then the wait for sipp's result.
const char kDialogType[] = "application/dialog-info+xml";

// Each document claims full state, so empty dialogs mean that the line has no dialog at all.
// Callers raise version by one per NOTIFY, starting at 0.
std::string dialogInfo(int version, const std::string &dialogs)
{
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\""
        + std::to_string(version) + "\" state=\"full\" entity=\"sip:200@127.0.0.1\">" + dialogs + "</dialog-info>";
}

// The state goes in unchanged, so a test can send odd case ("Confirmed") or a word that must be
// refused ("busy").
std::string dialogWith(const std::string &state)
{
    return "<dialog id=\"d1\" direction=\"initiator\"><state>" + state + "</state></dialog>";
}

using ZorvBusyLampTest = EventServerTest;

TEST_F(ZorvBusyLampTest, ArgumentsAndSlotsAreCheckedBeforeAnythingIsSent)
{
    // Must still be 7 after the refusals below, which shows that a refused argument leaves the
    // output alone.
    int id = 7;
    const std::u16string tooLong = std::u16string(300, u'a') + u"@x";
    struct Case
    {
        const char *name;
        const char16_t *uri;
        // -1 asks for the default, which the next test sees on the wire as 600; 601 and -2 must be
        // refused.
        int expires;
        int result;
    } cases[] = {
        {"null", nullptr, -1, ZORV_ERR_INVALID_PARAMS},
        {"empty", u"", -1, ZORV_ERR_INVALID_PARAMS},
        {"expires 601", u"sip:200@127.0.0.1", 601, ZORV_ERR_INVALID_PARAMS},
        {"expires -2", u"sip:200@127.0.0.1", -2, ZORV_ERR_INVALID_PARAMS},
        {"unparsable", u"sip:200@[bad", -1, ZORV_ERR_INVALID_PARAMS},
        {"too long", tooLong.c_str(), -1, ZORV_ERR_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zorv_dialog_info_subscribe(c.uri, 1, c.expires, nullptr, &id), c.result);
    }
    EXPECT_EQ(id, 7);

    // Slot 32 is one past the last, while 5 is a valid number that nobody has taken. Deleting a
    // free slot succeeds; the other two calls refuse it, each with its own code.
    EXPECT_EQ(zorv_blf_del(32), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(zorv_blf_del(5), ZORV_SUCCESS); // not in use
    EXPECT_EQ(zorv_blf_set_subscribe(5, 1), ZORV_ERR_UNKNOWN);
    EXPECT_EQ(zorv_blf_stop_refresh(5), ZORV_ERR_INVALID_PARAMS);

    // Slots without a wanted subscription send nothing; the 33rd is refused with the
    // first slot that has no live subscription.
    for (int i = 0; i < ZORV_BLF_MAX_SLOTS; ++i) {
        // The letters repeat after 26, so slot 26 watches the same URI as slot 0: a duplicate gets
        // a slot of its own.
        std::u16string uri = u"sip:" + std::u16string(1, char16_t(u'a' + i % 26)) + u"@127.0.0.1";
        ASSERT_EQ(zorv_dialog_info_subscribe(uri.c_str(), 0, 90, nullptr, &id), ZORV_SUCCESS);
        EXPECT_EQ(id, i);
    }
    // Unlike a refused argument, a full table does write id: it goes from 31 to 0.
    EXPECT_EQ(zorv_dialog_info_subscribe(u"sip:z@127.0.0.1", 0, 90, nullptr, &id), ZORV_ERR_TOO_MANY_OBJECTS);
    EXPECT_EQ(id, 0);
    // Slot 3 is taken but has no subscription, and stopping its refresh still succeeds. Once
    // deleted it is the only gap, so the next subscribe must get it.
    EXPECT_EQ(zorv_blf_stop_refresh(3), ZORV_SUCCESS);
    EXPECT_EQ(zorv_blf_del(3), ZORV_SUCCESS);
    EXPECT_EQ(zorv_dialog_info_subscribe(u"sip:z@127.0.0.1", 0, 90, nullptr, &id), ZORV_SUCCESS);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(zorv_blf_del_all(), ZORV_SUCCESS);
    EXPECT_EQ(zorv_dialog_info_subscribe(u"sip:z@127.0.0.1", 0, 90, nullptr, &id), ZORV_SUCCESS);
    EXPECT_EQ(id, 0);

    disconnect();
    EXPECT_EQ(zorv_blf_del(0), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(zorv_blf_del_all(), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(zorv_dialog_info_subscribe(u"sip:z@127.0.0.1", 1, 90, nullptr, &id), ZORV_ERR_NOT_INITIALIZED);
    ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
}

// The watched line rings, is answered, a NOTIFY with an unknown state is refused, and
// a document without dialog (the line is idle again) reports TERMINATED rather than
// leaving the lamp busy; deleting the slot ends the subscription.
TEST_F(ZorvBusyLampTest, ReportsTheWatchedLineAndEndsWithTheSlot)
{
    // sipp plays these steps in order. The NOTIFYs count from 1 to 5 while the document versions
    // run one behind, from 0 to 3; the last NOTIFY has no body. "Confirmed" must be understood
    // despite its capital. The names given to check appear again in the list for
    // eventServerScenario, so change both together.
    std::string flow
        = recvSubscribe(check("event", "Event: dialog") + check("expires", "Expires: 600")
                  + check("accept", "Accept: application/dialog-info\\+xml") + check("ruri", "SUBSCRIBE sip:200@"),
              true)
        + answerSubscribe(200, 600, true)
        + sendNotify(1, "dialog", "active;expires=600", kDialogType, dialogInfo(0, dialogWith("early")))
        + recvResponse(200)
        + sendNotify(2, "dialog", "active;expires=600", kDialogType, dialogInfo(1, dialogWith("Confirmed")))
        + recvResponse(200)
        + sendNotify(3, "dialog", "active;expires=600", kDialogType, dialogInfo(2, dialogWith("busy")))
        + recvResponse(488, check("accept488", "Accept: application/dialog-info\\+xml"))
        + sendNotify(4, "dialog", "active;expires=600", kDialogType, dialogInfo(3, "")) + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(5, "dialog", "terminated;reason=noresource", "", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "event,expires,accept,ruri,accept488,unsub"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    int marker = 0;
    int id = -1;
    // The bare number becomes sip:200@ in the Request-URI and -1 becomes Expires: 600, as the flow
    // demands. The address of marker only identifies the subscription in the reports.
    ASSERT_EQ(zorv_dialog_info_subscribe(u"200", 1, -1, &marker, &id), ZORV_SUCCESS);
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_CONFIRMED, 0, 10000)) << server.diagnostics();
    // The 0 says that the subscription itself is still alive: TERMINATED is the state of the
    // watched line.
    ASSERT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_TERMINATED, 0, 10000)) << server.diagnostics();

    std::vector<BlfReport> reports = EventRecorder::blf();
    std::vector<int> states;
    for (const BlfReport &report : reports) {
        EXPECT_EQ(report.id, 0);
        EXPECT_EQ(report.userData, &marker);
        EXPECT_EQ(report.terminated, 0);
        // Repeats of one state count once, so early, early, confirmed becomes early, confirmed.
        if (states.empty() || states.back() != report.state)
            states.push_back(report.state);
    }
    // The refused NOTIFY changes nothing; the idle line ends the busy lamp.
    std::vector<int> expected = {ZORV_BLF_EARLY, ZORV_BLF_CONFIRMED, ZORV_BLF_TERMINATED};
    if (!states.empty() && states.front() == ZORV_BLF_UNKNOWN)
        states.erase(states.begin()); // the 200 to the SUBSCRIBE may report before the first NOTIFY
    EXPECT_EQ(states, expected);

    // Deleting the slot is what makes the stack send the SUBSCRIBE with Expires: 0 that the script
    // still waits for.
    EXPECT_EQ(zorv_blf_del(id), ZORV_SUCCESS);
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
    // The ending reports of a deleted slot reach nobody.
    for (const BlfReport &report : EventRecorder::blf())
        EXPECT_EQ(report.terminated, 0);
}

// The watched URI's parameters stay in its To (in angle brackets) and Request-URI.
TEST_F(ZorvBusyLampTest, ARefusedSubscriptionReportsNullAndTerminated)
{
    // The angle brackets are written as entities because the patterns end up in sipp's XML. The To
    // pattern leaves no room for a port although the watched URI has one, while the Request-URI
    // must keep it.
    std::string flow
        = recvSubscribe(check("event", "Event: dialog") + check("to", "To: &lt;sip:404@127\\.0\\.0\\.1;user=phone&gt;")
              + check("ruri", "SUBSCRIBE sip:404@127\\.0\\.0\\.1:[0-9]+;user=phone SIP/2\\.0"))
        + answerSubscribe(404, 0, true);
    SippPeer watched(eventServerScenario(flow, "event,to,ruri"));
    ASSERT_TRUE(watched.startServer(2, 30));
    registerAt(watched);

    int marker = 0;
    int id = -1;
    const std::string watchedUri = "sip:404@127.0.0.1:" + std::to_string(watched.port()) + ";user=phone";
    ASSERT_EQ(
        zorv_dialog_info_subscribe(std::u16string(watchedUri.begin(), watchedUri.end()).c_str(), 1, 60, &marker, &id),
        ZORV_SUCCESS);
    ASSERT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_NULL, 1, 10000)) << watched.diagnostics();
    BlfReport last = EventRecorder::blf().back();
    EXPECT_EQ(last.id, id);
    EXPECT_EQ(last.userData, &marker);
    EXPECT_TRUE(ZorvRecorder::logged(u"blf_evsub_on_state: id=0 terminated with sc=404"));

    // The slot stays in use without subscription.
    EXPECT_EQ(zorv_blf_stop_refresh(id), ZORV_SUCCESS);
    EXPECT_EQ(zorv_blf_del(id), ZORV_SUCCESS);
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(watched.wait(10000), 0) << watched.diagnostics();
}

} // namespace

namespace {

// The server grants 6 seconds, so the stack refreshes after about one.
std::string shortSubscription(const std::string &afterRefresh, const std::string &refreshCheck)
{
    // The second SUBSCRIBE is the refresh: refreshCheck is matched against it, and afterRefresh is
    // the script that follows. "Expires: 6" expects a renewal, "Expires: 0" an ending.
    return recvSubscribe(check("event", "Event: dialog"), true) + answerSubscribe(200, 6, true)
        + sendNotify(1, "dialog", "active;expires=6", kDialogType, dialogInfo(0, dialogWith("confirmed")))
        + recvResponse(200) + recvSubscribe(check("refresh", refreshCheck)) + afterRefresh;
}

TEST_F(ZorvBusyLampTest, ARefreshRefusedWith481EndsTheSubscription)
{
    // The 481 is written out by hand; the [last_...] keywords make sipp copy those headers from
    // the request, so the response fits the refresh transaction.
    SippPeer server(eventServerScenario(
        shortSubscription("  <send><![CDATA[\n      SIP/2.0 481 Call/Transaction Does Not Exist\n      [last_Via:]\n"
                          "      [last_From:]\n      [last_To:]\n      [last_Call-ID:]\n      [last_CSeq:]\n"
                          "      Content-Length: 0\n  ]]></send>\n",
            "Expires: 6"),
        "event,refresh"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);
    int id = -1;
    ASSERT_EQ(zorv_dialog_info_subscribe(u"200", 1, 6, nullptr, &id), ZORV_SUCCESS);
    ASSERT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_CONFIRMED, 0, 10000)) << server.diagnostics();
    // The lamp keeps its last state and says the subscription has ended.
    ASSERT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_CONFIRMED, 1, 10000)) << server.diagnostics();
    EXPECT_TRUE(ZorvRecorder::logged(u"terminated with sc=481"));
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

TEST_F(ZorvBusyLampTest, StoppedRefreshEndsTheSubscriptionAtItsRefreshTime)
{
    SippPeer server(
        eventServerScenario(shortSubscription(answerSubscribe(200, 0)
                                    + sendNotify(2, "dialog", "terminated;reason=timeout", "", "") + recvResponse(200),
                                "Expires: 0"),
            "event,refresh"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);
    int id = -1;
    ASSERT_EQ(zorv_dialog_info_subscribe(u"200", 1, 6, nullptr, &id), ZORV_SUCCESS);
    ASSERT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_CONFIRMED, 0, 10000)) << server.diagnostics();
    EXPECT_EQ(zorv_blf_stop_refresh(id), ZORV_SUCCESS);
    // The slot was not deleted, so its ending is reported, with the last lamp state and the
    // terminated flag set. The ending of a deleted slot is not.
    ASSERT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_CONFIRMED, 1, 10000)) << server.diagnostics();
    // The slot stays in use, no longer subscribing; subscribing again is possible.
    EXPECT_EQ(zorv_blf_stop_refresh(id), ZORV_SUCCESS);
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

} // namespace
