// Presence subscriptions of the registered line against sipp as the presence server:
// rich PIDF, a resource list in a multipart/related body with a quoted boundary,
// XPIDF, a refused list, the refresh with the package's 300 seconds, and the end.

#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"
#include "PresenceWatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the watch callback read from inside the callback.
struct WatchRecorder
{
    // The recorder's state sits in function-local statics because the watch callback is a plain
    // function without a user pointer. They are created on first use and are shared by the tests
    // of this program.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &changed()
    {
        static std::condition_variable c;
        return c;
    }
    // Guarded by mutex(). The index of a report is its place in the order of arrival since SetUp
    // cleared the list.
    static std::vector<sipext::PresenceWatchInfo> &reports()
    {
        static std::vector<sipext::PresenceWatchInfo> r;
        return r;
    }
    // Takes a snapshot at the moment of the callback, since the watch's information changes with
    // later NOTIFYs. The watch is queried before the recorder's lock is taken, so the two are not
    // nested here. A failed query adds no report and so does not shift the indexes the tests rely
    // on.
    static void onWatchState(int watchId)
    {
        sipext::PresenceWatchInfo info;
        if (sipext::presenceWatchInfo(watchId, &info) != PJ_SUCCESS)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex());
            reports().push_back(info);
        }
        changed().notify_all();
    }
    // The count is the total since SetUp, not the number of further reports: after waitFor(1), the
    // next report is awaited with waitFor(2). Reports that are already there satisfy it at once,
    // and false means the time ran out.
    static bool waitFor(size_t count, int milliseconds = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return changed().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [=] { return reports().size() >= count; });
    }
    // Returns a copy, so the caller can read it without the lock while new reports make the vector
    // grow. An index without a report throws from at(), hence the waitFor before it.
    static sipext::PresenceWatchInfo report(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return reports().at(index);
    }
};

// Adds the presence watch module to the event server fixture: it starts after the base class has
// set up the stack and shuts down before the base class takes the stack down.
class ZorvPresenceWatchTest : public EventServerTest
{
protected:
    void SetUp() override
    {
        EventServerTest::SetUp();
        {
            // Drops the reports of the previous test before the callback is set, so that the
            // indexes begin at 0 again.
            std::lock_guard<std::mutex> lock(WatchRecorder::mutex());
            WatchRecorder::reports().clear();
        }
        sipext::PresenceWatchCallbacks watchCallbacks {&WatchRecorder::onWatchState};
        ASSERT_EQ(sipext::presenceWatchInit(&watchCallbacks), PJ_SUCCESS);
    }
    void TearDown() override
    {
        sipext::presenceWatchShutdown();
        EventServerTest::TearDown();
    }

    // Watches the "team" list at the server; *watchId is the watch.
    static void watchTeam(const SippPeer &server, int *watchId)
    {
        // The pj_str_t merely points into target, which therefore has to live until the add
        // returns. The id comes back through a pointer because gtest's ASSERT macros need a
        // function that returns void.
        const std::string target = "sip:team@127.0.0.1:" + std::to_string(server.port());
        pj_str_t uri = pj_str(const_cast<char *>(target.c_str()));
        ASSERT_EQ(sipext::presenceWatchAdd(&uri, watchId), PJ_SUCCESS);
    }
};

// The basic status and the contact are in the tuple, while activity, display name and note are in
// the person element; the test expects them merged into one resource.
const char kRichPidf[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<presence xmlns="urn:ietf:params:xml:ns:pidf" xmlns:dm="urn:ietf:params:xml:ns:pidf:data-model" xmlns:rpid="urn:ietf:params:xml:ns:pidf:rpid" xmlns:c="urn:ietf:params:xml:ns:pidf:cipid" entity="sip:bob@example.com">
<tuple id="t1"><status><basic>open</basic></status><contact>sip:bob@example.com</contact></tuple>
<dm:person id="p1"><rpid:activities><rpid:busy/></rpid:activities><c:display-name>Bob Builder</c:display-name><dm:note>On the phone</dm:note></dm:person>
</presence>)";

// Builds the list body: an RLMI root and one PIDF part. Bob's instance points to that part by its
// cid "bob@x", while carol's is pending and has no cid. Bob's document has two tuples: the one of
// class "presence" gives the main status, and the one with the bob-desk contact is expected among
// the others. The caller supplies the list's attributes, so the same body can be made acceptable
// or not.
std::string related(const std::string &listAttributes)
{
    return "--list boundary\n"
           "Content-Type: application/rlmi+xml\n"
           "Content-ID: <root@x>\n\n"
           "<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"sip:team@example.com\" "
        + listAttributes
        + "><resource uri=\"sip:bob@example.com\"><instance id=\"i1\" state=\"active\" cid=\"bob@x\"/></resource>"
          "<resource uri=\"sip:carol@example.com\"><instance id=\"i2\" state=\"pending\"/></resource></list>\n"
          "--list boundary\n"
          "Content-Type: application/pidf+xml\n"
          "Content-ID: <bob@x>\n\n"
          "<presence entity=\"sip:bob@example.com\"><tuple id=\"m\"><status><basic>open</basic></status>"
          "<class>presence</class></tuple><tuple id=\"w\"><status><basic>open</basic></status>"
          "<contact>sip:bob-desk@example.com</contact><note>desk</note><class>team</class></tuple></presence>\n"
          "--list boundary--";
}

