// Rich presence and contact information in PIDF documents, written and read back, and
// the documents servers send (XPIDF, a subscriber with its call state).

#include "RichPresence.h"
#include "PjPoolTest.h"
#include "PresenceDocuments.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using RichPresenceTest = PjPoolTest;

// An ASSERT macro would not compile here, since it returns without a value from a function that
// returns a document. After a failed read the text is printed and the test goes on with whatever
// the document holds.
sipext::PidfDocument read(pj_pool_t *pool, const std::string &text)
{
    sipext::PidfDocument document;
    EXPECT_TRUE(sipext::readPidfDocument(pool, text.data(), text.size(), document)) << text;
    return document;
}

TEST_F(RichPresenceTest, PersonAndContactInformationSurviveWritingAndReading)
{
    // Only some fields are set. The card stays empty, which must come back as an empty string.
    sipext::RpidElement rpid;
    rpid.id = "pers1";
    rpid.activity = sipext::kRpidActivityBusy;
    rpid.note = "In a meeting";
    rpid.statusIcon = "http://icons.example.com/busy.png";
    rpid.statusIconEtag = "e42";
    sipext::CipidElement cipid;
    cipid.displayName = "Alice Example";
    cipid.homepage = "http://example.com/alice";
    cipid.sound = "http://example.com/alice.wav";
    // The first tuple has neither id nor note and is open; the writer has to supply both. The
    // second brings its own, which must pass through unchanged.
    std::vector<sipext::PidfTuple> tuples = {{"", "sip:alice@example.com", true, sipext::kPidfClassPresence, ""},
        {"t2", "sip:alice-work@example.com", false, 4, "at the desk"}};
    const std::string text = sipext::writePidf(pool, "sip:alice@example.com", tuples, rpid, cipid);

    const sipext::PidfDocument document = read(pool, text);
    ASSERT_EQ(document.tuples.size(), 2u);
    // An empty tuple id went out as a unique one starting with "_".
    EXPECT_EQ(document.tuples[0].id.substr(0, 1), "_");
    // At least eight characters must follow the underscore.
    EXPECT_GT(document.tuples[0].id.size(), 8u);
    // The person's note also became the first tuple's.
    EXPECT_EQ(document.tuples[0].note, "In a meeting");
    // The person's note fills only the gap in the first tuple and does not replace a note that is
    // already there.
    EXPECT_EQ(document.tuples[1].note, "at the desk");
    EXPECT_EQ(document.tuples[1].tupleClass, 4);
    ASSERT_TRUE(document.hasRpid);
    EXPECT_EQ(document.rpid.id, "pers1");
    EXPECT_EQ(document.rpid.activity, sipext::kRpidActivityBusy);
    EXPECT_EQ(document.rpid.note, "In a meeting");
    EXPECT_EQ(document.rpid.statusIcon, rpid.statusIcon);
    EXPECT_EQ(document.rpid.statusIconEtag, "e42");
    ASSERT_TRUE(document.hasCipid);
    EXPECT_EQ(document.cipid.displayName, "Alice Example");
    EXPECT_EQ(document.cipid.homepage, cipid.homepage);
    EXPECT_EQ(document.cipid.sound, cipid.sound);
    EXPECT_EQ(document.cipid.card, "");
    // The contact information sits in the same person, before its note; each name space once.
    EXPECT_EQ(text.find("<dm:person"), text.rfind("<dm:person"));
    // A missing display name would give npos, the largest position, and fail the comparison.
    EXPECT_LT(text.find("c:display-name"), text.find("<dm:note"));
    // The first and last match share a position only if there is no second one. A name space
    // declared once by each writer would show up here as two places.
    EXPECT_EQ(text.find("xmlns:rpid"), text.rfind("xmlns:rpid"));
    EXPECT_NE(text.find("xmlns:pde=\"urn:oma:xml:pde:pidf:ext\""), std::string::npos);
}

// The first tuple alone decides. The second is open, but the closed first one still keeps both the
// rich presence and the contact information out of the document, its note included.
TEST_F(RichPresenceTest, AClosedFirstEntrySendsNoPerson)
{
    sipext::RpidElement rpid;
    rpid.note = "gone home";
    sipext::CipidElement cipid;
    cipid.card = "http://example.com/card";
    const std::string closed
        = sipext::writePidf(pool, "sip:a@b", {{"t1", "sip:a@b", false, 0, ""}, {"t2", "", true, 0, ""}}, rpid, cipid);
    EXPECT_EQ(closed.find("person"), std::string::npos) << closed;
    EXPECT_EQ(closed.find("c:card"), std::string::npos);
    EXPECT_EQ(closed.find("gone home"), std::string::npos);

    // An open entry with an empty rich presence adds nothing either.
    const std::string bare = sipext::writePidf(pool, "sip:a@b", {{"t1", "", true, 0, ""}});
    // The last two arguments are omitted here, and their defaults carry nothing to write.
    EXPECT_EQ(bare.find("person"), std::string::npos) << bare;

    // The root has no children, so it has no tuple either. Called directly on it, both functions
    // report PJ_EINVAL.
    pj_str_t name = pj_str(const_cast<char *>("presence"));
    pj_xml_node *document = pj_xml_node_new(pool, &name);
    EXPECT_EQ(sipext::addRpid(pool, document, 1, rpid), PJ_EINVAL);
    EXPECT_EQ(sipext::addCipid(pool, document, 1, cipid), PJ_EINVAL);
}

