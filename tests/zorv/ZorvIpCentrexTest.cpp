// The IP Centrex monitoring subscriptions (presence, dialog, message-summary) against
// sipp as the application server on 127.0.0.1: their package headers, NOTIFYs read
// into the result records, refresh, the end by the client, by a 481 and by a SUBSCRIBE
// that is never answered.

#include "EventPackageSets.h"
#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "IpCentrexRecorder.h"
#include "PjprojectTsanSuppressions.h"
#include "zorv_p.h"

#include <pjsip-simple/errno.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace sipext;

class ZorvIpCentrexTest : public EventServerTest
{
protected:
    // The order counts: the base class brings the stack up first, then the test's thread is made
    // known to pjlib, which requires that of any outside thread calling into it, and then the
    // recorder is put in place.
    void SetUp() override
    {
        EventServerTest::SetUp();
        zorv_internal::registerThread();
        IpCentrexRecorder::install();
    }

    // Adds a monitored buddy of the package for bob at the server.
    static int addBuddy(int package, const SippPeer &server)
    {
        // The port in the URI leads the SUBSCRIBE to this very server, so each package can have a
        // server of its own while the account stays registered elsewhere.
        int index = addMonitoredBuddy(package, "sip:bob@127.0.0.1:" + std::to_string(server.port()));
        // An ASSERT would not compile here, as it returns without a value; the caller gets the
        // negative index after a failure.
        EXPECT_GE(index, 0);
        return index;
    }

    // Signs out, waits for the teardown and then takes the server's verdict. The softphone is down
    // afterwards, so this belongs at the end of a test.
    void finish(SippPeer &server)
    {
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
        EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
    }
};

