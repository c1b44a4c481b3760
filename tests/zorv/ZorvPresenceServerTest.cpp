// The presence server answers watchers on the registered flow with the presence
// document, and holds any other watcher pending without one. The account's own
// documents (NOTIFY and PUBLISH) are written by our writer.

#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"
#include "PresenceBodyWriter.h"
#include "zorv_p.h"

#include <pjsua-lib/pjsua_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ZorvPresenceServerTest = EventServerTest;

// The registrar registers the line, then subscribes to its presence over the same
// flow (as a server-side watcher arrives through the outbound proxy), answers each
// NOTIFY (one per entry of notifyChecks: the checks of its actions) and the
// un-REGISTER.
std::string registrarWatcher(const std::vector<std::string> &notifyChecks, const std::string &references)
{
    std::string scenario = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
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
)";
    // The entries are matched in order, so their number must equal the NOTIFYs the line sends
    // before it un-registers: a further NOTIFY would arrive where the scenario waits for REGISTER
    // and fail the call. An entry is pasted into the XML as it is and has to bring its own
    // indentation and line end.
    for (const std::string &checks : notifyChecks)
        scenario += "  <recv request=\"NOTIFY\">\n    <action>\n" + checks + R"(    </action>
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
)";
    // sipp rejects a scenario with a variable that is assigned but not used again, so references
    // must name the variables set by the checks. "line" needs no entry because the SUBSCRIBE uses
    // it.
    return scenario + R"(  <recv request="REGISTER" timeout="15000"/>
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
  <Reference variables=")"
        + references + R"("/>
</scenario>
)";
}

// One NOTIFY is expected, already active and with a PIDF type. The plus sign is escaped because it
// is an operator in the regular expression.
const std::string kRegistrarWatcher = registrarWatcher(
    {R"(      <ereg regexp="Subscription-State: active" search_in="msg" check_it="true" assign_to="active"/>
      <ereg regexp="application/pidf\+xml" search_in="msg" check_it="true" assign_to="pidf"/>
)"},
    "active,pidf");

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

// The registrar registers the line, subscribes to its presence and reads the
// NOTIFYs: the one after the user's change carries what the user set, written our
// way (the tuple's note and class, the person's activity, note and status icon,
// the contact information).
const std::string kOwnPresenceReader = registrarWatcher(
    {R"(      <ereg regexp="&lt;rpid:class>business&lt;/rpid:class>" search_in="body" check_it="true" assign_to="first_class"/>
)",
        R"(      <ereg regexp="application/pidf\+xml" search_in="msg" check_it="true" assign_to="ntf_pidf"/>
      <ereg regexp="&lt;note>At the desk&lt;/note>" search_in="body" check_it="true" assign_to="ntf_tupleNote"/>
      <ereg regexp="&lt;rpid:class>business&lt;/rpid:class>" search_in="body" check_it="true" assign_to="ntf_class"/>
      <ereg regexp="&lt;rpid:busy" search_in="body" check_it="true" assign_to="ntf_busy"/>
      <ereg regexp="&lt;dm:note>In a meeting&lt;/dm:note>" search_in="body" check_it="true" assign_to="ntf_note"/>
      <ereg regexp="&lt;rpid:status-icon etag=.e1.>http://icons.test/alice.png&lt;" search_in="body" check_it="true" assign_to="ntf_icon"/>
      <ereg regexp="&lt;c:display-name>Alice Example&lt;/c:display-name>" search_in="body" check_it="true" assign_to="ntf_name"/>
      <ereg regexp="&lt;c:homepage>http://alice.test/&lt;/c:homepage>" search_in="body" check_it="true" assign_to="ntf_home"/>
)"},
    "first_class,ntf_pidf,ntf_tupleNote,ntf_class,ntf_busy,ntf_note,ntf_icon,ntf_name,ntf_home");

// Both watchers ask for the same event package of the same account; what differs is the connection
// they come through. The registrar's result is read last, since its scenario ends with the
// un-REGISTER that disconnect() brings about.
TEST_F(ZorvPresenceServerTest, OnlyTheRegisteredFlowSeesPresenceOthersWaitPending)
{
    SippPeer registrar(kRegistrarWatcher);
    ASSERT_TRUE(registrar.startServer(1, 40));
    registerAt(registrar);

    // The stranger sends straight to the port the line's transport is bound to, from a socket of
    // its own, and so bypasses the flow set up by the registration.
    pjsua_transport_info transport;
    ASSERT_EQ(pjsua_transport_get_info(zorv_internal::state().transportId, &transport), PJ_SUCCESS);
    SippPeer stranger(kStranger);
    ASSERT_TRUE(stranger.startClient(pj_sockaddr_get_port(&transport.local_addr), 1, 20));
    // Zero means sipp completed the scenario, including the 202 and the checks for a pending state
    // and a zero Content-Length.
    EXPECT_EQ(stranger.wait(15000), 0) << stranger.diagnostics();
    // The log line ties the pending state to the flow check, so a subscription held back for
    // another reason would not pass.
    EXPECT_TRUE(ZorvRecorder::logged(u"held pending: not from the registered flow"));

    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(registrar.wait(15000), 0) << registrar.diagnostics();
}

