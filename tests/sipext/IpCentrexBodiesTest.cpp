// The IP Centrex readers: message-waiting counts, presence indicators, call state.

#include "IpCentrexBodies.h"
#include "EventBodyLimits.h"
#include "PjPoolTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace sipext;

using IpCentrexBodiesTest = PjPoolTest;

// Header names match in any case and blanks around the numbers are optional. A line that cannot be
// used is dropped on its own: the unknown name, the line without a colon and the half-written
// count do not make the whole read fail.
TEST_F(IpCentrexBodiesTest, MessageSummaryReadsFlagAccountAndEveryClass)
{
    const std::string body = "Messages-Waiting: YES\r\n"
                             "Message-Account: sip:alice@vm.example.com\r\n"
                             "Voice-Message: 2/8 (0/2)\r\n"
                             "fax-message:1/0\r\n"
                             "Pager-Message: 3 / 4 ( 5 / 6 )\r\n"
                             "Multimedia-Message: 7/\r\n" // no old count: the line is dropped
                             "Text-Message: 4294967296/12345678901234567890 (x/1)\r\n"
                             "None: 9/9\r\n"
                             "Unknown-Line: 1/1\r\n"
                             "no colon here\r\n";
    MessageSummary summary;
    ASSERT_TRUE(readMessageSummary(body.data(), body.size(), &summary));
    EXPECT_TRUE(summary.waiting);
    EXPECT_STREQ(summary.account, "sip:alice@vm.example.com");
    // Rows follow the order of kMessageClassNames, columns the order of a line: the pair before
    // the parentheses, then the pair inside. "2/8 (0/2)" therefore becomes 2, 8, 0, 2, and a line
    // without parentheses leaves the last two at 0. The fifth row starts from 4294967296, one more
    // than 32 bits hold, which would wrap to 0.
    const unsigned expected[kMessageClasses][kMessageCounts] = {
        {2, 8, 0, 2},
        {1, 0, 0, 0},
        {3, 4, 5, 6},
        {0, 0, 0, 0},
        {0xffffffffu, 0xffffffffu, 0, 0}, // saturated, never wrapped; a bad urgent pair is skipped
        {9, 9, 0, 0},
    };
    for (int i = 0; i < kMessageClasses; ++i) {
        SCOPED_TRACE(kMessageClassNames[i]);
        for (int j = 0; j < kMessageCounts; ++j)
            EXPECT_EQ(summary.counts[i][j], expected[i][j]) << j;
    }
}

TEST_F(IpCentrexBodiesTest, MessageSummaryIsClearedByEachBodyAndBounded)
{
    MessageSummary summary;
    // These bodies end their lines with a bare newline, the previous test's with a carriage return
    // and newline. Both must be accepted.
    const std::string first = "Messages-Waiting: yes\nVoice-Message: 1/1\n";
    ASSERT_TRUE(readMessageSummary(first.data(), first.size(), &summary));
    const std::string second = "Messages-Waiting: no\n";
    ASSERT_TRUE(readMessageSummary(second.data(), second.size(), &summary));
    EXPECT_FALSE(summary.waiting);
    // The second body has no voice line, so the 1 from the first body can only disappear if the
    // reader clears the record before it fills it.
    EXPECT_EQ(summary.counts[0][0], 0u);

    // An account longer than the record is cut, never overruns it.
    std::string longAccount = "Message-Account: sip:" + std::string(1000, 'a') + "@x\n";
    // The address has 1006 characters. Exactly one byte less than the field's size must remain,
    // which leaves room for the terminating zero.
    ASSERT_TRUE(readMessageSummary(longAccount.data(), longAccount.size(), &summary));
    EXPECT_EQ(std::strlen(summary.account), sizeof summary.account - 1);

    std::string huge(kMaxEventBodyBytes + 1, 'a');
    // The replacement is 22 characters long, the same as the stretch it covers, so the body stays
    // exactly one byte over the limit. Its first line says yes, yet the flag must stay false:
    // nothing is taken from a body that is refused.
    huge.replace(0, 22, "Messages-Waiting: yes\n");
    EXPECT_FALSE(readMessageSummary(huge.data(), huge.size(), &summary));
    EXPECT_FALSE(summary.waiting);
}

// This is a printf format: the first %s takes the activity elements, the second the attributes of
// the dnd indicator. A literal percent sign added here would have to be doubled. The text starts
// right after the opening parenthesis because an XML declaration must be the very first thing in a
// document.
const char kPresence[] = R"(<?xml version="1.0"?>
<presence xmlns="urn:ietf:params:xml:ns:pidf" xmlns:dm="urn:ietf:params:xml:ns:pidf:data-model"
  xmlns:rpid="urn:ietf:params:xml:ns:pidf:rpid" xmlns:x="urn:x" entity="sip:bob@example.com">
 <tuple id="t1"><status><basic>open</basic></status><note>In a meeting</note></tuple>
 <dm:person id="p1">
  <rpid:activities>%s</rpid:activities>
  <x:indicators><x:dnd %s/><x:follow-me value="on"/><x:call-waiting value="off"/><x:secretary-screening/>
   <x:absent_reason value="On"/></x:indicators>
 </dm:person>
</presence>)";

std::string presenceDocument(const char *activity, const char *dnd)
{
    char buffer[2048];
    // snprintf cuts at the buffer's size. A template grown past 2047 characters would lose its
    // closing tags and no longer be well formed.
    std::snprintf(buffer, sizeof buffer, kPresence, activity, dnd);
    return buffer;
}