// The packages live in their own set: the standard set keeps its packages and its
// Allow-Events, a name may come once per set, and the limits hold.
TEST_F(ZorvIpCentrexTest, PackageSetsKeepTheirOwnNamesAndLimits)
{
    // Static, because the endpoint keeps the registered module in its list after this test has
    // returned. The 11 is the length of "mod-settest", and the id stays -1 until registration
    // assigns one.
    static pjsip_module owner
        = {nullptr, nullptr, {const_cast<char *>("mod-settest"), 11}, -1, PJSIP_MOD_PRIORITY_DIALOG_USAGE, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &owner), PJ_SUCCESS);
    pj_str_t presence = pj_str(const_cast<char *>("presence"));
    pj_str_t accept = pj_str(const_cast<char *>("text/plain"));
    pj_str_t tag = pj_str(const_cast<char *>("eventlist"));
    // Set 1 already holds presence from the start of the softphone, so the same name is refused
    // there although the owner is another module.
    EXPECT_EQ(
        pjsip_evsub_register_pkg_in_set(&owner, &presence, 60, 1, &accept, 0, nullptr, 1), PJSIP_SIMPLE_EPKGEXISTS);
    // Sets 0 and 1 are the ones in use; number 2 is refused before the duplicate name could
    // matter.
    EXPECT_EQ(pjsip_evsub_register_pkg_in_set(&owner, &presence, 60, 1, &accept, 0, nullptr, 2), PJ_EINVALIDOP);
    // The limit is tried on both lists, first with this many Accept types and then with this many
    // Supported tags. A count equal to PJSIP_EVSUB_SET_MAX_VALUES is already too many.
    pj_str_t many[PJSIP_EVSUB_SET_MAX_VALUES];
    for (pj_str_t &value : many)
        value = accept;
    pj_str_t fresh = pj_str(const_cast<char *>("x-set-test"));
    EXPECT_EQ(pjsip_evsub_register_pkg_in_set(&owner, &fresh, 60, PJSIP_EVSUB_SET_MAX_VALUES, many, 0, nullptr, 1),
        PJ_ETOOMANY);
    EXPECT_EQ(pjsip_evsub_register_pkg_in_set(&owner, &fresh, 60, 1, &accept, PJSIP_EVSUB_SET_MAX_VALUES, many, 0),
        PJ_ETOOMANY);

    // A new name in set 1 is learnt by the framework for routing, not announced.
    ASSERT_EQ(pjsip_evsub_register_pkg_in_set(&owner, &fresh, 60, 1, &accept, 1, &tag, 1), PJ_SUCCESS);
    // Writes the names in a set's Allow-Events header as one text, each followed by a comma, so
    // that a search for "presence," cannot hit a longer name. A set without the header gives an
    // empty text.
    auto names = [](unsigned set) {
        std::string all;
        const pjsip_generic_array_hdr *allow = pjsip_evsub_set_allow_events(set);
        for (unsigned i = 0; allow && i < allow->count; ++i)
            all += std::string(allow->values[i].ptr, static_cast<size_t>(allow->values[i].slen)) + ",";
        return all;
    };
    EXPECT_EQ(names(0).find("x-set-test"), std::string::npos) << names(0);
    EXPECT_NE(names(0).find("presence,"), std::string::npos) << names(0);
    // The exact text proves three things at once: the new name was added at the end, the order of
    // the others held, and the refused attempts above left nothing behind.
    EXPECT_EQ(names(1), "presence,dialog,message-summary,x-set-test,");
    EXPECT_EQ(pjsip_evsub_set_pkg_expires(1, &fresh), 60u);
    // A name that the set does not hold gives 0 and not the value from the other set.
    EXPECT_EQ(pjsip_evsub_set_pkg_expires(0, &fresh), 0u);
    EXPECT_EQ(pjsip_evsub_set_pkg_expires(1, &presence), static_cast<unsigned>(PJSUA_IPCENTREX_EXPIRES));
    EXPECT_EQ(pjsip_evsub_register_pkg_in_set(&owner, &fresh, 60, 1, &accept, 0, nullptr, 1), PJSIP_SIMPLE_EPKGEXISTS);

    // The set's headers replace what the framework wrote into a request.
    pjsip_tx_data *tdata = nullptr;
    pj_str_t target = pj_str(const_cast<char *>("sip:bob@127.0.0.1"));
    // The request is only built and printed, never sent, so one URI can serve as target, From and
    // To alike.
    ASSERT_EQ(pjsip_endpt_create_request(pjsua_get_pjsip_endpt(), &pjsip_subscribe_method, &target, &target, &target,
                  nullptr, nullptr, -1, nullptr, &tdata),
        PJ_SUCCESS);
    // Stands in for the Accept header written by the framework. It has to vanish from the printed
    // message, not merely be joined by the set's own type.
    pjsip_accept_hdr *old = pjsip_accept_hdr_create(tdata->pool);
    old->values[old->count++] = pj_str(const_cast<char *>("application/xpidf+xml"));
    pjsip_msg_add_hdr(tdata->msg, reinterpret_cast<pjsip_hdr *>(old));
    ASSERT_EQ(pjsip_evsub_apply_pkg_headers(1, &fresh, tdata), PJ_SUCCESS);
    char text[2048];
    pj_ssize_t length = pjsip_msg_print(tdata->msg, text, sizeof text);
    // Printing gives a negative length when the buffer is too small, which would turn into a huge
    // size in the conversion below.
    ASSERT_GT(length, 0);
    std::string printed(text, static_cast<size_t>(length));
    EXPECT_NE(printed.find("Accept: text/plain\r\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("xpidf"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Supported: eventlist\r\n"), std::string::npos) << printed;
    // The name is known in set 1 only, so asking for it in set 0 finds no package.
    EXPECT_EQ(pjsip_evsub_apply_pkg_headers(0, &fresh, tdata), PJ_ENOTFOUND);
    // An unsent request still belongs to its creator, so the reference is given back here.
    pjsip_tx_data_dec_ref(tdata);
}