// The same details are checked on two paths: in the NOTIFY the watcher receives, by the scenario's
// expressions, and in a body built directly through pjsip_pres_create_pidf.
TEST_F(ZorvPresenceServerTest, NotifyAndPublishCarryOurPresenceDocument)
{
    sipext::OwnPresenceDetails details;
    details.tupleNote = "At the desk";
    details.tupleClass = sipext::pidfTupleClassValue("business");
    details.statusIcon = "http://icons.test/alice.png";
    details.statusIconEtag = "e1";
    details.cipid.displayName = "Alice Example";
    details.cipid.homepage = "http://alice.test/";
    // Set before the line registers, because the scenario expects the class "business" in the
    // first NOTIFY already.
    sipext::setOwnPresenceDetails(details);

    SippPeer registrar(kOwnPresenceReader);
    ASSERT_TRUE(registrar.startServer(1, 40));
    registerAt(registrar);
    zorv_internal::registerThread();
    const pjsua_acc_id account = zorv_internal::state().accountId;

    // The watcher's first NOTIFY goes out under the stack's lock with its
    // subscription listed; the change below then sends the second.
    bool watched = false;
    // Polls for up to 1000 times 10 ms, about 10 seconds, and gives up early once sipp no longer
    // holds its port. The sleep is outside the lock so that the stack can take in the SUBSCRIBE
    // meanwhile. Were the status changed before the watcher is listed, the scenario could miss the
    // second NOTIFY it waits for.
    for (int i = 0; i < 1000 && !watched && registrar.isBound(); ++i) {
        PJSUA_LOCK();
        watched = !pj_list_empty(&pjsua_var.acc[account].pres_srv_list);
        PJSUA_UNLOCK();
        if (!watched)
            pj_thread_sleep(10);
    }
    ASSERT_TRUE(watched) << registrar.diagnostics();
    pjrpid_element rpid {};
    rpid.type = PJRPID_ELEMENT_TYPE_PERSON;
    rpid.activity = PJRPID_ACTIVITY_BUSY;
    rpid.note = pj_str(const_cast<char *>("In a meeting"));
    ASSERT_EQ(pjsua_acc_set_online_status2(account, PJ_TRUE, &rpid), PJ_SUCCESS);

    // The account's PUBLISH takes its body from the same builder.
    pj_pool_t *pool = pjsua_pool_create("publish-body", 4096, 4096);
    // One open entry with the same rpid as the account's status, so the same activity and note are
    // expected here as in the NOTIFY.
    pjsip_pres_status status {};
    status.info_cnt = 1;
    status.info[0].basic_open = PJ_TRUE;
    status.info[0].rpid = rpid;
    pj_str_t entity = pj_str(const_cast<char *>("sip:alice@127.0.0.1"));
    pjsip_msg_body *body = nullptr;
    ASSERT_EQ(pjsip_pres_create_pidf(pool, &status, &entity, &body), PJ_SUCCESS);
    std::string printed(4096, '\0');
    // print_body returns a negative number when the text does not fit. The maximum turns -1 into
    // 0, which leaves an empty string and lets the searches below fail instead of resizing to a
    // huge length.
    printed.resize(static_cast<size_t>(std::max(0, body->print_body(body, &printed[0], printed.size()))));
    for (const char *part : {"<tuple id=\"_", "<note>At the desk</note>", "<rpid:class>business</rpid:class>",
             "<rpid:busy", "<dm:note>In a meeting</dm:note>",
             "<rpid:status-icon etag=\"e1\">http://icons.test/alice.png</rpid:status-icon>",
             "<c:display-name>Alice Example</c:display-name>", "<c:homepage>http://alice.test/</c:homepage>"}) {
        // Names the part in a failure message, as the loop runs the same expectation for all of
        // them.
        SCOPED_TRACE(part);
        EXPECT_NE(printed.find(part), std::string::npos) << printed;
    }
    // The body lives in this pool, so it must not be used from here on; printed holds its own
    // copy.
    pj_pool_release(pool);

    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_EQ(registrar.wait(15000), 0) << registrar.diagnostics();
    // The details are not tied to the fixture, so they are put back to their defaults for the
    // tests that follow.
    sipext::setOwnPresenceDetails(sipext::OwnPresenceDetails());
}

} // namespace
