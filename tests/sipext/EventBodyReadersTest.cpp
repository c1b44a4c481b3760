// The readers and writers of the event packages' bodies.

#include "DialogInfoBody.h"
#include "EventBodyLimits.h"
#include "FeatureEventBody.h"
#include "PjPoolTest.h"

#include <gtest/gtest.h>
#include <pjlib.h>

#include <cstring>
#include <string>

namespace {

// Checks how do-not-disturb, forwarding and dialog-info bodies are written and read, using literal
// XML as the yardstick. The fixture adds one step to the pool-per-test base: it turns a built node
// tree into text, so the writer tests can search the result as a string. The reader tests pass a
// pointer with a length and compare the return value as well as the output argument. The last test
// feeds bodies that are too deep or too long, through the readers and through the depth scanner on
// its own.
class EventBodyTest : public PjPoolTest
{
protected:
    std::string print(pj_xml_node *root)
    {
        pjsip_msg_body *body = sipext::createFeatureEventBody(pool, root);
        char buffer[2048];
        // print_body returns the number of bytes written, or a negative value when the text does
        // not fit. Such a body comes back as an empty string, and the searches for required
        // elements then fail.
        int length = body->print_body(body, buffer, sizeof buffer);
        return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
    }
};

TEST_F(EventBodyTest, DoNotDisturbScanFollowsTheElementAndItsClosingTag)
{
    struct Case
    {
        const char *name;
        const char *body;
        // Found and on are separate answers: an element that is opened but never closed counts as
        // found, yet its text "true" does not count as on.
        bool found;
        bool on;
    } cases[] = {
        {"on", "<DoNotDisturbEvent><doNotDisturbOn>true</doNotDisturbOn></DoNotDisturbEvent>", true, true},
        {"off", "<DoNotDisturbEvent><doNotDisturbOn>false</doNotDisturbOn></DoNotDisturbEvent>", true, false},
        {"absent", "<CallForwardingEvent><forwardTo>200</forwardTo></CallForwardingEvent>", false, false},
        {"true without closing tag", "<x><doNotDisturbOn>true", true, false},
        {"empty", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts as the opposite of the expected value, so a scan that leaves it alone
        // fails. The absent and empty cases expect false and start at true, so the scan has to
        // write false even when it finds nothing.
        bool on = !c.on;
        EXPECT_EQ(sipext::scanDoNotDisturb(c.body, std::strlen(c.body), &on), c.found);
        EXPECT_EQ(on, c.on);
    }
}

TEST_F(EventBodyTest, RequestsCarryTheirElementsInOrder)
{
    // The number has 39 characters. pj_str only points at the literal and takes a non-const
    // pointer, hence the cast.
    pj_str_t target = pj_str(const_cast<char *>("+34911234567890123456789012345678901234"));
    std::string dnd = print(sipext::buildSetDoNotDisturb(pool, true));
    // With start position 0, rfind can match only at the very beginning, which makes this a prefix
    // test.
    EXPECT_EQ(dnd.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << dnd;
    EXPECT_NE(dnd.find("<SetDoNotDisturb>"), std::string::npos);
    EXPECT_NE(dnd.find("<doNotDisturbOn>true</doNotDisturbOn>"), std::string::npos);

    struct Case
    {
        const char *name;
        int type;
        bool activate;
        // The count goes out only for type 2 and only within its range: 5 is written, 0 and 100
        // are left out, and type 0 drops even a 5.
        int ringCount;
        const char *present;
        bool hasRingCount;
    } cases[] = {
        {"no answer with ring count", 2, true, 5, "<forwardingType>forwardNoAns</forwardingType>", true},
        {"ring count 100 is left out", 2, true, 100, "<activateForward>true</activateForward>", false},
        {"ring count 0 is left out", 2, true, 0, "<forwardDN>", false},
        {"immediate never has one", 0, true, 5, "<forwardingType>forwardImmediate</forwardingType>", false},
        {"busy", 1, true, 0, "<forwardingType>forwardBusy</forwardingType>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = print(sipext::buildSetForwarding(pool, c.type, c.activate, &target, c.ringCount));
        EXPECT_NE(text.find(c.present), std::string::npos) << text;
        // The whole target, past the 31 characters an older client cut it to.
        EXPECT_NE(text.find("<forwardDN>+34911234567890123456789012345678901234</forwardDN>"), std::string::npos);
        EXPECT_EQ(text.find("<ringCount>") != std::string::npos, c.hasRingCount);
        // A missing element gives npos, the largest position, so this also fails when
        // forwardingType is absent.
        EXPECT_LT(text.find("<forwardingType>"), text.find("<activateForward>"));
    }

    // Switching off names the type but drops the target and the ring count, although both are
    // passed in.
    std::string disable = print(sipext::buildSetForwarding(pool, 1, false, &target, 3));
    EXPECT_NE(disable.find("<activateForward>false</activateForward>"), std::string::npos);
    EXPECT_EQ(disable.find("<forwardDN>"), std::string::npos);
    EXPECT_EQ(disable.find("<ringCount>"), std::string::npos);
    // The types run from 0 to 2. Anything outside gives no node at all, whether the request
    // activates or not.
    EXPECT_EQ(sipext::buildSetForwarding(pool, 3, true, &target, 0), nullptr);
    EXPECT_EQ(sipext::buildSetForwarding(pool, -1, false, &target, 0), nullptr);
}

// State names are compared without regard to case here, while readIpCentrexDialogState takes them
// exactly. Only the first dialog counts: terminated followed by early gives terminated. A document
// with no dialog is Idle, a dialog with no state is NoState, and an unknown name is Bad.
TEST_F(EventBodyTest, DialogInfoGivesTheFirstDialogsState)
{
    using sipext::DialogInfoReading;
    const char *head = "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" "
                       "state=\"full\" entity=\"sip:200@example.com\">";
    struct Case
    {
        const char *name;
        std::string body;
        DialogInfoReading reading;
        int state;
    } cases[] = {
        {"early", std::string(head) + "<dialog id=\"a\"><state>early</state></dialog></dialog-info>",
            DialogInfoReading::State, sipext::kDialogEarly},
        {"case ignored", std::string(head) + "<dialog id=\"a\"><state>Confirmed</state></dialog></dialog-info>",
            DialogInfoReading::State, sipext::kDialogConfirmed},
        {"first dialog counts",
            std::string(head)
                + "<dialog id=\"a\"><state>terminated</state></dialog><dialog id=\"b\"><state>early</state></dialog>"
                  "</dialog-info>",
            DialogInfoReading::State, sipext::kDialogTerminated},
        {"idle line", std::string(head) + "</dialog-info>", DialogInfoReading::Idle, 0},
        {"dialog without state", std::string(head) + "<dialog id=\"a\"></dialog></dialog-info>",
            DialogInfoReading::NoState, 0},
        {"unknown state", std::string(head) + "<dialog id=\"a\"><state>busy</state></dialog></dialog-info>",
            DialogInfoReading::Bad, 0},
        {"other document", "<presence><tuple/></presence>", DialogInfoReading::Bad, 0},
        {"not xml", "dialog-info", DialogInfoReading::Bad, 0},
        {"empty", "", DialogInfoReading::Bad, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each reading other than State must leave 0 here, so the return value is what tells these
        // cases apart.
        int state = 0;
        EXPECT_EQ(sipext::readDialogInfo(pool, c.body.data(), c.body.size(), &state), c.reading);
        EXPECT_EQ(state, c.state);
    }
}

TEST_F(EventBodyTest, HostileNestingAndSizeAreRefusedBeforeParsing)
{
    std::string deep = "<dialog-info>";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    int state = 0;
    EXPECT_EQ(sipext::readDialogInfo(pool, deep.data(), deep.size(), &state), sipext::DialogInfoReading::Bad);

    // A start tag whose attribute holds "/>" is still a level.
    std::string slashes = "<dialog-info>";
    for (int i = 0; i < 6000; ++i)
        slashes += "<a x=\"/>\">";
    // Every start tag gets its end tag, so the document is well formed at 6001 levels. It is also
    // 84027 bytes long, so the table below puts the same text to the depth scanner directly.
    std::string deepBody = std::string(slashes);
    for (int i = 0; i < 6000; ++i)
        deepBody += "</a>";
    deepBody += "</dialog-info>";
    EXPECT_EQ(sipext::readDialogInfo(pool, deepBody.data(), deepBody.size(), &state), sipext::DialogInfoReading::Bad);

    // The deepest level is 3: dialog-info, dialog, state. The empty x and y sit at level 3 as
    // well, and the z inside the comment does not count.
    const std::string shallow = "<dialog-info><dialog><state>early</state><x/><y/><!-- <z> --></dialog></dialog-info>";
    // Only r and the empty a are real elements, two levels. Counting the tags in the CDATA section
    // would reach 4 and break the limit of 2.
    const std::string fakeLevels = "<r><![CDATA[<a><b><c>]]><a y='/>'/><?pi <c>?></r>";
    struct Case
    {
        const char *name;
        std::string text;
        int maxDepth;
        bool within;
    } cases[] = {
        {"nesting at the limit", shallow, 3, true},
        {"nesting over the limit", shallow, 2, false},
        {"tags in CDATA, attributes and instructions", fakeLevels, 2, true},
        {"attributes holding \"/>\"", deepBody, sipext::kMaxXmlDepth, false},
        {"unclosed deep start", slashes, sipext::kMaxXmlDepth, false},
        {"not XML", "dialog-info <", 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sipext::xmlDepthWithin(c.text.data(), c.text.size(), c.maxDepth), c.within);
    }

    // The padding is plain white space between elements, so length is the only thing wrong with
    // this document.
    std::string huge
        = "<dialog-info><dialog><state>early</state></dialog>" + std::string(70000, ' ') + "</dialog-info>";
    EXPECT_EQ(sipext::readDialogInfo(pool, huge.data(), huge.size(), &state), sipext::DialogInfoReading::Bad);
    bool on = false;
    // The complete element comes first, so the refusal shows that the length is checked before any
    // match is reported.
    std::string hugeDnd = "<doNotDisturbOn>true</doNotDisturbOn>" + std::string(70000, ' ');
    EXPECT_FALSE(sipext::scanDoNotDisturb(hugeDnd.data(), hugeDnd.size(), &on));
}

} // namespace
