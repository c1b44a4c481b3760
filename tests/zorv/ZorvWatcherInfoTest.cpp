// The watcher-information package ("presence.winfo") against sipp as the presence
// server on 127.0.0.1: who watches the user, from SUBSCRIBE to the end.

#include "AccountSubscription.h"
#include "EventServerScenario.h"
#include "EventServerTest.h"
#include "PjprojectTsanSuppressions.h"
#include "pjsip_winfo.h"
#include "zorv_p.h"

#include <pjsua-lib/pjsua_internal.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// What the stack's callbacks reported, in order.
struct WatcherEvents
{
    // Guards the three vectors below, which the stack's callbacks fill while the test's thread
    // waits for them and compares them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> counts; // watchers of each accepted NOTIFY with a document
    std::vector<int> states;
    std::vector<int> codes; // the final answer sent to each NOTIFY

    // The condition is tested with the mutex held, so it may read the vectors but must not lock
    // the mutex itself. It is tested before the first wait too, so an event that came early still
    // counts. The result is false if ten seconds pass without it.
    template <typename Condition> bool waitFor(Condition condition)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return condition(*this); });
    }
};

WatcherEvents g_events;

void onState(pjsip_evsub *sub, pjsip_event *)
{
    std::lock_guard<std::mutex> lock(g_events.mutex);
    g_events.states.push_back(pjsip_evsub_get_state(sub));
    g_events.changed.notify_all();
}

// Called for accepted documents only: a refused NOTIFY never reaches it.
void onNotify(pjsip_evsub *sub, pjsip_rx_data *, int *, pj_str_t **, pjsip_hdr *, pjsip_msg_body **)
{
    int count = -1;
    // The count is read before the mutex is taken, so the mutex covers nothing but the vector. A
    // failed read adds no entry, which the later comparison with {2} would show.
    bool read = pjsip_winfo_get_watcher_count(sub, &count) == PJ_SUCCESS;
    std::lock_guard<std::mutex> lock(g_events.mutex);
    if (read)
        g_events.counts.push_back(count);
    g_events.changed.notify_all();
}

void onTsx(pjsip_evsub *, pjsip_transaction *tsx, pjsip_event *)
{
    // Only NOTIFYs received here pass this test, not the SUBSCRIBEs the test sends. A server
    // transaction enters the completed state when its final answer goes out, so one NOTIFY gives
    // one code.
    if (tsx->role != PJSIP_ROLE_UAS || pjsip_method_cmp(&tsx->method, &pjsip_notify_method) != 0
        || tsx->state != PJSIP_TSX_STATE_COMPLETED)
        return;
    std::lock_guard<std::mutex> lock(g_events.mutex);
    g_events.codes.push_back(tsx->status_code);
    g_events.changed.notify_all();
}

// The order is that of pjsip_evsub_user: state, transaction, received refresh, received NOTIFY,
// client refresh, server timeout. The null entries leave those events to the stack.
const pjsip_evsub_user kCallbacks = {&onState, &onTsx, nullptr, &onNotify, nullptr, nullptr};

// The two watchers differ in status, event and display name, so values mixed up between them would
// show in the comparison.
const char kWatchers[] = R"(<?xml version="1.0"?>
<watcherinfo xmlns="urn:ietf:params:xml:ns:watcherinfo" version="0" state="full">
  <watcher-list resource="sip:alice@127.0.0.1" package="presence">
    <watcher id="w1" event="subscribe" status="pending">sip:bob@127.0.0.1</watcher>
    <watcher id="w2" event="approved" status="active" display-name="Carol">sip:carol@127.0.0.1</watcher>
  </watcher-list>
</watcherinfo>)";

using ZorvWatcherInfoTest = EventServerTest;

