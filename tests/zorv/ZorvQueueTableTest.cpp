// The queue table of the SIP layer: a removed queue frees its id for the next one,
// and its live subscription ends with an un-SUBSCRIBE.

#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ZorvQueueTableTest = EventServerTest;

// Returns a copy of the queue's URI, or an empty string when calls_queue_get_info refuses the id,
// which the tests read as "no queue under this id".
std::u16string queueUri(int queueId)
{
    zorv_queue_info *info = nullptr;
    if (calls_queue_get_info(queueId, &info) != ZORV_SUCCESS)
        return std::u16string();
    // Copied into a string of its own first: info is given back on the next line and nothing may
    // read through it after that.
    std::u16string uri = info->uri;
    calls_queue_free_info(info);
    return uri;
}

TEST_F(ZorvQueueTableTest, RemovedQueueFreesItsIdAndUnknownIdsAreRefused)
{
    int queueId = -1;
    // The same URI sixteen times: duplicates each take an entry of their own, and the seventeenth
    // add finds none left.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(calls_queue_add(u"sip:4000@127.0.0.1", 0, &queueId), ZORV_SUCCESS);
    EXPECT_EQ(calls_queue_add(u"sip:4001@127.0.0.1", 0, &queueId), ZORV_ERR_SENDING_REQ); // full

    ASSERT_EQ(calls_queue_remove(3), ZORV_SUCCESS);
    EXPECT_EQ(queueUri(3), u"");
    EXPECT_EQ(queueUri(4), u"sip:4000@127.0.0.1"); // the others stay
    // Entry 3 is the one gap in a full table, so the new queue can only land there.
    ASSERT_EQ(calls_queue_add(u"sip:4001@127.0.0.1", 0, &queueId), ZORV_SUCCESS);
    EXPECT_EQ(queueId, 3);
    EXPECT_EQ(queueUri(3), u"sip:4001@127.0.0.1");

    ASSERT_EQ(calls_queue_remove(3), ZORV_SUCCESS);
    // 3 was removed a moment ago; -1 and 16 lie just outside the ids 0 to 15.
    for (int id : {3, -1, 16})
        EXPECT_EQ(calls_queue_remove(id), ZORV_ERR_NOT_FOUND) << id;
    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    // Id 0 was still in the table, so the answer must come from the missing stack, not from a
    // failed lookup.
    EXPECT_EQ(calls_queue_remove(0), ZORV_ERR_NOT_INITIALIZED);
}

TEST_F(ZorvQueueTableTest, RemovingAMonitoredQueueEndsItsSubscription)
{
    std::string flow = recvSubscribe(check("service", "Centrex-Service: Queue"), true) + answerSubscribe(200, 300, true)
        + sendNotify(1, "presence", "active;expires=300", "", "", "      Centrex-Service: Queue\n") + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0") + check("unsubservice", "Centrex-Service: Queue"))
        + answerSubscribe(200, 0);
    SippPeer server(eventServerScenario(flow, "service,unsub,unsubservice"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    int queueId = -1;
    ASSERT_EQ(calls_queue_add(u"4000", 1, &queueId), ZORV_SUCCESS);
    EXPECT_EQ(queueId, 0);
    // The removal must find a live subscription, or there would be nothing to end with an
    // un-SUBSCRIBE.
    ASSERT_TRUE(EventRecorder::waitForQueue(1, 10000)) << server.diagnostics(); // subscribed
    ASSERT_EQ(calls_queue_remove(queueId), ZORV_SUCCESS);
    EXPECT_EQ(queueUri(queueId), u"");
    disconnect(); // the registrar's part ends with the un-REGISTER
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    // sipp exits with 0 only when its script ran to the end, so this is what proves that the
    // un-SUBSCRIBE arrived.
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

} // namespace