TEST_F(ZorvIpCentrexTest, BuddyTablesCheckTheirInput)
{
    pjsua_buddy_config config;
    pjsua_buddy_config_default(&config);
    int index = -1;
    // A well-formed URI with a scheme other than SIP gets an error of its own, apart from the one
    // for the unclosed bracket below.
    config.uri = pj_str(const_cast<char *>("tel:+34911"));
    EXPECT_EQ(pjsua_ipcentrex_buddy_add(0, &config, &index), PJSIP_EINVALIDSCHEME);
    config.uri = pj_str(const_cast<char *>("<sip:broken"));
    EXPECT_EQ(pjsua_ipcentrex_buddy_add(0, &config, &index), PJSIP_EINVALIDURI);
    // Packages run from 0 to 2. The URI is still the broken one, so this error shows that the
    // package number is checked first.
    EXPECT_EQ(pjsua_ipcentrex_buddy_add(3, &config, &index), PJ_EINVAL);

    // Without monitoring nothing is sent: 64 entries, the 65th refused.
    for (int i = 0; i < PJSUA_IPCENTREX_MAX_BUDDIES; ++i) {
        std::string uri = "\"Colleague\" <sip:user" + std::to_string(i) + "@Example.com>";
        // Points into a string that lives for this round only. The lookups after the loop still
        // find the entries, so the table must not rely on the caller's text.
        config.uri = pj_str(uri.data());
        ASSERT_EQ(pjsua_ipcentrex_buddy_add(2, &config, &index), PJ_SUCCESS);
        EXPECT_EQ(index, i);
    }
    // Also replaces the pointer into the last round's string, which is gone by now; the same
    // config is used again at the end.
    config.uri = pj_str(const_cast<char *>("sip:late@example.com"));
    EXPECT_EQ(pjsua_ipcentrex_buddy_add(2, &config, &index), PJ_ETOOMANY);
    // Each package has its own table, so a full one for message-summary leaves the presence table
    // empty.
    EXPECT_EQ(pjsua_ipcentrex_get_buddy_count(2), 64u);
    EXPECT_EQ(pjsua_ipcentrex_get_buddy_count(0), 0u);

    // Found in spite of the capitals in user and host, the missing display name and the explicit
    // port: 5060 equals no port at all, while 5070 below is another buddy.
    pj_str_t same = pj_str(const_cast<char *>("sip:USER7@example.COM:5060"));
    EXPECT_EQ(pjsua_ipcentrex_buddy_find(2, &same), 7);
    pj_str_t otherPort = pj_str(const_cast<char *>("sip:user7@example.com:5070"));
    EXPECT_EQ(pjsua_ipcentrex_buddy_find(2, &otherPort), -1);
    EXPECT_EQ(pjsua_ipcentrex_buddy_find(1, &same), -1);
    // The entry was added without monitoring, so there is no subscription to refresh and the call
    // is refused.
    EXPECT_EQ(pjsua_ipcentrex_buddy_update(2, 7), PJ_EINVALIDOP);

    EXPECT_EQ(pjsua_ipcentrex_buddy_del(2, 7), PJ_SUCCESS);
    EXPECT_FALSE(pjsua_ipcentrex_is_buddy_valid(2, 7));
    // Deleting an entry that is already free counts as success, so callers need not check first.
    EXPECT_EQ(pjsua_ipcentrex_buddy_del(2, 7), PJ_SUCCESS);
    int ids[64];
    // Goes in as the room in the array and comes out as the number of entries written.
    unsigned count = 64;
    ASSERT_EQ(pjsua_ipcentrex_enum_buddies(2, ids, &count), PJ_SUCCESS);
    EXPECT_EQ(count, 63u);
    // The list has no gaps: with entry 7 deleted, position 7 holds the next valid index, 8.
    EXPECT_EQ(ids[7], 8);
    // The freed entry is taken again first.
    ASSERT_EQ(pjsua_ipcentrex_buddy_add(2, &config, &index), PJ_SUCCESS);
    EXPECT_EQ(index, 7);
    MessageSummary summary;
    // Valid indexes run from 0 to 63, so 64 is the first one past the table.
    EXPECT_FALSE(pjsua_ipcentrex_get_message_summary(64, &summary));
}