// The SUBSCRIBE names the package and its one Accept type; a document with two
// watchers is accepted and counted; a foreign body type is answered 488 and leaves the
// count alone; the un-SUBSCRIBE ends it.
TEST_F(ZorvWatcherInfoTest, WatchersArriveAndTheSubscriptionEnds)
{
    const char *winfoType = "application/watcherinfo+xml";
    // The checks are regular expressions, hence the escaped plus. The blank demanded after the
    // Accept type rules out a second type following a comma.
    std::string flow = recvSubscribe(check("event", "Event: presence.winfo")
                               + check("accept", "Accept: application/watcherinfo\\+xml[[:space:]]")
                               + check("expires", "Expires: 600"),
                           true)
        + answerSubscribe(200, 600, true) + sendNotify(1, "presence.winfo", "active;expires=600", winfoType, kWatchers)
        + recvResponse(200) + sendNotify(2, "presence.winfo", "active;expires=600", "text/plain", "two watchers")
        + recvResponse(488, check("accept488", "Accept: application/watcherinfo\\+xml"))
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(3, "presence.winfo", "terminated;reason=timeout", "", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "event,accept,expires,accept488,unsub"));
    ASSERT_TRUE(server.startServer(2, 40));
    registerAt(server);
    {
        // The record is global and may hold events of an earlier run. It is emptied before the
        // SUBSCRIBE goes out, as clearing it later could lose an answer.
        std::lock_guard<std::mutex> lock(g_events.mutex);
        g_events.counts.clear();
        g_events.states.clear();
        g_events.codes.clear();
    }

    // The stack's library accepts calls only from threads it knows, and this thread is about to
    // make some.
    zorv_internal::registerThread();
    pjsip_dialog *dlg = nullptr;
    pjsip_evsub *sub = nullptr;
    PJSUA_LOCK();
    int account = zorv_internal::state().accountId;
    std::string uri = "sip:alice@127.0.0.1:" + std::to_string(server.port());
    // pj_str only points at the characters, so uri has to stay alive and unchanged while the
    // request is in use.
    pj_str_t remote = pj_str(uri.data());
    sipext::SubscriptionRequest request {
        "test", account, pjsua_var.acc[account].contact, remote, &pjsip_winfo_create_uac, &kCallbacks, -1};
    pj_status_t status = sipext::startSubscription(request, &dlg, &sub);
    // Unlocking comes before the assertion, because a failed ASSERT leaves the function at once
    // and would keep the stack locked.
    PJSUA_UNLOCK();
    ASSERT_EQ(status, PJ_SUCCESS);

    // Two codes mean that both NOTIFYs are answered. The count of the first was stored before its
    // answer went out, so it can be compared now.
    ASSERT_TRUE(g_events.waitFor([](WatcherEvents &e) { return e.codes.size() >= 2; })) << server.diagnostics();
    {
        std::lock_guard<std::mutex> lock(g_events.mutex);
        EXPECT_EQ(g_events.counts, std::vector<int> {2});
        EXPECT_EQ(g_events.codes, (std::vector<int> {200, 488}));
    }
    // Keeps the dialog locked and alive, so that the count, the list and the closing SUBSCRIBE all
    // work on the same state of the subscription.
    pjsip_dlg_inc_lock(dlg);
    int count = 0;
    EXPECT_EQ(pjsip_winfo_get_watcher_count(sub, &count), PJ_SUCCESS);
    EXPECT_EQ(count, 2);
    // The list itself, as the accepted document gave it (the refused one changed nothing).
    sipext::WatcherInfo list;
    EXPECT_EQ(pjsip_winfo_get_status(sub, &list), PJ_SUCCESS);
    EXPECT_EQ(list.resource, "sip:alice@127.0.0.1");
    ASSERT_EQ(list.watchers.size(), 2u);
    // In these numbers pending and subscribe are 1, active and approved are 2. The first watcher
    // has no display-name attribute and so is expected with an empty text.
    struct Expected
    {
        const char *uri, *displayName;
        int status, event;
    } expected[] = {{"sip:bob@127.0.0.1", "", 1, 1}, {"sip:carol@127.0.0.1", "Carol", 2, 2}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.watchers[i].uri, expected[i].uri);
        EXPECT_EQ(list.watchers[i].displayName, expected[i].displayName);
        EXPECT_EQ(list.watchers[i].status, expected[i].status);
        EXPECT_EQ(list.watchers[i].event, expected[i].event);
    }
    EXPECT_EQ(sipext::sendSubscribe(sub, 0), PJ_SUCCESS);
    pjsip_dlg_dec_lock(dlg);
    // Only the last state matters here. Once it is terminated, neither sub nor dlg is used again.
    ASSERT_TRUE(g_events.waitFor([](WatcherEvents &e) {
        return !e.states.empty() && e.states.back() == PJSIP_EVSUB_STATE_TERMINATED;
    })) << server.diagnostics();

    disconnect();
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    // The header checks of the flow are made in the server's process, so their outcome reaches the
    // test through this result.
    EXPECT_EQ(server.wait(15000), 0) << server.diagnostics();
}

} // namespace
