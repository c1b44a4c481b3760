// Reading the Centrex monitoring headers.

#include "CentrexStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace sipext;

// A value matches when it is the beginning of a service name: "Call" gives CallPark, and the empty
// text, which begins every name, gives MyCalls. A value longer than the name, such as "CallParkX",
// matches nothing.
TEST(CentrexStatusTest, ServiceNamesMatchByLeadingPartOrIgnoringCase)
{
    struct Case
    {
        const char *value;
        int service;
    } cases[] = {
        {"MyCalls", kCentrexMyCalls},
        {"", kCentrexMyCalls},
        {"Queue", kCentrexQueue},
        {"queue", kCentrexQueue},
        {"callpark", kCentrexCallPark},
        {"Call", kCentrexCallPark},
        {"Pickup", kCentrexOther},
        {"CallParkX", kCentrexOther},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(classifyCentrexService(c.value), c.service);
    }
    EXPECT_TRUE(operatorMonitoringRequired("required;reason=x"));
    EXPECT_TRUE(operatorMonitoringRequired("required"));
    // Unlike the service names, this word is compared with its case.
    EXPECT_FALSE(operatorMonitoringRequired("Required"));
    EXPECT_FALSE(operatorMonitoringRequired(""));
}

TEST(CentrexStatusTest, QueueFieldsInShortAndLongForm)
{
    QueueEntry entry;
    // Four items are the short form: the start is the current time less the waiting time, 1000 -
    // 30 = 970, and the priority falls back to 20.
    readQueueField("1;0611;abc;30", 1000, entry);
    EXPECT_EQ(entry.first, 1u);
    EXPECT_STREQ(entry.number, "+0611");
    EXPECT_STREQ(entry.callId, "abc");
    EXPECT_EQ(entry.startTime, 970);
    EXPECT_EQ(entry.priority, 20u);

    // With six items the first is skipped, and the last one is the priority.
    readQueueField("9;1;0611;abc;30;5", 1000, entry);
    EXPECT_EQ(entry.first, 1u);
    EXPECT_STREQ(entry.number, "+0611");
    EXPECT_EQ(entry.priority, 5u);

    // Texts are cut to their buffers; numbers past 32 bits stop growing.
    readQueueField("1;012345678901234;abcdefghijklmnop;99999999999", 1000, entry);
    EXPECT_STREQ(entry.number, "+0123456789");
    EXPECT_STREQ(entry.callId, "abcdefghijk");
    // The cast keeps the subtraction signed; in 32-bit unsigned arithmetic it would wrap to 1001.
    EXPECT_EQ(entry.startTime, 1000 - static_cast<int64_t>(UINT32_MAX));
}

TEST(CentrexStatusTest, CallParkNeedsAllSixItems)
{
    CallParkEntry entry;
    // Quotes are removed, 1000 - 45 gives the start, and the slot stays text to keep its leading
    // zeros.
    ASSERT_TRUE(readCallParkField("1;park-17;\"Reception\";\"+34911\";45;0042", 1000, entry));
    EXPECT_EQ(entry.stateDigit, 1u);
    EXPECT_STREQ(entry.parkedId, "park-17");
    EXPECT_STREQ(entry.secondText, "Reception");
    EXPECT_STREQ(entry.thirdText, "+34911");
    EXPECT_EQ(entry.startTime, 955);
    EXPECT_STREQ(entry.slotDigits, "0042");
    EXPECT_EQ(entry.kind, 5);

    // In turn: five items, a first item that is no digit, an empty value, and an empty second
    // item.
    const char *incomplete[] = {"1;park-17;\"Reception\";\"+34911\";45", "x;a;b;c;1;2", "", "1;;b;c;1;2"};
    for (const char *value : incomplete) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(readCallParkField(value, 1000, entry));
    }
}

TEST(CentrexStatusTest, MyCallsFieldsKeepOnlyCallsWithANumber)
{
    MyCallsEntry entry;
    // Five items carry no kind, so kindA is 0; the tail ends at the space.
    ASSERT_TRUE(readMyCallsField("7;caller;12;early;tail rest", entry));
    EXPECT_EQ(entry.numberB, 7u);
    EXPECT_STREQ(entry.textC, "caller");
    EXPECT_EQ(entry.numberD, 12u);
    EXPECT_STREQ(entry.textE, "early");
    EXPECT_STREQ(entry.tailF, "tail");
    EXPECT_EQ(entry.kindA, 0u);

    ASSERT_TRUE(readMyCallsField("3;1;c;2;e;f;g", entry));
    EXPECT_EQ(entry.kindA, 3u);
    EXPECT_EQ(entry.numberB, 1u);
    // In the seven-item form an empty kind reads as 2.
    ASSERT_TRUE(readMyCallsField(";1;c;2;e;f;g", entry));
    EXPECT_EQ(entry.kindA, 2u);
    // Differs from the first value mainly in its third item: a numberD of 0 rejects the call.
    EXPECT_FALSE(readMyCallsField("7;caller;0;early;tail", entry));
}

} // namespace