// One package with the headers that the server demands, the body it sends and the check of the
// record read from that body. An ASSERT inside verify leaves only the function itself, not the
// test around it.
struct PackageCase
{
    const char *name;
    int package;
    const char *event;
    const char *acceptRegexp;
    const char *contentType;
    const char *body;
    std::function<void(int index)> verify;
};

// Each package: the SUBSCRIBE carries its Event, its one Accept type and Expires 600;
// the NOTIFY lands in the buddy's record; switching monitoring off sends the
// un-SUBSCRIBE and the end is reported.
TEST_F(ZorvIpCentrexTest, EachPackageSubscribesReadsItsNotifyAndEnds)
{
    const PackageCase cases[] = {
        {"presence", PJSUA_IPCENTREX_PRESENCE, "presence", "Accept: application/pidf\\+xml[[:space:]]",
            "application/pidf+xml",
            "<presence><tuple id=\"a\"><note>Lunch</note></tuple><dm:person xmlns:dm=\"urn:dm\"><activities><away/>"
            "</activities><x:indicators xmlns:x=\"urn:x\"><x:dnd value=\"on\"/></x:indicators></dm:person></presence>",
            [](int index) {
                // The three values come from different depths of the document: the note from the
                // tuple, the activity and the do-not-disturb indicator from the person element,
                // whose tags carry namespace prefixes.
                IpCentrexPresence presence;
                ASSERT_TRUE(pjsua_ipcentrex_get_presence(index, &presence));
                EXPECT_EQ(presence.activity, kIpCentrexAway);
                EXPECT_STREQ(presence.note, "Lunch");
                EXPECT_TRUE(presence.dnd);
            }},
        {"dialog", PJSUA_IPCENTREX_DIALOG, "dialog", "Accept: application/dialog-info\\+xml[[:space:]]",
            "application/dialog-info+xml", "<dialog-info><dialog id=\"1\"><state>early</state></dialog></dialog-info>",
            [](int index) {
                // Starts at a value outside the expected result, so a getter that succeeds without
                // writing is noticed.
                int state = -1;
                ASSERT_TRUE(pjsua_ipcentrex_get_dialog_state(index, &state));
                EXPECT_EQ(state, kIpCentrexDialogEarly);
            }},
        {"message-summary", PJSUA_IPCENTREX_MESSAGE_SUMMARY, "message-summary",
            "Accept: application/simple-message-summary[[:space:]]", "application/simple-message-summary",
            "Messages-Waiting: yes\r\nMessage-Account: sip:vm@127.0.0.1\r\nVoice-Message: 2/8 (0/2)",
            [](int index) {
                // "2/8 (0/2)" reads as 2 new, 8 old, 0 urgent new and 2 urgent old. Row 0 of the
                // counts is the voice class.
                MessageSummary summary;
                ASSERT_TRUE(pjsua_ipcentrex_get_message_summary(index, &summary));
                EXPECT_TRUE(summary.waiting);
                EXPECT_STREQ(summary.account, "sip:vm@127.0.0.1");
                EXPECT_EQ(summary.counts[0][kMessagesNew], 2u);
                EXPECT_EQ(summary.counts[0][kMessagesOld], 8u);
                EXPECT_EQ(summary.counts[0][kMessagesUrgentOld], 2u);
            }},
    };
    // One registrar for the account, one application server per package.
    // Its one call is the registration; no SUBSCRIBE comes to it.
    SippPeer registrar(eventServerScenario("  <recv request=\"SUBSCRIBE\"/>\n", ""));
    ASSERT_TRUE(registrar.startServer(1, 60)) << registrar.diagnostics();
    // Registered once for all rounds. The stack stays up between the packages, so each round must
    // leave its table entry free again.
    registerAt(registrar);
    for (const PackageCase &c : cases) {
        SCOPED_TRACE(c.name);
        IpCentrexRecorder::install();
        // The Accept pattern ends in a whitespace class, so a comma with a second type behind it
        // would not match. The un-SUBSCRIBE must carry the same Accept header as the first
        // request.
        std::string flow = recvSubscribe(check("event", std::string("Event: ") + c.event)
                                   + check("accept", c.acceptRegexp) + check("expires", "Expires: 600"),
                               true)
            + answerSubscribe(200, 600, true) + sendNotify(1, c.event, "active;expires=600", c.contentType, c.body)
            + recvResponse(200) + recvSubscribe(check("unsub", "Expires: 0") + check("unsubaccept", c.acceptRegexp))
            + answerSubscribe(200, 0) + sendNotify(2, c.event, "terminated;reason=noresource", "", "")
            + recvResponse(200);
        SippPeer server(eventServerScenario(flow, "event,accept,expires,unsub,unsubaccept"));
        ASSERT_TRUE(server.startServer(1, 40)) << server.diagnostics();

        int index = addBuddy(c.package, server);
        ASSERT_TRUE(IpCentrexRecorder::waitForState(PJSIP_EVSUB_STATE_ACTIVE, 10000)) << server.diagnostics();
        // The contact is polled for instead of being read once, because the ACTIVE report does not
        // prove that it has been filled in.
        ASSERT_TRUE(waitUntil([&] {
            pjsua_ipcentrex_buddy_info info;
            return pjsua_ipcentrex_buddy_get_info(c.package, index, &info) == PJ_SUCCESS && info.contact[0];
        }));
        pjsua_ipcentrex_buddy_info info;
        ASSERT_EQ(pjsua_ipcentrex_buddy_get_info(c.package, index, &info), PJ_SUCCESS);
        // Only the start is compared, since the server's port differs from run to run.
        EXPECT_EQ(std::string(info.contact).rfind("<sip:as@127.0.0.1:", 0), 0u) << info.contact;
        c.verify(index);

        // Switching monitoring off sends the un-SUBSCRIBE but does not free the entry yet; that
        // follows the server's terminated NOTIFY.
        ASSERT_EQ(pjsua_ipcentrex_buddy_subscribe(c.package, index, PJ_FALSE), PJ_SUCCESS);
        ASSERT_TRUE(IpCentrexRecorder::waitForState(PJSIP_EVSUB_STATE_TERMINATED, 10000)) << server.diagnostics();
        // The status text is the reason given in the Subscription-State header of NOTIFY 2.
        EXPECT_EQ(IpCentrexRecorder::all().back().status, "noresource");
        // The ended subscription frees the entry and its record.
        EXPECT_TRUE(waitUntil([&] { return !pjsua_ipcentrex_is_buddy_valid(c.package, index); }));
        MessageSummary summary;
        // The getter still succeeds for the freed index and hands out an empty record; after the
        // message-summary round this shows that "waiting" was reset.
        ASSERT_TRUE(pjsua_ipcentrex_get_message_summary(index, &summary));
        EXPECT_FALSE(summary.waiting);
        EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
    }
    // Only here does the softphone go down. Inside the loop it would end the registration that the
    // next package needs.
    finish(registrar);
}

