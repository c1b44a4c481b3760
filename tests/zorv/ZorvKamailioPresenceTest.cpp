// One round trip through a real presence server: kamailio on 127.0.0.1 (started and
// stopped by the test, configuration and tables in a temporary folder). The account
// registers and PUBLISHes its presence, and its IP Centrex presence subscription to
// itself receives the PIDF kamailio composes; a busy lamp on a colleague whose
// dialog-info another client PUBLISHes follows the colleague's call.

#include "EventServerTest.h"
#include "IpCentrexRecorder.h"
#include "KamailioServer.h"
#include "PjprojectTsanSuppressions.h"
#include "zorv_p.h"

#include <pjsua-lib/pjsua.h>

#include <gtest/gtest.h>

namespace {

using namespace sipext;

class ZorvKamailioPresenceTest : public EventServerTest
{
protected:
    void SetUp() override
    {
        std::string absent = KamailioServer::missing();
        if (!absent.empty())
            GTEST_SKIP() << "kamailio is not installed (scripts/install-deps.sh): " << absent;
        EventServerTest::SetUp();
        ASSERT_TRUE(server.start()) << server.diagnostics();
        registerAt(server.port(), [this] { return server.diagnostics(); });
        zorv_internal::registerThread();
    }

    void TearDown() override
    {
        if (IsSkipped())
            return;
        EventServerTest::TearDown();
        EXPECT_TRUE(server.stop()) << server.diagnostics();
    }

    KamailioServer server;
};

TEST_F(ZorvKamailioPresenceTest, PublishedPresenceReachesAWatcher)
{
    IpCentrexRecorder::install();
    pjsua_acc_id account = zorv_internal::state().accountId;
    pj_pool_t *pool = pjsua_pool_create("kamailio-test", 1024, 1024);
    pjsua_acc_config config;
    ASSERT_EQ(pjsua_acc_get_config(account, pool, &config), PJ_SUCCESS);
    config.publish_enabled = PJ_TRUE;
    ASSERT_EQ(pjsua_acc_modify(account, &config), PJ_SUCCESS);
    pj_pool_release(pool);
    pjrpid_element rpid {};
    rpid.type = PJRPID_ELEMENT_TYPE_PERSON;
    rpid.activity = PJRPID_ACTIVITY_BUSY;
    rpid.note = pj_str(const_cast<char *>("In a meeting"));
    ASSERT_EQ(pjsua_acc_set_online_status2(account, PJ_TRUE, &rpid), PJ_SUCCESS);

    // The account watches its own presence through the IP Centrex presence package.
    int index = addMonitoredBuddy(PJSUA_IPCENTREX_PRESENCE, "sip:alice@127.0.0.1:" + std::to_string(server.port()));
    ASSERT_GE(index, 0);
    IpCentrexPresence presence;
    ASSERT_TRUE(waitUntil([&] {
        return pjsua_ipcentrex_get_presence(index, &presence) && presence.activity == kIpCentrexBusy;
    })) << server.diagnostics();
    EXPECT_STREQ(presence.note, "In a meeting");
    ASSERT_TRUE(IpCentrexRecorder::waitForState(PJSIP_EVSUB_STATE_ACTIVE, 5000));

    // A new publication is passed on to the watcher.
    rpid.activity = PJRPID_ACTIVITY_AWAY;
    rpid.note = pj_str(const_cast<char *>("Back soon"));
    ASSERT_EQ(pjsua_acc_set_online_status2(account, PJ_TRUE, &rpid), PJ_SUCCESS);
    ASSERT_TRUE(waitUntil([&] {
        return pjsua_ipcentrex_get_presence(index, &presence) && presence.activity == kIpCentrexAway;
    })) << server.diagnostics();
    EXPECT_STREQ(presence.note, "Back soon");

    ASSERT_EQ(pjsua_ipcentrex_buddy_subscribe(PJSUA_IPCENTREX_PRESENCE, index, PJ_FALSE), PJ_SUCCESS);
    EXPECT_TRUE(IpCentrexRecorder::waitForState(PJSIP_EVSUB_STATE_TERMINATED, 10000)) << server.diagnostics();
}

TEST_F(ZorvKamailioPresenceTest, BusyLampFollowsAPublishedDialog)
{
    std::string uri = "sip:bob@127.0.0.1:" + std::to_string(server.port());
    std::u16string wide(uri.begin(), uri.end());
    int id = -1;
    ASSERT_EQ(zorv_dialog_info_subscribe(wide.c_str(), 1, -1, nullptr, &id), ZORV_SUCCESS);
    // The subscription runs (nobody has published for bob yet: kamailio's NOTIFY has
    // no dialog to tell).
    ASSERT_TRUE(EventRecorder::waitForBlf(1, 10000)) << server.diagnostics();

    const std::string publish = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="dialog publisher">
  <send retrans="500"><![CDATA[
      PUBLISH sip:bob@127.0.0.1:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:bob@127.0.0.1>;tag=[pid]p[call_number]
      To: <sip:bob@127.0.0.1>
      Call-ID: [call_id]
      CSeq: 1 PUBLISH
      Max-Forwards: 70
      Event: dialog
      Expires: 120
      Content-Type: application/dialog-info+xml
      Content-Length: [len]

      <?xml version="1.0"?><dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" version="1" state="full" entity="sip:bob@127.0.0.1"><dialog id="d1" direction="initiator"><state>confirmed</state></dialog></dialog-info>
  ]]></send>
  <recv response="200"/>
</scenario>
)";
    SippPeer publisher(publish);
    ASSERT_TRUE(publisher.startClient(server.port(), 1, 20));
    EXPECT_EQ(publisher.wait(15000), 0) << publisher.diagnostics() << server.diagnostics();
    EXPECT_TRUE(EventRecorder::waitForBlfState(ZORV_BLF_CONFIRMED, 0, 10000)) << server.diagnostics();
    EXPECT_EQ(zorv_blf_del(id), ZORV_SUCCESS);
}

} // namespace
