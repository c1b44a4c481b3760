// Queue and call-park monitoring against sipp as the Centrex application server.

#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"

#include <gtest/gtest.h>

namespace {

using ZorvCentrexTest = EventServerTest;

std::string centrexNotify(int cseq, const std::string &state, const std::string &headers)
{
    return sendNotify(cseq, "presence", state, "", "", headers);
}

TEST_F(ZorvCentrexTest, QueuesAreCheckedBeforeAnythingIsSent)
{
    zorv_queue_info *info = nullptr;
    EXPECT_EQ(calls_queue_get_info(0, &info), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(calls_queue_get_info(16, &info), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(calls_queue_get_info(0, nullptr), ZORV_ERR_INVALID_PARAMS);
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
        ASSERT_EQ(calls_queue_add(u"sip:4000@127.0.0.1", 0, &queueId), ZORV_SUCCESS);
        EXPECT_EQ(queueId, i);
    }
    EXPECT_EQ(calls_queue_add(u"sip:4000@127.0.0.1", 0, &queueId), ZORV_ERR_SENDING_REQ);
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
    const std::string queue = "      Centrex-Service: Queue\n";
    std::string flow = recvSubscribe(check("event", "Event: presence") + check("service", "Centrex-Service: Queue")
                               + check("ruri", "SUBSCRIBE sip:4000@127.0.0.1"),
                           true)
        + answerSubscribe(200, 300, true)
        + centrexNotify(1, "active;expires=300",
            queue
                + "      Terminal-Status: 1;0611;abc;30\n      Terminal-Status: 9;2;0622;def;10;5\n"
                  "      Operator-Monitoring: required;reason=x\n")
        + recvResponse(200) + centrexNotify(2, "active;expires=300", "")
        + recvResponse(488, check("warning", "Warning: 488 .*Missing Centrex-Service header"))
        + centrexNotify(3, "active;expires=300", "      Centrex-Service: Pickup\n") + recvResponse(501)
        + centrexNotify(4, "active;expires=300", queue + "      Terminal-Status: 1;0633;ghi;5\n") + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0") + check("unsubservice", "Centrex-Service: Queue"))
        + answerSubscribe(200, 0) + centrexNotify(5, "terminated;reason=timeout", queue) + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "event,service,ruri,warning,unsub,unsubservice"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    int queueId = -1;
    ASSERT_EQ(calls_queue_add(u"4000", 1, &queueId), ZORV_SUCCESS);
    EXPECT_EQ(queueId, 0);
    ASSERT_TRUE(EventRecorder::waitForQueue(1, 10000)) << server.diagnostics();
    QueueReport first = EventRecorder::queues().front();
    EXPECT_EQ(first.result, ZORV_SUCCESS);
    EXPECT_EQ(first.uri.rfind(u"sip:4000@127.0.0.1", 0), 0u);
    EXPECT_EQ(first.monitoring, 1);
    EXPECT_EQ(first.code, 1); // operator monitoring required
    EXPECT_EQ(first.numbers, (std::vector<std::u16string> {u"+0611", u"+0622"}));
    EXPECT_EQ(first.priorities, (std::vector<int> {20, 5}));

    // Wait for the NOTIFY after the refused ones: one call left.
    auto lastHasOneCall = [] {
        std::vector<QueueReport> reports = EventRecorder::queues();
        return reports.back().numbers == std::vector<std::u16string> {u"+0633"};
    };
    for (size_t count = 2; count < 10 && !lastHasOneCall(); ++count)
        ASSERT_TRUE(EventRecorder::waitForQueue(count, 10000)) << server.diagnostics();
    ASSERT_TRUE(lastHasOneCall());

    EXPECT_EQ(calls_queue_monitor(queueId, 0), ZORV_SUCCESS);
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

TEST_F(ZorvCentrexTest, ParkedCallsReachTheHook)
{
    const std::string park = "      Centrex-Service: CallPark\n";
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
    EXPECT_EQ(report.states, (std::vector<int> {10, 9}));

    EXPECT_EQ(zorv_callpark_monitor(0), ZORV_SUCCESS);
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

} // namespace