// The boundary contains a space, so it is legal only as a quoted string. The start parameter names
// the Content-ID of the RLMI part in related().
const char kRelatedType[]
    = "multipart/related;type=\"application/rlmi+xml\";start=\"<root@x>\";boundary=\"list boundary\"";

// The presentity and the address carry different URIs. The test expects the presentity's as the
// contact, with its ";method=SUBSCRIBE" kept.
const char kXpidf[] = R"(<?xml version="1.0"?>
<presence><presentity uri="sip:dave@example.com;method=SUBSCRIBE"/><atom id="a1"><address uri="sip:dave@example.com;user=ip" priority="0.800000"><status status="open"/></address></atom></presence>)";

const char kClosedPidf[]
    = R"(<presence entity="sip:bob@example.com"><tuple id="t1"><status><basic>closed</basic></status></tuple></presence>)";

} // namespace

// The watch is expected to report four times: once for each of the three accepted NOTIFYs and once
// for the end. Neither the refresh nor the refused list adds a report, which is why the indexes 0
// to 3 below are fixed.
TEST_F(ZorvPresenceWatchTest, ReadsRichListsAndXpidfRefreshesAndEndsAfterARefusedList)
{
    // The server grants 7 seconds although 300 were asked for, so the refresh comes after about 2
    // seconds and must ask for 300 again, not for the granted 7. Its answer then grants 300, which
    // keeps another refresh out of the rest of the scenario. The number given to sendNotify is the
    // CSeq and goes up with each NOTIFY.
    const std::string flow = recvSubscribe(check("event", "Event: presence") + check("expires", "Expires: 300")
                                     + check("accept", "Accept: multipart/related, application/rlmi\\+xml")
                                     + check("supported", "Supported: eventlist"),
                                 true)
        + answerSubscribe(200, 7, true) // refreshed about 5 seconds before it runs out
        + sendNotify(1, "presence", "active;expires=7", "application/pidf+xml", kRichPidf)
        + recvResponse(200)
        // A list server requires "eventlist" in its NOTIFYs.
        + sendNotify(2, "presence", "active;expires=7", kRelatedType, related("version=\"1\" fullState=\"true\""),
            "      Require: eventlist\n")
        + recvResponse(200) + sendNotify(3, "presence", "active;expires=7", "application/xpidf+xml", kXpidf)
        + recvResponse(200) + recvSubscribe(check("refresh", "Expires: 300"))
        + answerSubscribe(200, 300)
        // A list without its fullState attribute is refused as a whole, and the
        // subscriber ends a subscription whose NOTIFY it refused.
        + sendNotify(4, "presence", "active;expires=300", kRelatedType, related("version=\"2\""))
        + recvResponse(488, check("refusedaccept", "Accept: application/pidf\\+xml, application/xpidf\\+xml"))
        + recvSubscribe(check("unsubscribe", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(5, "presence", "terminated;reason=timeout", "", "") + recvResponse(200);
    // The names are those of the checks in the flow. sipp does not start with a variable that is
    // set but not referenced, so a new check needs its name here too.
    SippPeer server(eventServerScenario(flow, "event,expires,accept,supported,refresh,refusedaccept,unsubscribe"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);

    int watchId = -1;
    watchTeam(server, &watchId);
    // Waiting for all four reports first lets the checks below read them without racing the
    // server. The time has to cover the wait for the refresh as well.
    ASSERT_TRUE(WatchRecorder::waitFor(4, 15000)) << server.diagnostics();

    // Rich presence: the person's activity, note and display name land in the first resource.
    const sipext::PresenceWatchInfo rich = WatchRecorder::report(0);
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    ASSERT_EQ(rich.resources.size(), 1u);
    EXPECT_TRUE(rich.resources[0].main.basicOpen);
    EXPECT_EQ(rich.resources[0].contact, "sip:bob@example.com");
    EXPECT_EQ(rich.resources[0].rpid.activity, sipext::kRpidActivityBusy);
    EXPECT_EQ(rich.resources[0].rpid.note, "On the phone");
    EXPECT_EQ(rich.resources[0].cipid.displayName, "Bob Builder");

    // The resource list, split at its quoted boundary.
    const sipext::PresenceWatchInfo list = WatchRecorder::report(1);
    ASSERT_EQ(list.resources.size(), 2u);
    EXPECT_EQ(list.resources[0].contact, "sip:bob@example.com");
    EXPECT_TRUE(list.resources[0].main.basicOpen);
    ASSERT_EQ(list.resources[0].others.size(), 1u);
    EXPECT_EQ(list.resources[0].others[0].contact, "sip:bob-desk@example.com");
    EXPECT_EQ(list.resources[1].instanceState, "pending");

    const sipext::PresenceWatchInfo xpidf = WatchRecorder::report(2);
    // A new document replaces the resources: the two of the list before are gone and dave is the
    // only one left.
    ASSERT_EQ(xpidf.resources.size(), 1u);
    EXPECT_TRUE(xpidf.resources[0].main.basicOpen);
    EXPECT_EQ(xpidf.resources[0].contact, "sip:dave@example.com;method=SUBSCRIBE");

    // The refused list changed nothing the subscription had accepted.
    const sipext::PresenceWatchInfo ended = WatchRecorder::report(3);
    EXPECT_EQ(ended.state, PJSIP_EVSUB_STATE_TERMINATED);
    // NOTIFYs 1 to 3 count. Number 4 was refused with 488, and number 5 ends the subscription
    // without a body.
    EXPECT_EQ(ended.acceptedNotifies, 3u);
    // The refused list named two resources, so a single one with the XPIDF contact shows that none
    // of it was stored.
    ASSERT_EQ(ended.resources.size(), 1u);
    EXPECT_EQ(ended.resources[0].contact, xpidf.resources[0].contact);
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    // The scenario completes only after the line has un-registered, so this wait follows
    // unregister(). Zero covers the header checks made on sipp's side.
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

// A body without Content-Type cannot be read: it is refused, not taken as no body.
TEST_F(ZorvPresenceWatchTest, BodyWithoutContentTypeIsRefusedWithAWarning)
{
    // The empty type makes the NOTIFY carry a document without Content-Type, and 400 with a
    // warning is expected. In the pattern, "[^ ]+" takes the warning's agent, whatever its name,
    // and the dot before "Message" takes the opening quote. The test does not stop the watch
    // itself: the un-SUBSCRIBE follows from the refusal.
    const std::string flow = recvSubscribe(check("expires", "Expires: 300"), true) + answerSubscribe(200, 300, true)
        + sendNotify(1, "presence", "active;expires=300", "", kClosedPidf)
        + recvResponse(400, check("untyped", "Warning: 399 [^ ]+ .Message body is not present."))
        + recvSubscribe(check("unsubscribe", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(2, "presence", "terminated", "", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "expires,untyped,unsubscribe"));
    ASSERT_TRUE(server.startServer(2, 30));
    registerAt(server);

    int watchId = -1;
    watchTeam(server, &watchId);
    // The refused NOTIFY gives no report, so the first one to arrive is already the end of the
    // subscription, with no accepted NOTIFY counted.
    ASSERT_TRUE(WatchRecorder::waitFor(1, 15000)) << server.diagnostics();
    const sipext::PresenceWatchInfo ended = WatchRecorder::report(0);
    EXPECT_EQ(ended.state, PJSIP_EVSUB_STATE_TERMINATED);
    EXPECT_EQ(ended.acceptedNotifies, 0u);
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

// A list whose resources carry no presence document yet (as at the start of a list
// subscription) and a plain XML body are taken, not refused.
TEST_F(ZorvPresenceWatchTest, ListsWithoutPresenceDocumentsAndPlainXmlAreTaken)
{
    // The multipart body consists of the RLMI root alone, and bob's instance has no cid that would
    // point to a document.
    const std::string listOnly = "--list boundary\nContent-Type: application/rlmi+xml\nContent-ID: <root@x>\n\n"
                                 "<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"sip:team@example.com\" "
                                 "version=\"0\" fullState=\"true\"><resource uri=\"sip:bob@example.com\">"
                                 "<instance id=\"i1\" state=\"pending\"/></resource></list>\n--list boundary--";
    // The plain XML body gets 200 like the list, but it neither adds a report nor raises the
    // accepted count, as the checks at the end show.
    const std::string flow = recvSubscribe(check("expires", "Expires: 300"), true) + answerSubscribe(200, 300, true)
        + sendNotify(1, "presence", "active;expires=300", kRelatedType, listOnly) + recvResponse(200)
        + sendNotify(2, "presence", "active;expires=300", "application/xml", "<anything/>") + recvResponse(200)
        + recvSubscribe(check("unsubscribe", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(3, "presence", "terminated", "", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "expires,unsubscribe"));
    ASSERT_TRUE(server.startServer(2, 30));
    registerAt(server);

    int watchId = -1;
    watchTeam(server, &watchId);
    ASSERT_TRUE(WatchRecorder::waitFor(1)) << server.diagnostics();
    const sipext::PresenceWatchInfo list = WatchRecorder::report(0);
    ASSERT_EQ(list.resources.size(), 1u);
    // Without a document the contact comes from the list's resource URI, and the basic status
    // stays closed.
    EXPECT_EQ(list.resources[0].contact, "sip:bob@example.com");
    EXPECT_EQ(list.resources[0].instanceState, "pending");
    EXPECT_FALSE(list.resources[0].main.basicOpen);

    // The plain XML body is answered (its CSeq seen twice in sipp's log) before the
    // stop's un-SUBSCRIBE goes out.
    auto plainXmlAnswered = [&server] {
        // The text appears once in the NOTIFY sipp sends and once in the 200 that echoes the CSeq.
        // The second search starts one character further on, as it would otherwise find the first
        // place again.
        const std::string log = server.messages();
        const size_t first = log.find("CSeq: 2 NOTIFY");
        return first != std::string::npos && log.find("CSeq: 2 NOTIFY", first + 1) != std::string::npos;
    };
    // No report announces the plain XML body, so sipp's log is polled for up to 200 times 25 ms, 5
    // seconds. Stopping sooner could bring the un-SUBSCRIBE to sipp while its scenario still waits
    // for the 200. The ASSERT below tells success from a timeout.
    for (int i = 0; i < 200 && !plainXmlAnswered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(plainXmlAnswered()) << server.diagnostics();
    ASSERT_EQ(sipext::presenceWatchStop(watchId), PJ_SUCCESS);
    ASSERT_TRUE(WatchRecorder::waitFor(2)) << server.diagnostics();
    EXPECT_EQ(WatchRecorder::report(1).state, PJSIP_EVSUB_STATE_TERMINATED);
    // Just the list counts: neither the plain XML body nor the final NOTIFY without a body is
    // included.
    EXPECT_EQ(WatchRecorder::report(1).acceptedNotifies, 1u);
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

// Follows a watch that its owner ends: add, one report, stop, the closing NOTIFY, and then
// removal.
TEST_F(ZorvPresenceWatchTest, StoppingSendsTheUnsubscribeAndFreesTheSlot)
{
    const std::string flow = recvSubscribe(check("expires", "Expires: 300"), true) + answerSubscribe(200, 300, true)
        + sendNotify(1, "presence", "active;expires=300", "application/pidf+xml", kClosedPidf) + recvResponse(200)
        + recvSubscribe(check("unsubscribe", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(2, "presence", "terminated", "", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "expires,unsubscribe"));
    ASSERT_TRUE(server.startServer(2, 30));
    registerAt(server);

    // The string stays in scope for the whole test, as uri points into it without a copy.
    const std::string target = "sip:bob@127.0.0.1:" + std::to_string(server.port());
    pj_str_t uri = pj_str(const_cast<char *>(target.c_str()));
    int watchId = -1;
    ASSERT_EQ(sipext::presenceWatchAdd(&uri, &watchId), PJ_SUCCESS);
    ASSERT_TRUE(WatchRecorder::waitFor(1)) << server.diagnostics();
    // Uses at() so that a report without resources throws and fails the test, where an unchecked
    // index would be undefined behaviour.
    EXPECT_FALSE(WatchRecorder::report(0).resources.at(0).main.basicOpen);

    ASSERT_EQ(sipext::presenceWatchStop(watchId), PJ_SUCCESS);
    // The second report arrives once the subscription has terminated, so the line un-registers
    // after the watch's dialog is over.
    ASSERT_TRUE(WatchRecorder::waitFor(2)) << server.diagnostics();
    EXPECT_EQ(WatchRecorder::report(1).state, PJSIP_EVSUB_STATE_TERMINATED);
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();

    // Stopping ends the subscription but keeps the watch's entry, so it can still be removed here.
    // After that the id is unknown and a query returns PJ_ENOTFOUND.
    EXPECT_EQ(sipext::presenceWatchRemove(watchId), PJ_SUCCESS);
    sipext::PresenceWatchInfo gone;
    EXPECT_EQ(sipext::presenceWatchInfo(watchId, &gone), PJ_ENOTFOUND);
    // A URI of length zero is turned down with PJ_EINVAL before anything could be sent; the line
    // is already un-registered by now.
    pj_str_t empty = {nullptr, 0};
    EXPECT_EQ(sipext::presenceWatchAdd(&empty, &watchId), PJ_EINVAL);
}