// A short expiry from the server brings a refresh with the package's headers; the
// server answers it 481: the subscription ends at once and is reported.
TEST_F(ZorvIpCentrexTest, RefreshAnswered481EndsTheSubscription)
{
    const char *summaryType = "application/simple-message-summary";
    // The client asks for 600 seconds and is granted 3, so the refresh has to follow the server's
    // value. The 481 is written out by hand, with the dialog's headers copied from the request
    // through sipp's last_ keywords.
    std::string flow = recvSubscribe(check("first", "Event: message-summary"), true) + answerSubscribe(200, 3, true)
        + sendNotify(1, "message-summary", "active;expires=3", summaryType, "Messages-Waiting: yes\r\nFax-Message: 1/0")
        + recvResponse(200)
        + recvSubscribe(check("refresh", "Expires: 600")
            + check("refreshaccept", "Accept: application/simple-message-summary[[:space:]]"))
        + "  <send><![CDATA[\n      SIP/2.0 481 Call/Transaction Does Not Exist\n      [last_Via:]\n"
          "      [last_From:]\n      [last_To:]\n      [last_Call-ID:]\n      [last_CSeq:]\n"
          "      Content-Length: 0\n  ]]></send>\n";
    SippPeer server(eventServerScenario(flow, "first,refresh,refreshaccept"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    int index = addBuddy(PJSUA_IPCENTREX_MESSAGE_SUMMARY, server);
    // Row 1 of the counts is the fax class: "1/0" means one new and none old. Waiting for it makes
    // sure that the record held something before it is expected to be cleared.
    ASSERT_TRUE(waitUntil([&] {
        MessageSummary summary;
        return pjsua_ipcentrex_get_message_summary(index, &summary) && summary.counts[1][kMessagesNew] == 1;
    })) << server.diagnostics();
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(IpCentrexRecorder::waitForState(PJSIP_EVSUB_STATE_TERMINATED, 15000)) << server.diagnostics();
    // Had the client kept to its own 600 seconds, no refresh and so no 481 would come within this
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(waitUntil([&] { return !pjsua_ipcentrex_is_buddy_valid(PJSUA_IPCENTREX_MESSAGE_SUMMARY, index); }));
    MessageSummary summary;
    ASSERT_TRUE(pjsua_ipcentrex_get_message_summary(index, &summary));
    // The fax count was 1 before the 481, so 0 proves that the end of the subscription emptied the
    // record although no terminated NOTIFY came.
    EXPECT_EQ(summary.counts[1][kMessagesNew], 0u);
    finish(server);
}

// A server that never answers the SUBSCRIBE: once the transaction times out the
// subscription ends and is reported (short transaction timers keep the test quick).
TEST_F(ZorvIpCentrexTest, UnansweredSubscribeEndsWithinTheTransactionTimeout)
{
    // The last value is 64 times the first, 64 * 50 = 3200 ms, the usual relation for a SIP
    // transaction's timeout. With the standard timers it would be 32 seconds, far beyond the 10
    // waited for below. The setting holds for the whole stack.
    pjsip_tsx_set_timers(50, 400, 500, 3200);
    // The server takes the SUBSCRIBE and then stays silent for 6 seconds, longer than the 3.2
    // after which the client has to give up.
    std::string flow = recvSubscribe(check("event", "Event: dialog")) + "  <pause milliseconds=\"6000\"/>\n";
    SippPeer server(eventServerScenario(flow, "event"));
    ASSERT_TRUE(server.startServer(2, 40)) << server.diagnostics();
    registerAt(server);

    auto started = std::chrono::steady_clock::now();
    int index = addBuddy(PJSUA_IPCENTREX_DIALOG, server);
    // Kept in a variable instead of asserted at once: a failed ASSERT would leave the test before
    // the timers are restored.
    bool ended = IpCentrexRecorder::waitForState(PJSIP_EVSUB_STATE_TERMINATED, 10000);
    auto elapsed = std::chrono::steady_clock::now() - started;
    // Puts the standard timers back before anything that can end the test early, so that later
    // tests do not run with the short ones.
    pjsip_tsx_set_timers(PJSIP_T1_TIMEOUT, PJSIP_T2_TIMEOUT, PJSIP_T4_TIMEOUT, PJSIP_TD_TIMEOUT);
    ASSERT_TRUE(ended) << server.diagnostics();
    // The clock started before the buddy was added, so 8 seconds cover the 3.2 of the timeout with
    // room for a slow machine.
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    EXPECT_TRUE(waitUntil([&] { return !pjsua_ipcentrex_is_buddy_valid(PJSUA_IPCENTREX_DIALOG, index); }));
    int state = -1;
    ASSERT_TRUE(pjsua_ipcentrex_get_dialog_state(index, &state));
    // No NOTIFY ever arrived, so the record must read as no dialog, and the getter must have
    // overwritten the -1.
    EXPECT_EQ(state, kIpCentrexDialogNone);
    finish(server);
}

} // namespace
