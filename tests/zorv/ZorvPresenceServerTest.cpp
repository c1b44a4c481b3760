// The presence server answers watchers on the registered flow with the presence
// document, and holds any other watcher pending without one.

#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

namespace {

using ZorvPresenceServerTest = EventServerTest;

// The registrar registers the line, then subscribes to its presence over the same
// flow (as a server-side watcher arrives through the outbound proxy).
const char kRegistrarWatcher[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="registrar and watcher">
  <recv request="REGISTER">
    <action><ereg regexp="sip:[^>;]*" search_in="hdr" header="Contact:" assign_to="line"/></action>
  </recv>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=300
      Expires: 300
      Content-Length: 0
  ]]></send>
  <send><![CDATA[
      SUBSCRIBE [$line] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:colleague@127.0.0.1>;tag=[pid]watch[call_number]
      To: <sip:alice@127.0.0.1>
      Call-ID: [call_id]
      CSeq: 1 SUBSCRIBE
      Contact: <sip:colleague@[local_ip]:[local_port]>
      Max-Forwards: 70
      Event: presence
      Accept: application/pidf+xml
      Expires: 60
      Content-Length: 0
  ]]></send>
  <recv response="200"/>
  <recv request="NOTIFY">
    <action>
      <ereg regexp="Subscription-State: active" search_in="msg" check_it="true" assign_to="active"/>
      <ereg regexp="application/pidf\+xml" search_in="msg" check_it="true" assign_to="pidf"/>
    </action>
  </recv>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER" timeout="15000"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Expires: 0
      Content-Length: 0
  ]]></send>
  <Reference variables="active,pidf"/>
</scenario>
)";

// Anyone else: 202, then a NOTIFY "pending" that carries no presence document.
const char kStranger[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="stranger">
  <send><![CDATA[
      SUBSCRIBE sip:alice@127.0.0.1:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:stranger@127.0.0.1>;tag=[pid]stranger[call_number]
      To: <sip:alice@127.0.0.1>
      Call-ID: [call_id]
      CSeq: 1 SUBSCRIBE
      Contact: <sip:stranger@[local_ip]:[local_port]>
      Max-Forwards: 70
      Event: presence
      Accept: application/pidf+xml
      Expires: 60
      Content-Length: 0
  ]]></send>
  <recv response="202"/>
  <recv request="NOTIFY">
    <action>
      <ereg regexp="Subscription-State: pending" search_in="msg" check_it="true" assign_to="pending"/>
      <ereg regexp="Content-Length: +0" search_in="msg" check_it="true" assign_to="empty"/>
    </action>
  </recv>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0
  ]]></send>
  <Reference variables="pending,empty"/>
</scenario>
)";

TEST_F(ZorvPresenceServerTest, OnlyTheRegisteredFlowSeesPresenceOthersWaitPending)
{
    SippPeer registrar(kRegistrarWatcher);
    ASSERT_TRUE(registrar.startServer(1, 40));
    registerAt(registrar);

    pjsua_transport_info transport;
    ASSERT_EQ(pjsua_transport_get_info(zorv_internal::state().transportId, &transport), PJ_SUCCESS);
    SippPeer stranger(kStranger);
    ASSERT_TRUE(stranger.startClient(pj_sockaddr_get_port(&transport.local_addr), 1, 20));
    EXPECT_EQ(stranger.wait(15000), 0) << stranger.diagnostics();
    EXPECT_TRUE(ZorvRecorder::logged(u"held pending: not from the registered flow"));

    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(registrar.wait(15000), 0) << registrar.diagnostics();
}

} // namespace
