// Do-not-disturb and forwarding through the "as-feature-event" subscription, against
// sipp as the application server (and registrar) on 127.0.0.1.

#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"
#include "SippPeer.h"
#include "pjsua_orbl_ftev.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

const char kFtevEvent[] = "as-feature-event";
const char kFtevType[] = "application/x-as-feature-event+xml";

// Builds the same document for both directions of use: as one part inside the multipart body and
// as a whole NOTIFY body of its own.
std::string dndBody(bool on)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DoNotDisturbEvent><doNotDisturbOn>")
        + (on ? "true" : "false") + "</doNotDisturbOn></DoNotDisturbEvent>";
}

class ZorvFeatureEventsTest : public EventServerTest
{
protected:
    // Bounded wait for the account's subscription state.
    static bool waitForSubscription(pjsip_evsub_state wanted, int milliseconds)
    {
        // The state changes on the stack's side, so it is polled every 20 ms until the deadline.
        // The steady clock keeps the wait right when the system time is changed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Cleared in each round, so a failed query leaves nothing behind from the round
            // before. A failed query counts as "not yet" and does not end the wait, even when the
            // wanted state is NULL.
            pjsua_ftev_info info {};
            if (pjsua_ftev_get_info(state().accountId, &info) == PJ_SUCCESS && info.state == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Joins the recorded log into one text for failure messages. Each UTF-16 unit is narrowed to a
    // char, so only ASCII text comes out unchanged.
    static std::string logs()
    {
        std::string all;
        for (const std::u16string &line : ZorvRecorder::logs())
            all += std::string(line.begin(), line.end()) + "\n";
        return all;
    }

    // Reaches into the library's internal state, because the pjsua calls need the account id that
    // it holds.
    static zorv_internal::ZorvState &state() { return zorv_internal::state(); }
};

TEST_F(ZorvFeatureEventsTest, RequestsBeforeStartReportNotInitialized)
{
    // The fixture has started the softphone, so it is taken down first to reach the state under
    // test.
    disconnect();
    EXPECT_EQ(zorv_set_dnd(1), ZORV_DND_NOT_APPLIED);
    EXPECT_EQ(zorv_enable_call_forwarding(0, u"200", 0), ZORV_ERR_NOT_INITIALIZED);
    // The target is checked before the softphone's state: an empty one gives the parameter error
    // even though nothing is initialized.
    EXPECT_EQ(zorv_enable_call_forwarding(0, u"", 0), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(zorv_disable_call_forwarding(0), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(zorv_monitor_as_feature_events(1), ZORV_ERR_NOT_INITIALIZED);
    // Puts the softphone back up, as it was when the body began.
    ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
}

TEST_F(ZorvFeatureEventsTest, WithoutAnAccountNothingIsSubscribed)
{
    // The softphone runs but no account has been registered, so the answer is "not found" and no
    // longer "not initialized".
    EXPECT_EQ(zorv_monitor_as_feature_events(1), ZORV_ERR_NOT_FOUND);
    EXPECT_TRUE(ZorvRecorder::logged(u"zorv_monitor_as_feature_events: invalid account"));
    EXPECT_EQ(zorv_set_dnd(1), ZORV_DND_NOT_APPLIED);
    EXPECT_TRUE(ZorvRecorder::logged(u"Failed to change DND state"));
    // Blanks alone count as an empty target, and the parameter error comes out although there is
    // no account either.
    EXPECT_EQ(zorv_enable_call_forwarding(0, u"  ", 0), ZORV_ERR_INVALID_PARAMS);
    // One character above the limit, the shortest target that has to be refused for its length.
    std::u16string tooLong(ZORV_FORWARD_TARGET_MAX_CHARS + 1, u'1');
    EXPECT_EQ(zorv_enable_call_forwarding(0, tooLong.c_str(), 0), ZORV_ERR_INVALID_PARAMS);
}

// The whole life of the subscription: a change asked for before it runs waits for it,
// NOTIFY bodies reach the object side part by part (a quoted boundary included),
// forwarding changes carry the whole target, a foreign body type is refused, and
// switching monitoring off ends the subscription.
TEST_F(ZorvFeatureEventsTest, ChangesTravelAsSubscribeRefreshesAndNotifiesAsParts)
{
    const std::string target = "+3491123456789012345678901234567890123"; // 38 characters
    // The boundary "ab cd" holds a blank, so it must be quoted in the Content-Type header below,
    // and the parser has to take the quotes off before it looks for "--ab cd". The body has two
    // parts, do-not-disturb off and forwarding to 300.
    std::string multipart = "--ab cd\n"
                            "Content-Type: application/x-as-feature-event+xml\n\n"
        + dndBody(false)
        + "\n--ab cd\n"
          "Content-Type: application/x-as-feature-event+xml\n\n"
          "<CallForwardingAlwaysEvent><forwardTo>300</forwardTo></CallForwardingAlwaysEvent>\n"
          "--ab cd--";
    // The server's script, in the order in which the client must act. In the patterns a dot stands
    // for the angle brackets of the XML, and the backslash before the target escapes its leading
    // plus sign. NOTIFY 1 brings two parts, NOTIFYs 2 and 4 one each and NOTIFY 3 is refused with
    // 488, which gives the four parts counted below.
    std::string flow = recvSubscribe(check("firstev", "Event: as-feature-event") + check("firstexp", "Expires: 150")
                               + check("accept", "Accept: application/x-as-feature-event\\+xml, ?multipart/mixed"),
                           true)
        + answerSubscribe(200, 150, true)
        + sendNotify(1, kFtevEvent, "active;expires=150", "multipart/mixed;boundary=\"ab cd\"", multipart)
        + recvResponse(200)
        // The change asked for while the subscription started, then the same change again.
        + recvSubscribe(check("dnd1", "doNotDisturbOn.true./doNotDisturbOn")) + answerSubscribe()
        + recvSubscribe(check("dnd2", "doNotDisturbOn.true./doNotDisturbOn")) + answerSubscribe()
        + sendNotify(2, kFtevEvent, "active;expires=150", kFtevType, dndBody(true)) + recvResponse(200)
        + sendNotify(3, kFtevEvent, "active;expires=150", "text/plain", "dnd on")
        + recvResponse(488, check("accept488", "Accept: application/x-as-feature-event\\+xml, ?multipart/mixed"))
        + sendNotify(4, kFtevEvent, "active;expires=150", kFtevType, dndBody(true)) + recvResponse(200)
        + recvSubscribe(check("fwdtype", "forwardingType.forwardNoAns./forwardingType")
            + check("fwdon", "activateForward.true./activateForward")
            + check("fwdtarget", "forwardDN." + std::string("\\") + target + "./forwardDN")
            + check("fwdring", "ringCount.5./ringCount"))
        + answerSubscribe()
        + recvSubscribe(check("offtype", "forwardingType.forwardImmediate./forwardingType")
            + check("off", "activateForward.false./activateForward.\\s*./SetForwarding"))
        + answerSubscribe() + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(5, kFtevEvent, "terminated;reason=timeout", "", "") + recvResponse(200);
    // The second argument lists the names given to check() in the flow, in the same order; keep
    // the two in step when a step is added or removed.
    SippPeer server(eventServerScenario(
        flow, "firstev,firstexp,accept,dnd1,dnd2,accept488,fwdtype,fwdon,fwdtarget,fwdring,offtype,off,unsub"));
    // The 2 stands for two calls at the server, the registration and the subscription. The server
    // must be up before registerAt, which signs the account in there.
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    // No subscription yet: the change waits and the subscription starts.
    EXPECT_EQ(zorv_set_dnd(1), ZORV_DND_PENDING);
    EXPECT_TRUE(ZorvRecorder::logged(u"zorv_set_dnd: the feature subscription is starting"));

    ASSERT_TRUE(EventRecorder::waitForParts(2, 10000)) << logs() << server.diagnostics();
    // The next change is expected to be applied at once, which needs a running subscription; asked
    // for earlier, it could come back as pending like the first.
    ASSERT_TRUE(waitForSubscription(PJSIP_EVSUB_STATE_ACTIVE, 5000)) << server.diagnostics();
    std::vector<NotifyPartEvent> parts = EventRecorder::parts();
    // A part cut out of a multipart body keeps its own Content-Type header in front, whereas a
    // body that came whole starts with the XML declaration, as checked further down.
    EXPECT_EQ(parts[0].body.rfind(u"Content-Type: application/x-as-feature-event+xml", 0), 0u);
    EXPECT_NE(parts[0].body.find(u"<doNotDisturbOn>false</doNotDisturbOn>"), std::u16string::npos);
    // The flag is 0 while more parts of the same NOTIFY follow and 1 on its final one, so a
    // receiver can tell when the set is complete.
    EXPECT_EQ(parts[0].last, 0);
    EXPECT_NE(parts[1].body.find(u"<forwardTo>300</forwardTo>"), std::u16string::npos);
    EXPECT_EQ(parts[1].last, 1);

    // Do-not-disturb was already asked for, yet the same request is sent again: the script waits
    // for a second SUBSCRIBE with the value true.
    EXPECT_EQ(zorv_set_dnd(1), ZORV_DND_APPLIED);
    // The refused text/plain NOTIFY reaches nobody; the next one does.
    ASSERT_TRUE(EventRecorder::waitForParts(4, 10000)) << server.diagnostics();
    parts = EventRecorder::parts();
    ASSERT_EQ(parts.size(), 4u);
    // Entries 2 and 3 come from NOTIFYs 2 and 4. Each had a single body, so each is the last part
    // of its own NOTIFY.
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(parts[i].body.rfind(u"<?xml", 0), 0u);
        EXPECT_NE(parts[i].body.find(u"<doNotDisturbOn>true</doNotDisturbOn>"), std::u16string::npos);
        EXPECT_EQ(parts[i].last, 1);
    }
    pjsua_ftev_info info {};
    ASSERT_EQ(pjsua_ftev_get_info(state().accountId, &info), PJ_SUCCESS);
    // The first NOTIFY said false and the later ones true, so the account's record must have
    // followed the change.
    EXPECT_TRUE(info.dnd_on);

    std::u16string wideTarget(target.begin(), target.end());
    // Type 2 goes out as forwardNoAns with a ring count of 5. The blanks around the target must be
    // gone, since the pattern allows nothing between the tags but the 38 characters.
    EXPECT_EQ(zorv_enable_call_forwarding(2, (u" " + wideTarget + u" ").c_str(), 5), ZORV_SUCCESS);
    // Type 0 goes out as forwardImmediate with activateForward false and no target or ring count
    // after it.
    EXPECT_EQ(zorv_disable_call_forwarding(0), ZORV_SUCCESS);
    // Type 3 is out of range and is refused locally; the script has no step for another SUBSCRIBE
    // here.
    EXPECT_EQ(zorv_disable_call_forwarding(3), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(zorv_monitor_as_feature_events(0), ZORV_SUCCESS);
    // The script ends the subscription with a terminated NOTIFY after its 200, and the wait lasts
    // until the account shows no subscription any more.
    ASSERT_TRUE(waitForSubscription(PJSIP_EVSUB_STATE_NULL, 10000)) << server.diagnostics();

    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    // sipp ends with 0 only if the whole script ran and its checks matched, so this line is the
    // verdict on what the client sent.
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

} // namespace

// Signing out while subscribed ends every subscription with an un-SUBSCRIBE, within
// the wait for the un-REGISTER's answer.
TEST_F(ZorvFeatureEventsTest, DisconnectWhileRegisteredUnsubscribesEveryLiveSubscription)
{
    // One kind of subscription: what the server expects and sends, how the client starts it, and
    // how to wait until its first NOTIFY has reached the recorder.
    struct Case
    {
        const char *name;
        std::string event, type, body;
        std::function<int()> subscribe;
        std::function<bool()> notified;
    } cases[] = {
        {"feature events", kFtevEvent, kFtevType, dndBody(false), [] { return zorv_monitor_as_feature_events(1); },
            [] { return EventRecorder::waitForParts(1, 10000); }},
        {"busy lamp", "dialog", "application/dialog-info+xml",
            "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"0\" "
            "state=\"full\" entity=\"sip:200@127.0.0.1\"/>",
            [] {
                int id = -1;
                return zorv_dialog_info_subscribe(u"200", 1, -1, nullptr, &id);
            },
            [] { return EventRecorder::waitForBlfState(ZORV_BLF_TERMINATED, 0, 10000); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events kept from the round before would let the wait for this round's NOTIFY succeed too
        // early.
        EventRecorder::reset();
        // The script stops after answering the un-SUBSCRIBE and sends no terminated NOTIFY, so the
        // sign-out has to finish without one.
        std::string flow = recvSubscribe(check("event", "Event: " + c.event), true) + answerSubscribe(200, 600, true)
            + sendNotify(1, c.event, "active;expires=600", c.type, c.body) + recvResponse(200)
            + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0);
        SippPeer server(eventServerScenario(flow, "event,unsub"));
        ASSERT_TRUE(server.startServer(2, 20));
        registerAt(server);
        ASSERT_EQ(c.subscribe(), ZORV_SUCCESS);
        // Only after the NOTIFY has arrived is the subscription known to be live; an earlier
        // disconnect would meet one that is still starting.
        ASSERT_TRUE(c.notified()) << server.diagnostics();

        // The client is never told to unsubscribe. The SUBSCRIBE with Expires 0 that the script
        // waits for must come out of the disconnect alone.
        ASSERT_EQ(disconnect(), ZORV_SUCCESS);
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
        EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
        // Each round takes the whole softphone down, so the next one needs a fresh start before it
        // can register.
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    }
}