TEST_F(IpCentrexBodiesTest, PresenceGivesActivityNoteAndIndicators)
{
    struct Case
    {
        const char *name;
        const char *activity;
        const char *dnd;
        int expectedActivity;
        // The value is compared without regard to case: "ON" and "on" both switch the indicator
        // on. An empty string here yields a dnd element without a value attribute, which reads as
        // off.
        bool expectedDnd;
    } cases[] = {
        {"busy wins over away", "<rpid:away/><rpid:busy/>", "value=\"ON\"", kIpCentrexBusy, true},
        {"away", "<rpid:away/>", "value=\"off\"", kIpCentrexAway, false},
        {"available", "<available/>", "", kIpCentrexAvailable, false},
        {"anything else", "<rpid:on-the-phone/>", "value=\"on\"", kIpCentrexOtherActivity, true},
    };
    // Busy wins although away stands first in the document, so rank decides and not order.
    // Elements match with or without a prefix, as available shows, and an activity outside the
    // three known ones becomes kIpCentrexOtherActivity.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = presenceDocument(c.activity, c.dnd);
        IpCentrexPresence presence;
        ASSERT_TRUE(readIpCentrexPresence(pool, body.data(), body.size(), &presence));
        EXPECT_EQ(presence.activity, c.expectedActivity);
        EXPECT_EQ(presence.dnd, c.expectedDnd);
        EXPECT_STREQ(presence.note, "In a meeting");
        EXPECT_TRUE(presence.followMe);
        EXPECT_FALSE(presence.callWaiting);
        EXPECT_FALSE(presence.secretaryScreening); // no value attribute
        EXPECT_TRUE(presence.absentReason);
    }
}

// The person element is empty here but still required. With no activity inside, it reads as
// kIpCentrexOtherActivity and the document is accepted.
TEST_F(IpCentrexBodiesTest, PresenceWithBlankOrEmptyNoteHasNoNote)
{
    const char *bodies[] = {
        "<presence><tuple><note>\t</note></tuple><person/></presence>",
        "<presence><tuple><note/></tuple><person/></presence>",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        IpCentrexPresence presence;
        // The old text shows that a blank note is written as an empty string and not skipped,
        // which would leave the note of an earlier document standing.
        std::strcpy(presence.note, "old");
        ASSERT_TRUE(readIpCentrexPresence(pool, body, std::strlen(body), &presence));
        EXPECT_STREQ(presence.note, "");
        EXPECT_EQ(presence.activity, kIpCentrexOtherActivity);
    }
}

// A document needs both a tuple and a person; the first two bodies each lack one. Unlike
// readMessageSummary, which clears its record for every body, this reader changes nothing when it
// fails, so busy and dnd from the good document must still be there after each refusal.
TEST_F(IpCentrexBodiesTest, PresenceWithoutPersonOrTupleLeavesTheRecordAlone)
{
    IpCentrexPresence presence;
    std::string body = presenceDocument("<rpid:busy/>", "value=\"on\"");
    ASSERT_TRUE(readIpCentrexPresence(pool, body.data(), body.size(), &presence));
    const char *bad[] = {
        "<presence><tuple id=\"t\"><note>x</note></tuple></presence>",
        "<presence><person/></presence>",
        "not xml",
        "",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readIpCentrexPresence(pool, text, std::strlen(text), &presence));
        EXPECT_EQ(presence.activity, kIpCentrexBusy);
        EXPECT_TRUE(presence.dnd);
    }
}

// A name that differs only in case is still a successful read, but gives kIpCentrexDialogOther. A
// root without any dialog counts as terminated, and its prefix does not matter. A dialog without a
// state is a failure and not an idle line.
TEST_F(IpCentrexBodiesTest, DialogStateNamesAreExactAndNoDialogMeansIdle)
{
    struct Case
    {
        const char *body;
        bool read;
        int state;
    } cases[] = {
        {"<dialog-info><dialog id=\"1\"><state>trying</state></dialog></dialog-info>", true, kIpCentrexDialogTrying},
        {"<dialog-info><dialog><state>proceeding</state></dialog></dialog-info>", true, kIpCentrexDialogProceeding},
        {"<dialog-info><dialog><state>early</state></dialog></dialog-info>", true, kIpCentrexDialogEarly},
        {"<dialog-info><dialog><state>confirmed</state></dialog></dialog-info>", true, kIpCentrexDialogConfirmed},
        {"<dialog-info><dialog><state>terminated</state></dialog></dialog-info>", true, kIpCentrexDialogTerminated},
        {"<dialog-info><dialog><state>Confirmed</state></dialog></dialog-info>", true, kIpCentrexDialogOther},
        {"<d:dialog-info xmlns:d=\"urn:x\"/>", true, kIpCentrexDialogTerminated},
        {"<dialog-info><dialog id=\"1\"/></dialog-info>", false, -1},
        {"<other/>", false, -1},
        {"<dialog-info><dialog>", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // No expected state is -1 except in the failing cases, so a failed read must leave the
        // caller's value as it was.
        int state = -1;
        EXPECT_EQ(readIpCentrexDialogState(pool, c.body, std::strlen(c.body), &state), c.read);
        EXPECT_EQ(state, c.state);
    }
    // Nesting beyond the limit never reaches the recursive parser.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    int state = -1;
    EXPECT_FALSE(readIpCentrexDialogState(pool, deep.data(), deep.size(), &state));
}

} // namespace
