// Resource lists: RLMI documents and the multipart/related bodies that carry them.

#include "ResourceList.h"
#include "PjPoolTest.h"

#include <gtest/gtest.h>
#include <pjsip.h>

namespace {

// The multipart bodies go through the stack's SIP parser, which an endpoint sets up.
class ResourceListTest : public PjPoolTest
{
protected:
    // This hides the base class's function of the same name, and the test framework calls only
    // this one, so the base has to be called by hand. It goes first because the endpoint takes its
    // memory from the caching pool that the base sets up.
    static void SetUpTestSuite()
    {
        PjPoolTest::SetUpTestSuite();
        ASSERT_EQ(pjsip_endpt_create(&cache().factory, "resource-list-test", &endpoint), PJ_SUCCESS);
    }
    // The reverse order of the setup: the endpoint's memory belongs to the caching pool, so it has
    // to go before the base destroys that pool and shuts the library down.
    static void TearDownTestSuite()
    {
        pjsip_endpt_destroy(endpoint);
        endpoint = nullptr;
        PjPoolTest::TearDownTestSuite();
    }
    // One endpoint serves the whole suite, while the pool is new for each test.
    static pjsip_endpoint *endpoint;
};
pjsip_endpoint *ResourceListTest::endpoint = nullptr;

// The attributes go into the root tag exactly as given, so a test can leave one out or misspell a
// value.
std::string rlmi(const std::string &rootAttributes, const std::string &children)
{
    return "<?xml version=\"1.0\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" " + rootAttributes + ">" + children
        + "</list>";
}

TEST_F(ResourceListTest, ReadsTheListAndRefusesMissingAttributes)
{
    // The version is 7 and fullState is false, so neither can pass by accident as a common
    // default. The first resource has two instances, the second none, which is allowed.
    const std::string good = rlmi("uri=\"sip:team@example.com\" version=\"7\" fullState=\"false\" cid=\"c0\"",
        "<name>Team</name><resource uri=\"sip:bob@example.com\"><name>Bob</name>"
        "<instance id=\"i1\" state=\"active\" cid=\"bob@x\"/><instance id=\"i2\" state=\"terminated\" "
        "reason=\"rejected\"/></resource><resource uri=\"sip:carol@example.com\"/>");
    sipext::ResourceList list;
    ASSERT_EQ(sipext::readRlmi(pool, good.data(), good.size(), list), PJ_SUCCESS);
    EXPECT_EQ(list.uri, "sip:team@example.com");
    EXPECT_EQ(list.version, 7);
    EXPECT_FALSE(list.fullState);
    EXPECT_EQ(list.cid, "c0");
    EXPECT_EQ(list.names, std::vector<std::string>({"Team"}));
    ASSERT_EQ(list.resources.size(), 2u);
    EXPECT_EQ(list.resources[0].names, std::vector<std::string>({"Bob"}));
    ASSERT_EQ(list.resources[0].instances.size(), 2u);
    EXPECT_EQ(list.resources[0].instances[0].cid, "bob@x");
    EXPECT_EQ(list.resources[0].instances[1].reason, "rejected");
    EXPECT_TRUE(list.resources[1].instances.empty());

    // Each body breaks one rule of an otherwise valid list: uri, version and fullState are all
    // required, and the version must be a plain number of limited length, so 15 digits and a minus
    // sign are both refused. A single bad resource or instance fails the whole document.
    struct Case
    {
        const char *name;
        std::string body;
    } refused[] = {
        {"no fullState", rlmi("uri=\"u\" version=\"1\"", "")},
        {"no version", rlmi("uri=\"u\" fullState=\"true\"", "")},
        {"no uri", rlmi("version=\"1\" fullState=\"true\"", "")},
        {"version of 15 digits", rlmi("uri=\"u\" version=\"123456789012345\" fullState=\"true\"", "")},
        {"version no number", rlmi("uri=\"u\" version=\"-1\" fullState=\"true\"", "")},
        {"resource without uri", rlmi("uri=\"u\" version=\"1\" fullState=\"true\"", "<resource/>")},
        {"instance without state",
            rlmi("uri=\"u\" version=\"1\" fullState=\"true\"", "<resource uri=\"r\"><instance id=\"1\"/></resource>")},
        {"no XML", "list"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sipext::readRlmi(pool, c.body.data(), c.body.size(), list), PJSIP_SIMPLE_EBADCONTENT);
    }
}

// A NOTIFY body of a list with two resources: one with three tuples (main, business
// with contact and note, and an unknown class), one terminated without a part.
std::string relatedBody(const std::string &boundary, const std::string &rootId, const std::string &bobPart)
{
    // The cid of the first instance names the part that holds its document. The terminated
    // instance has no cid, so no second part is needed.
    const std::string list = rlmi("uri=\"sip:team@example.com\" version=\"1\" fullState=\"true\"",
        "<resource uri=\"sip:bob@example.com\"><instance id=\"i1\" state=\"active\" cid=\"bob@x\"/></resource>"
        "<resource uri=\"sip:carol@example.com\"><instance id=\"i2\" state=\"terminated\" reason=\"noresource\"/>"
        "</resource>");
    // The text before the first delimiter belongs to no part and must be skipped. An empty line
    // ends each part's headers, and the two dashes after the last boundary close the body.
    return "preamble\r\n--" + boundary + "\r\nContent-Type: application/rlmi+xml\r\nContent-ID: <" + rootId
        + ">\r\n\r\n" + list + "\r\n--" + boundary + "\r\n" + bobPart + "\r\n--" + boundary + "--\r\n";
}

// The tuple with class presence stands second, between a business tuple and one of an unknown
// class. Activity, display name and call state all sit inside subscriber-one and not directly
// under the person.
const char kBobPart[] = "Content-Type: application/pidf+xml\r\nContent-ID: <bob@x>\r\n\r\n"
                        "<presence entity=\"sip:bob@example.com\"><tuple id=\"work\"><status><basic>closed</basic>"
                        "</status><contact>sip:bob-desk@example.com</contact><note>desk</note><class>business</class>"
                        "</tuple><tuple id=\"main\"><status><basic>open</basic></status><class>presence</class></tuple>"
                        "<tuple id=\"odd\"><contact>sip:x@y</contact><class>family</class></tuple>"
                        "<person id=\"p\"><subscriber-one><activities><away/></activities>"
                        "<display-name>Bob</display-name><impu uri=\"sip:bob@example.com\"><status>idle</status>"
                        "</impu></subscriber-one></person></presence>";

TEST_F(ResourceListTest, ReadsEveryResourceOfARelatedBodyWithAQuotedBoundary)
{
    const std::string body = relatedBody("list boundary", "root@x", kBobPart);
    std::vector<sipext::ReceivedResource> resources;
    // A boundary with a space has to be quoted in the header parameter, but the delimiter lines in
    // the body carry it bare. The reader must strip the quotes before it searches.
    ASSERT_EQ(sipext::readRelatedBody(
                  pool, {"application/rlmi+xml", "<root@x>", "\"list boundary\""}, body.data(), body.size(), resources),
        PJ_SUCCESS);
    ASSERT_EQ(resources.size(), 2u);
    const sipext::ReceivedResource &bob = resources[0];
    // The resource's contact is its uri in the list, not a contact from one of its tuples.
    EXPECT_EQ(bob.contact, "sip:bob@example.com");
    EXPECT_EQ(bob.instanceId, "i1");
    EXPECT_EQ(bob.instanceState, "active");
    EXPECT_TRUE(bob.main.basicOpen);
    // The main tuple is chosen by its class and not by its place. The remaining tuples keep their
    // document order: work, then odd.
    EXPECT_EQ(bob.main.id, "main");
    EXPECT_EQ(bob.main.tupleClass, sipext::kPidfClassPresence);
    ASSERT_EQ(bob.others.size(), 2u);
    EXPECT_EQ(bob.others[0].tupleClass, 4);
    EXPECT_EQ(bob.others[0].contact, "sip:bob-desk@example.com");
    EXPECT_EQ(bob.others[0].note, "desk");
    EXPECT_EQ(bob.others[1].tupleClass, sipext::kPidfClassUnknown);
    // The odd tuple does have a contact in the body, but for an unknown class it is not taken
    // over.
    EXPECT_EQ(bob.others[1].contact, "");
    EXPECT_EQ(bob.rpid.activity, sipext::kRpidActivityAway);
    EXPECT_EQ(bob.cipid.displayName, "Bob");
    EXPECT_TRUE(bob.callState.valid);
    EXPECT_EQ(bob.callState.status, "idle");
    EXPECT_EQ(resources[1].contact, "sip:carol@example.com");
    EXPECT_EQ(resources[1].instanceState, "terminated");
    // Without a part there is nothing to read, so the main tuple stays closed.
    EXPECT_FALSE(resources[1].main.basicOpen);

    // The start parameter without angle brackets names the same root; none takes the first part.
    for (const char *start : {"root@x", ""}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(sipext::readRelatedBody(
                      pool, {"application/rlmi+xml", start, "\"list boundary\""}, body.data(), body.size(), resources),
            PJ_SUCCESS);
        // The vector is passed in again while still filled. Two entries after each call mean that
        // it is replaced; appending would give four and then six.
        EXPECT_EQ(resources.size(), 2u);
    }
}

TEST_F(ResourceListTest, RefusesBodiesItCannotTrust)
{
    const std::string good = relatedBody("b1", "root@x", kBobPart);
    struct Case
    {
        const char *name;
        // An empty start picks the first part, which is the list, so in the cases below that use
        // it the fault lies somewhere else.
        sipext::RelatedParameters parameters;
        std::string body;
    } refused[] = {
        {"root of another type", {"application/pidf+xml", "", "b1"}, good},
        {"unknown start", {"application/rlmi+xml", "<other@x>", "b1"}, good},
        {"other boundary", {"application/rlmi+xml", "", "b2"}, good},
        {"instance part missing", {"application/rlmi+xml", "", "b1"},
            relatedBody("b1", "root@x", "Content-Type: application/pidf+xml\r\nContent-ID: <nobody@x>\r\n\r\n<x/>")},
        {"instance part untyped", {"application/rlmi+xml", "", "b1"},
            relatedBody("b1", "root@x", "Content-ID: <bob@x>\r\n\r\n<presence/>")},
        {"instance part no PIDF", {"application/rlmi+xml", "", "b1"},
            relatedBody("b1", "root@x", "Content-Type: application/pidf+xml\r\nContent-ID: <bob@x>\r\n\r\n<dialog/>")},
        {"too large", {"application/rlmi+xml", "", "b1"}, good + std::string(70000, ' ')},
    };
    std::vector<sipext::ReceivedResource> resources;
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sipext::readRelatedBody(pool, c.parameters, c.body.data(), c.body.size(), resources),
            PJSIP_SIMPLE_EBADCONTENT);
    }
    // A part that is no PIDF document is simply not read.
    const std::string other = relatedBody("b1", "root@x", "Content-Type: text/plain\r\nContent-ID: <bob@x>\r\n\r\nhi");
    // The part is found but its type is not PIDF, so its content is ignored and both resources are
    // still returned. A part with no type at all is refused above.
    ASSERT_EQ(sipext::readRelatedBody(pool, {"application/rlmi+xml", "", "b1"}, other.data(), other.size(), resources),
        PJ_SUCCESS);
    EXPECT_EQ(resources.size(), 2u);
}

} // namespace