// Documents as servers write them, with prefixes and the subscriber's call state.
TEST_F(RichPresenceTest, ReadsWhatServersSend)
{
    // Notes have a rank: the one inside activities wins, then the person's, then the tuple's. In
    // the third case all three exist and "activity" is read; in the last only the tuple's "t" is
    // left.
    struct Case
    {
        // The name is more than a label: the last check in the loop expects a valid call state
        // exactly when it begins with "subscriber", so renaming a case can change its result.
        const char *name;
        std::string body;
        // A note in a tuple is enough to set this, even with no person in the document.
        bool hasRpid;
        // Away is 1 and busy is 2, in any letter case. Everything else, on-the-phone included, is
        // 0, the same as no activity.
        int activity;
        const char *note;
        // This is the person's own status, not the tuple's: the first case has an open tuple and
        // still expects an empty string.
        const char *basic;
        // Any person element sets this, even one without a display name or other contact details.
        bool hasCipid;
        const char *displayName;
    } cases[] = {
        {"tuple note only",
            "<presence entity=\"sip:a@b\"><tuple id=\"1\"><status><basic>open</basic></status><note>lunch</note>"
            "</tuple></presence>",
            true, 0, "lunch", "", false, ""},
        {"no person, no note", "<presence entity=\"sip:a@b\"><tuple id=\"1\"/></presence>", false, 0, "", "", false,
            ""},
        {"prefixed activities with their own note",
            "<presence xmlns:rpid=\"r\" xmlns:dm=\"d\"><tuple id=\"1\"><note>tuple</note></tuple>"
            "<dm:person id=\"p\"><rpid:activities><rpid:note>activity</rpid:note><rpid:Away/></rpid:activities>"
            "<dm:note>person</dm:note></dm:person></presence>",
            true, 1, "activity", "", true, ""},
        {"subscriber with overriding willingness",
            "<presence><person id=\"p\"><basic>closed</basic><note>person note</note><subscriber-one>"
            "<overriding-willingness/><activities><on-the-phone/></activities><display-name>Bob</display-name>"
            "</subscriber-one></person></presence>",
            true, 0, "person note", "closed", true, "Bob"},
        {"busy without notes falls back to the tuple's",
            "<presence><tuple id=\"1\"><note>t</note></tuple><person><activities><busy/></activities></person>"
            "</presence>",
            true, 2, "t", "", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const sipext::PidfDocument document = read(pool, c.body);
        EXPECT_EQ(document.hasRpid, c.hasRpid);
        EXPECT_EQ(document.rpid.activity, c.activity);
        EXPECT_EQ(document.rpid.note, c.note);
        EXPECT_EQ(document.rpid.basic, c.basic);
        EXPECT_EQ(document.hasCipid, c.hasCipid);
        EXPECT_EQ(document.cipid.displayName, c.displayName);
        // A subscriber element makes the call-state extension readable, empty as it is.
        EXPECT_EQ(document.callState.valid, std::string(c.name).find("subscriber") == 0);
    }
}

TEST_F(RichPresenceTest, ReadsTheSubscribersCallState)
{
    // Two states sit close together: the status directly under impu is "busy", the state inside
    // call is "confirmed". They must not end up in each other's field.
    const std::string body = "<presence><person id=\"p\"><subscriber-one><data-type>call</data-type>"
                             "<impu uri=\"sip:+4930123@example.com\"><status>busy</status>"
                             "<alertable>false</alertable><call call-id=\"abc@h\"><state>confirmed</state></call>"
                             "</impu></subscriber-one></person></presence>";
    const sipext::PidfDocument document = read(pool, body);
    ASSERT_TRUE(document.callState.valid);
    // The values are kept as the text found in the document, so alertable is the word "false" and
    // not a boolean.
    EXPECT_EQ(document.callState.dataType, "call");
    EXPECT_EQ(document.callState.impu, "sip:+4930123@example.com");
    EXPECT_EQ(document.callState.status, "busy");
    EXPECT_EQ(document.callState.alertable, "false");
    EXPECT_EQ(document.callState.callId, "abc@h");
    EXPECT_EQ(document.callState.callState, "confirmed");
}

// This format carries one address with an open or closed status. The tuple's id "t" does not
// survive the trip and reads back empty.
TEST_F(RichPresenceTest, XpidfCarriesTheAddressAndItsStatus)
{
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        const std::string text = sipext::writeXpidf(pool, "sip:alice@example.com", {{"t", "", open, 0, ""}});
        sipext::PidfTuple entry;
        ASSERT_TRUE(sipext::readXpidf(pool, text.data(), text.size(), entry)) << text;
        // The stack's writer marks the presentity's address with its method.
        EXPECT_EQ(entry.contact.rfind("sip:alice@example.com", 0), 0u) << entry.contact;
        // Both values are tried, so a reader with a fixed answer fails one of the two rounds.
        EXPECT_EQ(entry.basicOpen, open);
        EXPECT_EQ(entry.id, "");
    }
    // With no tuples the writer still produces a complete document that can be read, and its entry
    // counts as closed.
    const std::string none = sipext::writeXpidf(pool, "sip:a@b", {});
    sipext::PidfTuple entry;
    ASSERT_TRUE(sipext::readXpidf(pool, none.data(), none.size(), entry));
    EXPECT_FALSE(entry.basicOpen);

    // Each body gets one step further before something is missing: the text itself, the presentity
    // and atom, the address inside the atom, and at last the attribute on the status element.
    const char *refused[] = {"", "<presence/>", "<presence><presentity uri=\"sip:a@b\"/><atom id=\"1\"/></presence>",
        "<presence><presentity uri=\"sip:a@b\"/><atom id=\"1\"><address uri=\"sip:a@b\"><status/></address></atom>"
        "</presence>"};
    for (const char *body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(sipext::readXpidf(pool, body, std::strlen(body), entry));
    }
}

} // namespace
