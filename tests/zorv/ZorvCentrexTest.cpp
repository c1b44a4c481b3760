// Queue and call-park monitoring against sipp as the Centrex application server.

#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using ZorvCentrexTest = EventServerTest;

// Type and body are passed empty, so the Centrex data travels in the header lines alone. A NOTIFY
// that needs a body calls sendNotify directly.
std::string centrexNotify(int cseq, const std::string &state, const std::string &headers)
{
    return sendNotify(cseq, "presence", state, "", "", headers);
}

// Runs without a registered account. The refusals come first, then the table is filled to its
// limit, so the first id of 0 also shows that none of the refused adds used up a slot.
TEST_F(ZorvCentrexTest, QueuesAreCheckedBeforeAnythingIsSent)
{
    zorv_queue_info *info = nullptr;
    EXPECT_EQ(calls_queue_get_info(0, &info), ZORV_ERR_NOT_FOUND);
    // Ids run from 0 to 15, so 16 lies just past the table. It gives the same result as the empty
    // slot 0.
    EXPECT_EQ(calls_queue_get_info(16, &info), ZORV_ERR_NOT_FOUND);
    // Slot 0 is empty here too, so this result shows that the null pointer is checked before the
    // slot.
    EXPECT_EQ(calls_queue_get_info(0, nullptr), ZORV_ERR_INVALID_PARAMS);
    // An empty slot is ZORV_ERR_UNKNOWN here, not ZORV_ERR_NOT_FOUND as from calls_queue_get_info.
    EXPECT_EQ(calls_queue_monitor(0, 1), ZORV_ERR_UNKNOWN);
    EXPECT_EQ(calls_queue_free_info(nullptr), ZORV_ERR_INVALID_PARAMS);
    int queueId = -1;
    EXPECT_EQ(calls_queue_add(u"", 1, &queueId), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(calls_queue_add(std::u16string(256, u'4').c_str(), 1, &queueId), ZORV_ERR_INVALID_PARAMS);
    // No account to take the domain from.
    EXPECT_EQ(calls_queue_add(u"4000", 1, &queueId), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(zorv_callpark_monitor(1), ZORV_ERR_NOT_FOUND);
    zorv_callpark_info *parked = nullptr;
    EXPECT_EQ(zorv_callpark_get_info(&parked), ZORV_ERR_NOT_FOUND);

    // Sixteen queues without subscription; the seventeenth is refused.
    for (int i = 0; i < 16; ++i) {
        // A full SIP URI brings its own domain, so it is accepted without an account, unlike the
        // bare 4000 above. The same URI is added sixteen times, and each add takes the next slot:
        // duplicates are not merged.
        ASSERT_EQ(calls_queue_add(u"sip:4000@127.0.0.1", 0, &queueId), ZORV_SUCCESS);
        EXPECT_EQ(queueId, i);
    }
    EXPECT_EQ(calls_queue_add(u"sip:4000@127.0.0.1", 0, &queueId), ZORV_ERR_SENDING_REQ);
    // A queue that was added without subscription still reads successfully: it has its URI, no
    // call list, and zero for monitoring and code.
    ASSERT_EQ(calls_queue_get_info(3, &info), ZORV_SUCCESS);
    EXPECT_EQ(std::u16string(info->uri), u"sip:4000@127.0.0.1");
    EXPECT_EQ(info->calls, nullptr);
    EXPECT_EQ(info->monitoring, 0);
    EXPECT_EQ(info->code, 0);
    EXPECT_EQ(calls_queue_free_info(info), ZORV_SUCCESS);
}

// The queue's calls arrive in Terminal-Status fields and are read from inside the
// hook; NOTIFYs without or with an unknown Centrex-Service are refused; switching
// monitoring off ends the subscription.
TEST_F(ZorvCentrexTest, QueueCallsReachTheHookAndMonitoringEnds)
{
    // Ends with a newline because further header lines are appended straight after it.
    const std::string queue = "      Centrex-Service: Queue\n";
    // The script the server plays, in this order. NOTIFY 1 carries two calls, 2 only state, 3 a
    // body without Centrex-Service (488), 4 a body without content type (400), 5 an unknown
    // service (501), and 6 one call. The un-SUBSCRIBE is expected only after that, so monitoring
    // must not be switched off before NOTIFY 6 has been handled. The check() patterns are regular
    // expressions, hence the escaped plus in the Accept type.
    std::string flow = recvSubscribe(check("event", "Event: presence") + check("service", "Centrex-Service: Queue")
                               + check("ruri", "SUBSCRIBE sip:4000@127.0.0.1")
                               + check("accept", "Accept: multipart/related, application/rlmi\\+xml")
                               + check("supported", "Supported: eventlist"),
                           true)
        + answerSubscribe(200, 300, true)
        + centrexNotify(1, "active;expires=300",
            queue
                + "      Terminal-Status: 1;0611;abc;30\n      Terminal-Status: 9;2;0622;def;10;5\n"
                  "      Operator-Monitoring: required;reason=x\n")
        + recvResponse(200)
        // Without a body a NOTIFY only carries the subscription's state, whatever its headers.
        + centrexNotify(2, "active;expires=300", "") + recvResponse(200)
        + sendNotify(3, "presence", "active;expires=300", "application/pidf+xml",
            "      <?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:4000@x\"/>")
        + recvResponse(488, check("warning", "Warning: 488 .*Missing Centrex-Service header"))
        + sendNotify(4, "presence", "active;expires=300", "", "      Terminal-Status: 1;0644;jkl;5", queue)
        + recvResponse(400, check("untyped", "Warning: 399 [^ ]+ .Message body is not present."))
        + centrexNotify(5, "active;expires=300", "      Centrex-Service: Pickup\n") + recvResponse(501)
        + centrexNotify(6, "active;expires=300", queue + "      Terminal-Status: 1;0633;ghi;5\n") + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0") + check("unsubservice", "Centrex-Service: Queue")
            + check("unsubsupported", "Supported: eventlist"))
        + answerSubscribe(200, 0) + centrexNotify(7, "terminated;reason=timeout", queue) + recvResponse(200);
    // The list repeats the names given to check() in the flow; a check added or removed there has
    // to be changed here too.
    SippPeer server(eventServerScenario(
        flow, "event,service,ruri,accept,supported,warning,untyped,unsub,unsubservice,unsubsupported"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    int queueId = -1;
    ASSERT_EQ(calls_queue_add(u"4000", 1, &queueId), ZORV_SUCCESS);
    EXPECT_EQ(queueId, 0);
    // front() needs at least one report, so the wait has to succeed first.
    ASSERT_TRUE(EventRecorder::waitForQueue(1, 10000)) << server.diagnostics();
    QueueReport first = EventRecorder::queues().front();
    EXPECT_EQ(first.result, ZORV_SUCCESS);
    // Only the start of the URI is compared, which leaves room for anything after the host.
    EXPECT_EQ(first.uri.rfind(u"sip:4000@127.0.0.1", 0), 0u);
    EXPECT_EQ(first.monitoring, 1);
    EXPECT_EQ(first.code, 1); // operator monitoring required
    // Both field layouts give a number with a plus in front: 1;0611;abc;30 yields +0611 and the
    // longer 9;2;0622;def;10;5 yields +0622.
    EXPECT_EQ(first.numbers, (std::vector<std::u16string> {u"+0611", u"+0622"}));
    // The short field holds no priority and reads as 20; the long one ends in 5, which is its
    // priority.
    EXPECT_EQ(first.priorities, (std::vector<int> {20, 5}));

    // Wait for the NOTIFY after the refused ones: one call left.
    auto lastHasOneCall = [] {
        // back() is valid because the first report has already arrived.
        std::vector<QueueReport> reports = EventRecorder::queues();
        return reports.back().numbers == std::vector<std::u16string> {u"+0633"};
    };
    // How many reports NOTIFYs 2 to 5 cause is left open. The loop asks for one more report at a
    // time, up to nine, and stops as soon as the newest one holds just +0633.
    for (size_t count = 2; count < 10 && !lastHasOneCall(); ++count)
        ASSERT_TRUE(EventRecorder::waitForQueue(count, 10000)) << server.diagnostics();
    ASSERT_TRUE(lastHasOneCall());

    // Sends the un-SUBSCRIBE the script waits for. The server's exit code is read last, after the
    // teardown, and 0 means that sipp got through its scenario.
    EXPECT_EQ(calls_queue_monitor(queueId, 0), ZORV_SUCCESS);
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

// Signing out ends the queue subscription with an un-SUBSCRIBE and empties the
// Centrex tables: nothing of the old line is read after it.
TEST_F(ZorvCentrexTest, UnregisterEndsTheQueueSubscriptionAndEmptiesTheTables)
{
    const std::string queue = "      Centrex-Service: Queue\n";
    // This script ends with the answer to the un-SUBSCRIBE and has no closing NOTIFY, unlike the
    // test above.
    std::string flow = recvSubscribe(check("service", "Centrex-Service: Queue"), true) + answerSubscribe(200, 300, true)
        + centrexNotify(1, "active;expires=300", queue + "      Terminal-Status: 1;0611;abc;30\n") + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0") + check("unsubservice", "Centrex-Service: Queue"))
        + answerSubscribe(200, 0);
    SippPeer server(eventServerScenario(flow, "service,unsub,unsubservice"));
    ASSERT_TRUE(server.startServer(2, 20));
    registerAt(server);

    int queueId = -1;
    ASSERT_EQ(calls_queue_add(u"4000", 1, &queueId), ZORV_SUCCESS);
    ASSERT_TRUE(EventRecorder::waitForQueue(1, 10000)) << server.diagnostics();
    zorv_queue_info *info = nullptr;
    // Shows that the slot is filled while the line is registered, so the ZORV_ERR_NOT_FOUND after
    // the sign-out comes from emptying the table.
    ASSERT_EQ(calls_queue_get_info(queueId, &info), ZORV_SUCCESS);
    calls_queue_free_info(info);

    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    // The table is read only after the second connection event, because unregister() returning
    // does not yet mean that the sign-out is complete.
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000)) << server.diagnostics();
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
    // The old pointer was freed above. Clearing it keeps the last calls_queue_free_info from
    // freeing it twice when the lookup leaves it untouched.
    info = nullptr;
    EXPECT_EQ(calls_queue_get_info(queueId, &info), ZORV_ERR_NOT_FOUND);
    calls_queue_free_info(info);
}

// Call park takes no id: the subscription goes to the user's own address, and the calls come as
// one report through the park hook.
TEST_F(ZorvCentrexTest, ParkedCallsReachTheHook)
{
    const std::string park = "      Centrex-Service: CallPark\n";
    // The label is the third part of a field, in quotes. The p3 field stops after four parts
    // instead of six and must be left out of the report without spoiling the two before it.
    std::string flow
        = recvSubscribe(check("service", "Centrex-Service: CallPark") + check("ruri", "SUBSCRIBE sip:alice@"), true)
        + answerSubscribe(200, 300, true)
        + centrexNotify(1, "active;expires=300",
            park
                + "      Terminal-Status: 1;p1;\"Reception\";\"+34911\";45;0042\n"
                  "      Terminal-Status: 0;p2;\"Sales\";\"+34922\";5;7\n"
                  "      Terminal-Status: 0;p3;\"cut short\";1\n")
        + recvResponse(200) + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + centrexNotify(2, "terminated", park) + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "service,ruri,unsub"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    ASSERT_EQ(zorv_callpark_monitor(1), ZORV_SUCCESS);
    ASSERT_TRUE(EventRecorder::waitForPark(1, 10000)) << server.diagnostics();
    ParkReport report = EventRecorder::parks().front();
    EXPECT_EQ(report.result, ZORV_SUCCESS);
    EXPECT_EQ(report.labels, (std::vector<std::u16string> {u"Reception", u"Sales"}));
    // Reception, whose field starts with 1, reads as state 10; Sales, which starts with 0, reads
    // as 9.
    EXPECT_EQ(report.states, (std::vector<int> {10, 9}));

    // The un-SUBSCRIBE and the closing NOTIFY of the script follow from this call.
    EXPECT_EQ(zorv_callpark_monitor(0), ZORV_SUCCESS);
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

// The MyCalls subscription reports through its own callback, which the zorv layer
// calls on the stack's thread.
class ZorvMyCallsTest : public EventServerTest
{
protected:
    // Replaces the base class's SetUp, because the extra callback has to be in the structure
    // before initialize() receives it. The recorder and the counter are reset first, so nothing
    // from an earlier test is counted.
    void SetUp() override
    {
        EventRecorder::reset();
        changes = 0;
        callbacks = EventRecorder::callbacks();
        // The lambda captures nothing, so it can serve as a plain function pointer; that is why
        // the counter is static.
        callbacks.on_mycalls_state_cb = [] { ++changes; };
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    }

    // Bounded wait for the line's calls to read as wanted.
    static bool waitForCalls(size_t count, int milliseconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Takes a fresh snapshot in each round and frees it before deciding, so what is needed
            // from it is read first.
            zorv_mycalls_info *info = nullptr;
            if (zorv_mycalls_get_info(&info) == ZORV_SUCCESS) {
                size_t found = 0;
                for (zorv_mycall *call = info->calls; call; call = call->next)
                    ++found;
                bool active = info->state == 4;
                zorv_mycalls_free_info(info);
                // The state and the number of calls must match in the same snapshot; the right
                // count alone is not enough unless the state is 4.
                if (active && found == count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Atomic because the stack's thread raises it while the test's thread reads it.
    static std::atomic<int> changes;
};

std::atomic<int> ZorvMyCallsTest::changes {0};

TEST_F(ZorvMyCallsTest, WithoutAnAccountNothingIsSubscribed)
{
    EXPECT_EQ(zorv_mycalls_monitor(1), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(zorv_mycalls_stop(), ZORV_ERR_NOT_FOUND);
    zorv_mycalls_info *info = nullptr;
    EXPECT_EQ(zorv_mycalls_get_info(&info), ZORV_ERR_NOT_FOUND);
    // The null pointer is reported ahead of the missing account.
    EXPECT_EQ(zorv_mycalls_get_info(nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(zorv_mycalls_free_info(nullptr), ZORV_ERR_INVALID_PARAMS);
}

// The calls of the user's own line arrive as Terminal-Status fields (a field without
// call number is dropped); after the stop the subscription ends at its next refresh
// instead of being renewed.
TEST_F(ZorvMyCallsTest, LineCallsAreReadAndTheStopEndsTheSubscriptionAtItsRefresh)
{
    const std::string myCalls = "      Centrex-Service: MyCalls\n";
    // The subscription lasts only 3 seconds, so its refresh falls well within the 10 seconds the
    // test allows after the stop.
    std::string flow
        = recvSubscribe(check("service", "Centrex-Service: MyCalls") + check("ruri", "SUBSCRIBE sip:alice@"), true)
        + answerSubscribe(200, 3, true)
        + centrexNotify(1, "active;expires=3",
            myCalls
                + "      Terminal-Status: 7;Bob;12;early;x\n"
                  "      Terminal-Status: 3;1;Carol;0;held;y\n"
                  "      Terminal-Status: ;1;Dave;44;confirmed;z\n")
        + recvResponse(200)
        // The refresh after the stop is the un-SUBSCRIBE.
        + recvSubscribe(check("unsub", "Expires: 0") + check("unsubservice", "Centrex-Service: MyCalls"))
        + answerSubscribe(200, 0) + centrexNotify(2, "terminated", myCalls) + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "service,ruri,unsub,unsubservice"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    ASSERT_EQ(zorv_mycalls_monitor(1), ZORV_SUCCESS);
    // Three fields are sent but two calls are expected: Carol's has 0 as its call number and is
    // dropped.
    ASSERT_TRUE(waitForCalls(2, 10000)) << server.diagnostics();
    zorv_mycalls_info *info = nullptr;
    ASSERT_EQ(zorv_mycalls_get_info(&info), ZORV_SUCCESS);
    EXPECT_EQ(info->monitoring, 1);
    const zorv_mycall *bob = info->calls;
    ASSERT_NE(bob, nullptr);
    // The five-part field 7;Bob;12;early;x has no second leading value and gives kind 0, with 7 in
    // first and 12 in number.
    EXPECT_EQ(bob->kind, 0u);
    EXPECT_EQ(bob->first, 7u);
    EXPECT_EQ(std::u16string(bob->party), u"Bob");
    EXPECT_EQ(bob->number, 12u);
    EXPECT_EQ(std::u16string(bob->state), u"early");
    EXPECT_EQ(std::u16string(bob->tail), u"x");
    // Dave follows Bob directly, so the dropped field leaves no gap in the list. His field starts
    // with an empty part, which gives kind 2.
    const zorv_mycall *dave = bob->next;
    ASSERT_NE(dave, nullptr);
    EXPECT_EQ(dave->kind, 2u);
    EXPECT_EQ(std::u16string(dave->party), u"Dave");
    EXPECT_EQ(dave->number, 44u);
    EXPECT_EQ(dave->next, nullptr);
    EXPECT_EQ(zorv_mycalls_free_info(info), ZORV_SUCCESS);
    // Only a lower bound, as the number of state changes reported by now is not fixed.
    EXPECT_GE(changes.load(), 1);

    // Returns before the subscription is over. The loop below polls until both state and
    // monitoring read 0, which takes until the refresh.
    ASSERT_EQ(zorv_mycalls_stop(), ZORV_SUCCESS);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        info = nullptr;
        ASSERT_EQ(zorv_mycalls_get_info(&info), ZORV_SUCCESS);
        ended = info->state == 0 && info->monitoring == 0;
        zorv_mycalls_free_info(info);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // EXPECT rather than ASSERT, so the disconnect and the server's diagnostics still follow if
    // the subscription has not ended.
    EXPECT_TRUE(ended) << server.diagnostics();
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

} // namespace
