/*
 * Exercises HTTPHelper end to end: a test sends through a helper and an HTTPSession to a loopback
 * server, then compares what the server received with the events a recorder collected from the
 * communicator's dispatcher. Three groups of table tests need no server and check how statuses,
 * the user agent suffix and proxy settings are derived. The fixture builds the communicator on
 * fake core services, so configuration has to be set before the send that should use it. Events
 * can arrive on another thread, so tests of asynchronous sends wait for a number of events before
 * they look at them. The later tests abort, resend or delete helpers at awkward moments, including
 * from inside their own reports.
 */
#include "HTTPHelper.h"
#include "ConfigurationProperties.h"
#include "ServiceId.h"

#include "CLBuffer.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "FakeCoreServices.h"
#include "HTTPProxyEvent.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "HangWatch.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "QueuedPoster.h"
#include "TestCertificateAuthority.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

// QString reads a std::string as UTF-8, so non-ASCII text survives a round trip through this
// function and utf8().
CLString text(const std::string &value)
{
    return CLString(QString::fromStdString(value));
}

std::string utf8(const CLString &value)
{
    return value.toQString().toStdString();
}

Response answer(int status, const std::string &body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

// What reached the dispatcher, in order, from whichever thread posted it.
class EventRecorder : public EventListener
{
public:
    // A flat copy of one event that owns its body bytes, so it stays usable after the event and
    // its buffer are gone. The fields of the other event kind stay zero.
    struct Seen
    {
        bool proxyEvent;
        int requestId; // response events
        int status;
        // Follows from a non-null buffer, not from its length: an answer of zero bytes, such as
        // the 204 case below, has hasBody true and an empty body.
        bool hasBody;
        std::string body;
        int proxyCode; // proxy events
    };

    // The dispatcher is not owned and must outlive the recorder, because the destructor
    // unsubscribes through it. Subscribing happens in the body, when the lock and the list are
    // already constructed, since an event may come from another thread at once.
    explicit EventRecorder(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->Subscribe(this, HTTPResponseEvent::Type);
        m_dispatcher->Subscribe(this, HTTPProxyEvent::Type);
    }
    ~EventRecorder() override
    {
        m_dispatcher->Unsubscribe(this, HTTPResponseEvent::Type);
        m_dispatcher->Unsubscribe(this, HTTPProxyEvent::Type);
    }

    // Everything that is not a proxy event is read as a response event, which holds only because
    // the constructor subscribes to just these two types. Another subscription needs its own
    // branch here.
    void OnEvent(const CommunicatorEvent &event) override
    {
        Seen seen {};
        if (event.GetType() == HTTPProxyEvent::Type) {
            seen.proxyEvent = true;
            seen.proxyCode = HTTPProxyEvent(event).GetCode();
        } else {
            HTTPResponseEvent response(event);
            seen.requestId = response.GetRequestId();
            seen.status = response.GetStatus();
            if (const CLBuffer *body = response.GetBody()) {
                seen.hasBody = true;
                // The length is passed explicitly, so a body may contain zero bytes without being
                // cut short.
                seen.body.assign(reinterpret_cast<const char *>(body->data()), body->length());
            }
        }
        // The event is decoded before the lock is taken, so the lock covers no more than the
        // append and the wake-up.
        std::lock_guard<std::mutex> locker(m_lock);
        m_seen.push_back(seen);
        m_changed.notify_all();
    }

    // Counts all events since the recorder was made, not those since the call. A test with several
    // rounds therefore passes the earlier count plus one. Events that are already there satisfy it
    // at once, and false means the timeout passed first.
    bool waitFor(size_t count, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] { return m_seen.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // recording.
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_seen;
    }
    // The response events of one request id, in order.
    std::vector<Seen> of(int requestId) const
    {
        std::vector<Seen> found;
        // The range expression is evaluated before the loop variable of the same name exists, so
        // this calls the method. The filter then runs on that snapshot without holding the lock.
        for (const Seen &seen : seen()) {
            if (!seen.proxyEvent && seen.requestId == requestId)
                found.push_back(seen);
        }
        return found;
    }

private:
    EventDispatcher *m_dispatcher;
    // Mutable because the const readers have to lock it too.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

// Every test gets its own services, communicator, recorder and session. The services are declared
// before the communicator, which is given their address, so they are destroyed after it.
class HTTPHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Static, so that the addresses of argc and argv given to the communicator stay valid
        // however long it uses them.
        static char program[] = "lumadesk";
        static char *argv[] = {program, nullptr};
        static int argc = 1;
        communicator = std::make_unique<Communicator>(
            &argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &services);
        // A fatal failure in SetUp keeps the test body from running, so no test has to cope with a
        // half-built communicator.
        ASSERT_TRUE(communicator->Initialize().isSuccess());
        // configure() dereferences this pointer, so its absence is caught here and not as a crash
        // inside a test.
        ASSERT_NE(services.configuration, nullptr);
        recorder = std::make_unique<EventRecorder>(communicator->GetEventDispatcher());
    }
    void TearDown() override
    {
        // The recorder goes first: its destructor still needs the dispatcher, which it got from
        // the communicator.
        recorder.reset();
        communicator.reset();
    }

    // Numbers such as the mode or the port are stored as text too. Proxy settings are read while a
    // send is being prepared, so a value set after that comes too late for the request.
    void configure(int id, const std::string &value) { services.configuration->Set(id, QString::fromStdString(value)); }

    FakeCoreServices services;
    std::unique_ptr<Communicator> communicator;
    std::unique_ptr<EventRecorder> recorder;
    HTTPSession session;
};

// Tells the test when the head of an answer has come.
class HeadWatchingHelper : public HTTPHelper
{
public:
    using HTTPHelper::HTTPHelper;
    // A promise can be fulfilled once; a second head on the same helper would make set_value
    // throw. Use such a helper for a single request with a single head.
    void onResponseHeaders(const HTTPResponse &) override { headCame.set_value(); }
    std::promise<void> headCame;
};

// Polls for up to 500 times 10 ms, about 5 seconds. The count is taken again after the loop, so a
// request that arrives during the last sleep still counts as success.
bool waitForRequests(const LoopbackHttpServer &server, size_t count)
{
    for (int i = 0; i < 500 && server.requests().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.requests().size() >= count;
}

// Keeps addresses for comparison only, since the helpers behind them are going away. A repeated
// call would add a second entry, so the size of the list shows whether a helper was reported
// exactly once.
class DestructionRecorder : public HTTPHelper::DestructionHandler
{
public:
    void OnHTTPHelperDestroyed(HTTPHelper *helper) override { destroyed.push_back(helper); }
    std::vector<HTTPHelper *> destroyed;
};

// Runs a handler inside the report of the first response event of one request
// id, on whichever thread that report is handed out.
class FirstReportHandler : public EventListener
{
public:
    FirstReportHandler(EventDispatcher *dispatcher, int requestId, std::function<void()> handler)
        : m_dispatcher(dispatcher)
        , m_requestId(requestId)
        , m_handler(std::move(handler))
    {
        // Subscribed last, when every member including the future is ready, because a matching
        // event may arrive on another thread immediately.
        m_dispatcher->Subscribe(this, HTTPResponseEvent::Type);
    }
    ~FirstReportHandler() override { m_dispatcher->Unsubscribe(this, HTTPResponseEvent::Type); }

    void OnEvent(const CommunicatorEvent &event) override
    {
        // The order of the two conditions matters: reports of other requests must return before
        // the exchange, or they would use up the single run. The exchange gives the old value, so
        // one caller gets through, even when the handler itself causes another report for the same
        // id before it has finished.
        if (HTTPResponseEvent(event).GetRequestId() != m_requestId || m_ran.exchange(true))
            return;
        m_handler();
        // Signalled after the handler has returned, so a successful wait means its effects are
        // complete, not just that it has begun.
        m_done.set_value();
    }
    // Bounded; with queued events they are dispatched here meanwhile.
    bool waitUntilDone(QueuedPoster *poster)
    {
        // 2000 rounds of 5 ms give roughly 10 seconds. With a poster the handler runs on the
        // calling thread inside Drain(), so the caller must not hold anything the handler needs.
        for (int i = 0; i < 2000; ++i) {
            if (poster)
                poster->Drain();
            if (m_finished.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
                return true;
        }
        return false;
    }

private:
    EventDispatcher *m_dispatcher;
    int m_requestId;
    std::function<void()> m_handler;
    std::atomic<bool> m_ran {false};
    std::promise<void> m_done;
    // Must stay below m_done: members are initialised in declaration order, and this one takes its
    // future from that promise.
    std::future<void> m_finished = m_done.get_future();
};

} // namespace

// Neither the code nor the result is enough alone. ResultFailed with 404 keeps 404, with 200 or
// 301 it means a broken transfer and gives 0, and with no code at all it gives 404. The body is
// handed on exactly where the status comes out as 200, so 204 and 299 carry it and 199 does not.
TEST(HTTPHelperStatusTest, TwoHundredsBecomeTwoHundredAndOnlyTheyCarryTheBody)
{
    struct Case
    {
        int httpCode;
        int result;
        int status;
        bool withBody;
    } cases[] = {
        {200, HTTPResponse::ResultSuccess, 200, true},
        {204, HTTPResponse::ResultSuccess, 200, true},
        {299, HTTPResponse::ResultSuccess, 200, true},
        {199, HTTPResponse::ResultSuccess, 199, false},
        {301, HTTPResponse::ResultSuccess, 301, false},
        {404, HTTPResponse::ResultFailed, 404, false},
        {407, HTTPResponse::ResultFailed, 407, false},
        {500, HTTPResponse::ResultFailed, 500, false},
        // No HTTP answer: by the transfer's result.
        {0, HTTPResponse::ResultSuccess, 200, true},
        {0, HTTPResponse::ResultFailed, 404, false},
        {0, HTTPResponse::ResultCouldNotConnect, 0, false},
        {0, HTTPResponse::ResultAborted, 0, false},
        {0, HTTPResponse::ResultTimedOut, 0, false},
        {0, HTTPResponse::ResultNotResolved, 0, false},
        {0, HTTPResponse::ResultOutOfMemory, 0, false},
        {0, HTTPResponse::ResultNotPerformed, 0, false},
        {0, HTTPResponse::ResultTooLarge, 0, false},
        // The head had come, the transfer did not complete: never an answer.
        {200, HTTPResponse::ResultAborted, 0, false},
        {200, HTTPResponse::ResultTimedOut, 0, false},
        {200, HTTPResponse::ResultTooLarge, 0, false},
        {200, HTTPResponse::ResultFailed, 0, false}, // cut off by the peer
        {301, HTTPResponse::ResultFailed, 0, false},
        {500, HTTPResponse::ResultAborted, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.httpCode) + " result " + std::to_string(c.result));
        HTTPResponse response;
        response.setHttpCode(c.httpCode);
        response.setResult(c.result);
        // Starts as the opposite of the expected value, so the check fails if ResponseStatus
        // leaves the flag untouched.
        bool withBody = !c.withBody;
        EXPECT_EQ(HTTPHelper::ResponseStatus(response, &withBody), c.status);
        EXPECT_EQ(withBody, c.withBody);
    }
}

// The version is read from the leading numbers of the release: "6.1.0-13-amd64" gives 6.1, while
// "6.rc1" has no numeric second part and gives 6. A release that does not start with a number
// leaves the name alone. With an empty or null name the suffix is plain Linux, and even a valid
// release such as "6.1" is dropped.
TEST(HTTPHelperUserAgentTest, SuffixNamesTheKernelWithItsMajorAndMinorVersion)
{
    struct Case
    {
        const char *name;
        const char *release;
        const char16_t *suffix;
    } cases[] = {
        {"Linux", "6.1.0-13-amd64", u" (Linux 6.1)"},
        {"Linux", "5.10.197", u" (Linux 5.10)"},
        {"Linux", "6", u" (Linux 6)"},
        {"Linux", "6.rc1", u" (Linux 6)"},
        {"Linux", "unknown", u" (Linux)"},
        {"Linux", "", u" (Linux)"},
        {"Linux", nullptr, u" (Linux)"},
        {"FreeBSD", "13.2-RELEASE", u" (FreeBSD 13.2)"},
        {"", "6.1", u" (Linux)"},
        {nullptr, nullptr, u" (Linux)"},
    };
    for (const Case &c : cases) {
        // Constructing a std::string from a null pointer is undefined, so null inputs get a
        // printable name for the trace.
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " + (c.release ? c.release : "(null)"));
        EXPECT_EQ(HTTPHelper::SystemSuffix(c.name, c.release), CLString(c.suffix));
    }
}

// The chosen profile decides first. With 4, modes 0, 1 and 2 override the automatic switch, and an
// unset, unknown or non-numeric mode falls back to it. With 3 only the switch counts, so a
// complete manual proxy is ignored. With 1 the system proxy is off even though the switch is on.
TEST(HTTPHelperProxyTest, SettingsFollowTheProfileAndTheProxyMode)
{
    using S = HTTPHelper::ProxySettings;
    struct Case
    {
        const char *name;
        // Properties not listed here are absent for the case, which is different from being set to
        // an empty string or to 0.
        std::vector<std::pair<int, const char *>> values;
        int opCo; // 4: none chosen
        // Unchanged is a third answer beside on and off: it leaves the session's mode alone. Mode
        // 1 yields it, and so does mode 2 when the host is empty or the port is missing, 0 or not
        // a number.
        S::SystemProxy system;
        const char *explicitProxy;
        // Expected only if both user name and password are set and the mode makes use of them. An
        // unusable manual proxy drops the credentials as well, as the empty host case shows.
        bool credentials;
    } cases[] = {
        {"nothing set", {}, 4, S::SystemProxyOff, "", false},
        {"automatic proxy", {{CM_PROP_NETWORK_PROXY_TYPE, "1"}}, 4, S::SystemProxyOn, "", false},
        {"other mode, automatic", {{CM_PROP_NETWORK_PROXY_TYPE, "1"}, {CM_PROP_NETWORK_PROXY_TYPE_UI, "7"}}, 4,
            S::SystemProxyOn, "", false},
        {"mode not a number", {{CM_PROP_NETWORK_PROXY_TYPE, "1"}, {CM_PROP_NETWORK_PROXY_TYPE_UI, "two"}}, 4,
            S::SystemProxyOn, "", false},
        {"mode 0 wins over automatic",
            {{CM_PROP_NETWORK_PROXY_TYPE, "1"}, {CM_PROP_NETWORK_PROXY_TYPE_UI, "0"},
                {CM_PROP_NETWORK_PROXY_HOST, "proxy"}},
            4, S::SystemProxyOff, "", false},
        {"mode 1: credentials only",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "1"}, {CM_PROP_NETWORK_PROXY_USERNAME, "u"},
                {CM_PROP_NETWORK_PROXY_PASSWORD, "p"}},
            4, S::SystemProxyUnchanged, "", true},
        {"mode 1 without a password", {{CM_PROP_NETWORK_PROXY_TYPE_UI, "1"}, {CM_PROP_NETWORK_PROXY_USERNAME, "u"}}, 4,
            S::SystemProxyUnchanged, "", false},
        {"mode 2: manual with credentials",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "2"}, {CM_PROP_NETWORK_PROXY_HOST, "proxy.example"},
                {CM_PROP_NETWORK_PROXY_PORT, "3128"}, {CM_PROP_NETWORK_PROXY_USERNAME, "u"},
                {CM_PROP_NETWORK_PROXY_PASSWORD, "p"}},
            4, S::SystemProxyOff, "proxy.example:3128", true},
        {"mode 2 without credentials",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "2"}, {CM_PROP_NETWORK_PROXY_HOST, "proxy"},
                {CM_PROP_NETWORK_PROXY_PORT, "8080"}},
            4, S::SystemProxyOff, "proxy:8080", false},
        {"mode 2, empty host: nothing",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "2"}, {CM_PROP_NETWORK_PROXY_HOST, ""},
                {CM_PROP_NETWORK_PROXY_PORT, "3128"}, {CM_PROP_NETWORK_PROXY_USERNAME, "u"},
                {CM_PROP_NETWORK_PROXY_PASSWORD, "p"}},
            4, S::SystemProxyUnchanged, "", false},
        {"mode 2, port 0: nothing",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "2"}, {CM_PROP_NETWORK_PROXY_HOST, "proxy"},
                {CM_PROP_NETWORK_PROXY_PORT, "0"}},
            4, S::SystemProxyUnchanged, "", false},
        {"mode 2, port unset: nothing",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "2"}, {CM_PROP_NETWORK_PROXY_HOST, "proxy"},
                {CM_PROP_NETWORK_PROXY_USERNAME, "u"}, {CM_PROP_NETWORK_PROXY_PASSWORD, "p"}},
            4, S::SystemProxyUnchanged, "", false},
        {"mode 2, port not a number",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "2"}, {CM_PROP_NETWORK_PROXY_HOST, "proxy"},
                {CM_PROP_NETWORK_PROXY_PORT, "http"}},
            4, S::SystemProxyUnchanged, "", false},
        {"profile 3 follows only the automatic switch",
            {{CM_PROP_NETWORK_PROXY_TYPE, "1"}, {CM_PROP_NETWORK_PROXY_TYPE_UI, "2"},
                {CM_PROP_NETWORK_PROXY_HOST, "proxy"}, {CM_PROP_NETWORK_PROXY_PORT, "3128"},
                {CM_PROP_NETWORK_PROXY_USERNAME, "u"}, {CM_PROP_NETWORK_PROXY_PASSWORD, "p"}},
            3, S::SystemProxyOn, "", false},
        {"profile 3 without it",
            {{CM_PROP_NETWORK_PROXY_TYPE_UI, "1"}, {CM_PROP_NETWORK_PROXY_USERNAME, "u"},
                {CM_PROP_NETWORK_PROXY_PASSWORD, "p"}},
            3, S::SystemProxyOff, "", false},
        {"other profile", {{CM_PROP_NETWORK_PROXY_TYPE, "1"}, {CM_PROP_NETWORK_PROXY_TYPE_UI, "0"}}, 1,
            S::SystemProxyOff, "", false},
    };
    FakeCoreServices services;
    CLStatusCode ignored;
    // Both services are created before the pointers in the fake are used, and they are owned here
    // so that they last for the whole loop.
    std::unique_ptr<Service> configurationService(services.CreateService(kConfigurationServiceId, nullptr, &ignored));
    std::unique_ptr<Service> operatorService(services.CreateService(kOperatorServiceId, nullptr, &ignored));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, values would leak from one case into the next: the case with no port
        // follows one that sets it to 0, and would no longer test an absent property.
        services.configuration->Clear();
        for (const auto &value : c.values)
            services.configuration->Set(value.first, QString::fromUtf8(value.second));
        services.operators->SetCurrentOpCo(c.opCo);
        const S settings = HTTPHelper::ReadProxySettings(services.configuration, services.operators);
        EXPECT_EQ(settings.systemProxy, c.system);
        EXPECT_EQ(utf8(settings.explicitProxy), c.explicitProxy);
        EXPECT_EQ(settings.withCredentials, c.credentials);
        // Every case that expects credentials stores the same pair, u and p, so the table needs no
        // columns for them.
        if (c.credentials) {
            EXPECT_EQ(settings.user, CLString(u"u"));
            EXPECT_EQ(settings.password, CLString(u"p"));
        }
    }

    // Without the two services every property keeps its default.
    EXPECT_EQ(HTTPHelper::ReadProxySettings(nullptr, nullptr).systemProxy, S::SystemProxyOff);
}

// An explicit proxy takes precedence over the system setting: SystemProxyOff alone leads to the
// default mode, but together with "proxy:3128" it leads to the explicit one. In the first three
// cases the mode has to change, so an ApplyProxySettings that did nothing would fail; in the last
// it has to stay.
TEST(HTTPHelperProxyTest, SettingsReachTheSessionsProxyMode)
{
    using S = HTTPHelper::ProxySettings;
    struct Case
    {
        const char *name;
        int before;
        // The initialisers below are positional. The last two members are both strings, so
        // exchanging them in the struct would still compile and silently change what these cases
        // mean.
        S settings;
        int after;
    } cases[] = {
        {"system on", HTTPSession::ProxyDefault, {S::SystemProxyOn, CLString(), false, CLString(), CLString()},
            HTTPSession::ProxySystem},
        {"system off", HTTPSession::ProxySystem, {S::SystemProxyOff, CLString(), false, CLString(), CLString()},
            HTTPSession::ProxyDefault},
        {"manual proxy", HTTPSession::ProxySystem,
            {S::SystemProxyOff, CLString(u"proxy:3128"), false, CLString(), CLString()}, HTTPSession::ProxyExplicit},
        {"credentials only", HTTPSession::ProxySystem,
            {S::SystemProxyUnchanged, CLString(), true, CLString(u"u"), CLString(u"p")}, HTTPSession::ProxySystem},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HTTPSession session;
        // The starting mode is made with this switch alone, so a case can begin in the system or
        // the default mode but not in the explicit one.
        session.setUseSystemProxy(c.before == HTTPSession::ProxySystem);
        HTTPHelper::ApplyProxySettings(c.settings, session);
        EXPECT_EQ(session.proxyMode(), c.after);
    }
}

TEST_F(HTTPHelperTest, AsyncGetDeliversTheBodyUnderTheHelpersIdWithTheProgramsAgent)
{
    LoopbackHttpServer server([](const Request &) { return answer(200, "hello"); });
    ASSERT_TRUE(server.start());

    HTTPHelper helper(communicator.get());
    HTTPHelper next(communicator.get());
    // Ids are handed out in sequence. This holds here because the two helpers are constructed
    // directly after each other, with no other helper in between.
    EXPECT_EQ(next.GetRequestId(), helper.GetRequestId() + 1);
    helper.AddHeader(CLString(u"X-Client"), CLString(u"first"));
    // Same name on purpose: the server is expected to read the second value, so adding a header
    // again replaces the earlier one.
    helper.AddHeader(CLString(u"X-Client"), CLString(u"lumadesk"));

    int requestId = -1;
    // The empty content type makes this a GET, and the text in the body argument must then not be
    // sent. The server checks below look for exactly that: method GET and an empty body.
    ASSERT_TRUE(
        helper.SendRequest(session, text(server.url("/page")), CLString(), CLString(u"ignored"), &requestId, 0));
    EXPECT_EQ(requestId, helper.GetRequestId());
    ASSERT_TRUE(recorder->waitFor(1));

    const auto seen = recorder->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].proxyEvent);
    EXPECT_EQ(seen[0].requestId, requestId);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[0].body, "hello");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("X-Client"), "lumadesk");
    struct utsname names;
    // The expected agent is the program name without its space, a slash, the version and the
    // suffix for the running kernel. Asking uname here as well keeps the test independent of the
    // machine it runs on.
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(requests[0].header("User-Agent"),
        "KestraneLumadesk/2.0.1" + utf8(HTTPHelper::SystemSuffix(names.sysname, names.release)));
}

// The non-empty content type turns the request into a POST. The returned response keeps the
// server's exact code, 201, while the event carries 200, since all successful codes are reported
// as that.
TEST_F(HTTPHelperTest, SyncPostSendsUtf8AndPostsTheEventBeforeItReturns)
{
    LoopbackHttpServer server([](const Request &request) { return answer(201, "stored " + request.body); });
    ASSERT_TRUE(server.start());

    HTTPHelper helper(communicator.get());
    const HTTPResponse response = helper.SendRequestSync(session, text(server.url("/store")),
        CLString(u"text/plain; charset=utf-8"), CLString(u"gr\u00fc\u00dfe \u20ac"), 0);
    EXPECT_EQ(response.httpCode(), 201);
    EXPECT_EQ(response.result(), HTTPResponse::ResultSuccess);

    // Deliberately read without waitFor: the event has to be there when the synchronous send
    // returns, and waiting would hide one that comes late.
    const auto seen = recorder->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestId, helper.GetRequestId());
    EXPECT_EQ(seen[0].status, 200);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows. In
    // one piece, \x9f and the letter e would be read as a single, too large character.
    EXPECT_EQ(seen[0].body,
        "stored gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(requests[0].body,
        "gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac");
}

TEST_F(HTTPHelperTest, AnswersAndFailuresBecomeTheirStatuses)
{
    LoopbackHttpServer server([](const Request &request) {
        // The path names the status to answer with: "/404" without its slash becomes 404.
        const int status = std::atoi(request.target.substr(1).c_str());
        // A 204 must not have content, so its body is empty. The Location header goes out with
        // every answer, and a client that followed the 301 would ask for "/elsewhere" and not end
        // with status 301.
        return answer(status, status == 204 ? "" : "body", {{"Location", "/elsewhere"}});
    });
    ASSERT_TRUE(server.start());
    LoopbackHttpServer closed([](const Request &) { return answer(200, ""); });
    ASSERT_TRUE(closed.start());
    const std::string refused = closed.url("/");
    // Started only to obtain a port. Once it is stopped nobody listens there, so the saved address
    // gives a refused connection.
    closed.stop();

    struct Case
    {
        std::string url;
        int status;
        bool hasBody;
    } cases[] = {
        {server.url("/204"), 200, true},
        {server.url("/301"), 301, false},
        {server.url("/404"), 404, false},
        {server.url("/500"), 500, false},
        {refused, 0, false},
    };
    // The recorder keeps the events of all cases, so the expected total grows by one with each
    // synchronous send. A missing or doubled event shows up in the case that caused it.
    size_t expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        HTTPHelper helper(communicator.get());
        helper.SendRequestSync(session, text(c.url), CLString(), CLString(), 0);
        const auto seen = recorder->seen();
        ASSERT_EQ(seen.size(), ++expected);
        EXPECT_EQ(seen.back().requestId, helper.GetRequestId());
        EXPECT_EQ(seen.back().status, c.status);
        EXPECT_EQ(seen.back().hasBody, c.hasBody);
        // Empty in every case, for different reasons: the 204 has a body of no bytes, while the
        // text sent with 301, 404 and 500 must not be passed on.
        EXPECT_EQ(seen.back().body, "");
    }
}

// An https address behind a proxy first needs a tunnel, so the proxy gets a CONNECT and its 407 is
// the only HTTP answer there is. One request then yields two events, and their order is part of
// the test: the response, then the proxy event.
TEST_F(HTTPHelperTest, ProxyAskingForCredentialsYieldsTheProxyEventAfterTheResponse)
{
    LoopbackHttpServer proxy([](const Request &request) {
        // Any method other than CONNECT gets a 500, which would break the status check further
        // down.
        if (request.method != "CONNECT")
            return answer(500, "not a tunnel request");
        return answer(407, "", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    });
    ASSERT_TRUE(proxy.start());
    configure(CM_PROP_NETWORK_PROXY_TYPE_UI, "2");
    configure(CM_PROP_NETWORK_PROXY_HOST, "127.0.0.1");
    // The port is known only once the proxy has started, so the configuration has to follow
    // start().
    configure(CM_PROP_NETWORK_PROXY_PORT, std::to_string(proxy.port()));

    HTTPHelper helper(communicator.get());
    int requestId = -1;
    // Names under .invalid are reserved and do not resolve. The host name goes to the proxy as it
    // is, so the test needs no name lookup and contacts no real service.
    ASSERT_TRUE(
        helper.SendRequest(session, CLString(u"https://service.invalid/login"), CLString(), CLString(), &requestId, 0));
    ASSERT_TRUE(recorder->waitFor(2));

    const auto seen = recorder->seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].proxyEvent);
    EXPECT_EQ(seen[0].requestId, requestId);
    EXPECT_EQ(seen[0].status, 407);
    EXPECT_FALSE(seen[0].hasBody);
    EXPECT_TRUE(seen[1].proxyEvent);
    EXPECT_EQ(seen[1].proxyCode, 0);

    const auto requests = proxy.requests();
    // Requires at least one request rather than exactly one; the checks look at the first. Its
    // target carries port 443, the default for https, although the address names no port.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_EQ(requests[0].target, "service.invalid:443");
}

TEST_F(HTTPHelperTest, CertificateChainAndHostNameAreCheckedOnEveryRequest)
{
    TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string caFile = folder.filePath(QStringLiteral("ca.pem")).toStdString();
    ASSERT_TRUE(authority.writeCertificate(caFile));
    // Valid for localhost alone. The last case uses the server's address without that name, so its
    // chain verifies and only the host name fails.
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    LoopbackHttpServer server([](const Request &) { return answer(200, "secure"); });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    // Set for all four cases. The one with flags 0 shows that the bundle takes effect through
    // FlagConfiguredCaBundle and not by being configured.
    configure(CM_PROP_NETWORK_CURL_CAINFO, caFile);

    struct Case
    {
        const char *name;
        std::string url;
        int flags;
        // The server answers every request with 200, so 404 here means that no HTTP answer came at
        // all: it is the status for a failed transfer without a code. The last case expects it
        // without FlagVerifyHost, so the name is checked whether or not that flag is given.
        int status;
    } cases[] = {
        {"configured bundle", server.url("/", "localhost"), HTTPHelper::FlagConfiguredCaBundle, 200},
        {"both flags", server.url("/", "localhost"), HTTPHelper::FlagConfiguredCaBundle | HTTPHelper::FlagVerifyHost,
            200},
        {"default bundle does not know the test authority", server.url("/", "localhost"), 0, 404},
        {"name not in the certificate, without the host flag", server.url("/"), HTTPHelper::FlagConfiguredCaBundle,
            404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HTTPHelper helper(communicator.get());
        helper.SendRequestSync(session, text(c.url), CLString(), CLString(), c.flags);
        const auto seen = recorder->seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().requestId, helper.GetRequestId());
        EXPECT_EQ(seen.back().status, c.status);
        EXPECT_EQ(seen.back().body, c.status == 200 ? "secure" : "");
    }
}

TEST_F(HTTPHelperTest, AbortEndsARunningRequestWithOneStatusZero)
{
    // A silent server leaves the request open, so it can only end through the abort.
    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.start());

    HTTPHelper idle(communicator.get());
    // With nothing running there is nothing to stop, and Abort says so by returning false.
    EXPECT_FALSE(idle.Abort());

    HTTPHelper helper(communicator.get());
    int requestId = -1;
    ASSERT_TRUE(helper.SendRequest(session, text(server.url("/slow")), CLString(), CLString(), &requestId, 0));
    // Waits until the request has reached the server, so the abort meets a running transfer and
    // not one that is still starting.
    for (int i = 0; i < 500 && server.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(helper.Abort());
    ASSERT_TRUE(recorder->waitFor(1));
    // waitFor is content with the first event. The pause gives a wrong second one time to arrive
    // before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto seen = recorder->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestId, requestId);
    EXPECT_EQ(seen[0].status, 0);
    EXPECT_FALSE(seen[0].hasBody);
}

TEST_F(HTTPHelperTest, DestroyingAHelperTellsItsHandlerAndAbortsItsRequest)
{
    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.start());

    DestructionRecorder handler;
    auto *helper = new HTTPHelper(communicator.get());
    helper->SetDestructionHandler(&handler);
    // Read now, because the helper no longer exists when the event is checked.
    const int requestId = helper->GetRequestId();
    ASSERT_TRUE(helper->SendRequest(session, text(server.url("/slow")), CLString(), CLString(), nullptr, 0));
    delete helper;

    // Checked straight after the delete, without waiting, so the handler has to be called before
    // the destructor returns. The event of the aborted request is awaited separately.
    ASSERT_EQ(handler.destroyed.size(), 1u);
    EXPECT_EQ(handler.destroyed[0], helper);
    ASSERT_TRUE(recorder->waitFor(1));
    const auto seen = recorder->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestId, requestId);
    EXPECT_EQ(seen[0].status, 0);
}

TEST_F(HTTPHelperTest, WithoutCommunicatorNothingIsSentOrPosted)
{
    LoopbackHttpServer server([](const Request &) { return answer(200, "hello"); });
    ASSERT_TRUE(server.start());

    HTTPHelper helper(nullptr);
    int requestId = -1;
    EXPECT_FALSE(helper.SendRequest(session, text(server.url("/")), CLString(), CLString(), &requestId, 0));
    // Still the initial value: a refused send leaves the caller's id variable alone.
    EXPECT_EQ(requestId, -1);
    EXPECT_EQ(helper.SendRequestSync(session, text(server.url("/")), CLString(), CLString(), 0).result(),
        HTTPResponse::ResultNotPerformed);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(recorder->seen().empty());
}

TEST_F(HTTPHelperTest, TransferCutAfterTheHeadIsStatusZeroWithoutBody)
{
    for (bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "the server hangs up" : "aborted");
        LoopbackHttpServer server([](const Request &) {
            Response response = answer(200, std::string(1000, 'x'));
            // The head announces success and 10 of the 1000 body bytes follow, then the transfer
            // stands still. The helper thus already knows the code 200 when the transfer is cut.
            response.stallAfterBodyBytes = 10;
            return response;
        });
        ASSERT_TRUE(server.start());
        // Both rounds share the recorder, so the second must not be satisfied by the event of the
        // first.
        const size_t seenBefore = recorder->seen().size();
        HeadWatchingHelper helper(communicator.get());
        int requestId = -1;
        ASSERT_TRUE(helper.SendRequest(session, text(server.url("/cut")), CLString(), CLString(), &requestId, 0));
        // Without this wait the cut could come before the head, and the test would no longer show
        // that a received 200 is discarded.
        ASSERT_EQ(helper.headCame.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        if (hangUp)
            server.stop();
        else
            EXPECT_TRUE(helper.Abort());
        ASSERT_TRUE(recorder->waitFor(seenBefore + 1));
        const auto seen = recorder->seen();
        EXPECT_EQ(seen.back().requestId, requestId);
        EXPECT_EQ(seen.back().status, 0);
        EXPECT_FALSE(seen.back().hasBody);
    }
}

TEST_F(HTTPHelperTest, DeletingAHelperStopsAndAwaitsItsSynchronousSendOnAnotherThread)
{
    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.start());
    auto *helper = new HTTPHelper(communicator.get());
    const int requestId = helper->GetRequestId();
    // Written by the sending thread and read only after join(), so it needs no lock.
    int result = -1;
    std::thread sender([&] {
        result = helper->SendRequestSync(session, text(server.url("/slow")), CLString(), CLString(), 0).result();
    });
    // The send must be under way when the delete starts; otherwise the test would not cover a
    // destructor that meets a running call.
    ASSERT_TRUE(waitForRequests(server, 1));
    const auto started = std::chrono::steady_clock::now();
    // The destructor has to stop the transfer and then wait until the other thread has left
    // SendRequestSync, or that thread would go on working with a destroyed object.
    delete helper;
    // The send has reported and returned before the helper went away.
    const auto seen = recorder->seen();
    // Joined after the events were copied, so the copy proves that the report was there when the
    // delete returned and not merely when the thread had ended.
    sender.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestId, requestId);
    EXPECT_EQ(seen[0].status, 0);
    EXPECT_EQ(result, HTTPResponse::ResultAborted);
    // The silent server would not end the request, so a short duration shows that it was aborted
    // rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The sender is held while it reads the proxy settings, after the helper has
// made its new request and before the transfer starts.
TEST_F(HTTPHelperTest, AbortWhileASendIsBeingPreparedStopsThatSend)
{
    constexpr int kProxyTypeRead = CM_PROP_NETWORK_PROXY_TYPE;
    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.start());
    for (bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        const size_t seenBefore = recorder->seen().size();
        // Two signals in opposite directions: "reading" tells the test that the sender has arrived
        // in the hook, "release" lets the sender go on.
        std::promise<void> reading;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> holding {true};
        services.configuration->SetReadHook([&](int id) {
            // The id is tested first, so other properties do not use up the flag. The exchange
            // holds only the first read of this property; later reads pass.
            if (id == kProxyTypeRead && holding.exchange(false)) {
                reading.set_value();
                released.wait();
            }
        });
        HTTPHelper helper(communicator.get());
        int result = -1;
        std::thread sender([&] {
            if (synchronous)
                result = helper.SendRequestSync(session, text(server.url("/slow")), CLString(), CLString(), 0).result();
            else
                result = helper.SendRequest(session, text(server.url("/slow")), CLString(), CLString(), nullptr, 0);
        });
        ASSERT_EQ(reading.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // Runs on its own thread because Abort may have to wait for the send being prepared, and
        // that send goes on only after this thread has released it.
        std::thread aborter([&] { helper.Abort(); });
        // Gives the aborter time to get into Abort while the sender is still held, which is the
        // overlap the test is about.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release.set_value();
        aborter.join();
        // A non-fatal check, so that a missing event still lets the sender be joined and the hook
        // be removed.
        EXPECT_TRUE(recorder->waitFor(seenBefore + 1, 5000));
        sender.join();
        // The hook refers to locals of this round, so it must be gone before they are.
        services.configuration->SetReadHook(nullptr);
        // The asynchronous send returns true, stored as 1: it was accepted, and its end is known
        // only from the event. The synchronous one returns the aborted result itself.
        EXPECT_EQ(result, synchronous ? HTTPResponse::ResultAborted : 1);
        const auto seen = recorder->seen();
        EXPECT_EQ(seen.back().requestId, helper.GetRequestId());
        EXPECT_EQ(seen.back().status, 0);
    }
}

TEST_F(HTTPHelperTest, ResponsePastTheLimitIsStatusZeroWithoutBody)
{
    LoopbackHttpServer server([](const Request &) { return answer(200, std::string(64 * 1024, 'b')); });
    ASSERT_TRUE(server.start());
    HTTPHelper helper(communicator.get());
    // The body has 65536 bytes and the limit is 16384, so the transfer is given up although the
    // server answers 200. The second helper sets no limit and receives the whole body, so the
    // limit belongs to one helper and not to the shared session.
    helper.SetMaxResponseSize(16 * 1024);
    EXPECT_EQ(helper.SendRequestSync(session, text(server.url("/big")), CLString(), CLString(), 0).result(),
        HTTPResponse::ResultTooLarge);
    HTTPHelper roomy(communicator.get());
    EXPECT_TRUE(roomy.SendRequestSync(session, text(server.url("/big")), CLString(), CLString(), 0).isSuccess());
    const auto seen = recorder->seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].status, 0);
    EXPECT_FALSE(seen[0].hasBody);
    EXPECT_EQ(seen[1].status, 200);
    EXPECT_EQ(seen[1].body.size(), 64u * 1024);
}

// A report may send again on its own helper, abort it or delete it, whether its
// handlers run at once on the reporting thread (no post handler) or queued:
// the report of an asynchronous answer on the session's thread, the report of
// an Abort on the aborting thread and the report of a synchronous send on the
// sending thread. A second send of a synchronous report is synchronous too.
TEST_F(HTTPHelperTest, AReportMaySendAgainAbortOrDeleteItsOwnHelper)
{
    LoopbackHttpServer answering([](const Request &request) { return answer(200, "for " + request.target); });
    LoopbackHttpServer silent(LoopbackHttpServer::silent());
    ASSERT_TRUE(answering.start());
    ASSERT_TRUE(silent.start());
    enum Report { AnswerReport, AbortReport, SyncReport };
    enum Action { SendAgain, AbortAgain, Delete };
    const char *const reportNames[] = {"answer", "abort", "synchronous answer"};
    const char *const actionNames[] = {"sends again", "aborts", "deletes the helper"};
    // Two ways of delivery, three kinds of report and three actions make 18 rounds, each with a
    // new helper and therefore its own id.
    for (bool queued : {false, true}) {
        for (Report report : {AnswerReport, AbortReport, SyncReport}) {
            for (Action action : {SendAgain, AbortAgain, Delete}) {
                const std::string name
                    = std::string(queued ? "queued " : "") + reportNames[report] + " report " + actionNames[action];
                SCOPED_TRACE(name);
                std::unique_ptr<QueuedPoster> poster;
                // With a poster, events wait until Drain() is called, so the handler runs after
                // the send or abort has returned. Without one it can run inside that very call.
                if (queued)
                    poster = std::make_unique<QueuedPoster>(communicator->GetEventDispatcher());
                DestructionRecorder destroyed;
                // Atomic because the handler may run on another thread. Whoever exchanges the
                // pointer for null owns the deletion, so the helper is deleted once, either in the
                // report or at the end of the round.
                std::atomic<HTTPHelper *> helper {new HTTPHelper(communicator.get())};
                helper.load()->SetDestructionHandler(&destroyed);
                // Kept apart from the helper, which may be gone by the time its events are looked
                // up.
                const int id = helper.load()->GetRequestId();
                const std::string again = "/again-" + std::to_string(id);
                bool sentAgain = false;
                FirstReportHandler handler(communicator->GetEventDispatcher(), id, [&] {
                    if (action == Delete) {
                        delete helper.exchange(nullptr);
                    } else if (action == AbortAgain) {
                        helper.load()->Abort();
                    } else if (report == SyncReport) {
                        sentAgain
                            = helper.load()
                                  ->SendRequestSync(session, text(answering.url(again)), CLString(), CLString(), 0)
                                  .httpCode()
                            == 200;
                    } else {
                        sentAgain = helper.load()->SendRequest(
                            session, text(answering.url(again)), CLString(), CLString(), nullptr, 0);
                    }
                });
                // A helper that waited for its own report to finish would block forever. The watch
                // limits each round to 20 seconds and carries its name, which tells the
                // combination.
                HangWatch::finishWithin(std::chrono::seconds(20), name, [&] {
                    // A local copy, because the handler may set the shared pointer to null while
                    // the call on this helper is still running. In the unqueued synchronous round
                    // the helper is even deleted inside its own send, which must still return 200.
                    HTTPHelper *sender = helper.load();
                    if (report == AnswerReport) {
                        EXPECT_TRUE(sender->SendRequest(
                            session, text(answering.url("/first")), CLString(), CLString(), nullptr, 0));
                    } else if (report == AbortReport) {
                        // A fatal failure here leaves only this lambda; the checks after the watch
                        // still run.
                        ASSERT_TRUE(sender->SendRequest(
                            session, text(silent.url("/held")), CLString(), CLString(), nullptr, 0));
                        // Called without waiting for the server to see the request: once
                        // SendRequest has accepted it, Abort has to find something to stop.
                        EXPECT_TRUE(sender->Abort());
                    } else {
                        EXPECT_EQ(
                            sender->SendRequestSync(session, text(answering.url("/first")), CLString(), CLString(), 0)
                                .httpCode(),
                            200);
                    }
                    EXPECT_TRUE(handler.waitUntilDone(poster.get()));
                });

                // A resend reports a second time under the same id. Aborting or deleting adds
                // nothing, because the request has already been reported.
                const size_t expectedEvents = action == SendAgain ? 2 : 1;
                // The second report of an asynchronous resend may still be on its way, and a
                // queued one appears only when drained. The loop allows about 5 seconds for it.
                for (int i = 0; i < 1000 && recorder->of(id).size() < expectedEvents; ++i) {
                    if (poster)
                        poster->Drain();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // Selected by id, since the recorder also holds the events of the earlier rounds.
                const auto events = recorder->of(id);
                ASSERT_EQ(events.size(), expectedEvents);
                EXPECT_EQ(events[0].status, report == AbortReport ? 0 : 200);
                // For an answer report the bodies are "for /first" and then that text followed by
                // "for " and the second path. After an abort the first body is empty, so the
                // second event holds just the new answer.
                if (action == SendAgain) {
                    EXPECT_TRUE(sentAgain);
                    EXPECT_EQ(events[1].status, 200);
                    // The helper's response buffer is never emptied: the second body follows the first.
                    EXPECT_EQ(events[1].body, events[0].body + "for " + again);
                }
                // One entry proves that the handler is told even when the helper is deleted from
                // its own report. In the other rounds the helper must still be alive here; the
                // next line deletes it.
                EXPECT_EQ(destroyed.destroyed.size(), action == Delete ? 1u : 0u);
                delete helper.exchange(nullptr);
            }
        }
    }
}

// Two Aborts on two threads, each report deleting the helper the other thread
// aborts while that one is still inside its own report: neither waits for the
// other.
TEST_F(HTTPHelperTest, AbortReportsThatDeleteEachOthersHelperBothEnd)
{
    LoopbackHttpServer silent(LoopbackHttpServer::silent());
    ASSERT_TRUE(silent.start());
    std::atomic<HTTPHelper *> helpers[2] = {{new HTTPHelper(communicator.get())}, {new HTTPHelper(communicator.get())}};
    std::promise<void> inReport[2];
    std::shared_future<void> reporting[2] = {inReport[0].get_future().share(), inReport[1].get_future().share()};
    std::vector<std::unique_ptr<FirstReportHandler>> handlers;
    for (int own = 0; own < 2; ++own) {
        const int other = 1 - own;
        // The two indices are captured by value, because the handler runs long after the loop
        // variables are gone.
        handlers.push_back(std::make_unique<FirstReportHandler>(
            communicator->GetEventDispatcher(), helpers[own].load()->GetRequestId(), [&, own, other] {
                inReport[own].set_value();
                // Each report waits until the other has begun, so both deletes happen while both
                // Aborts are still on their stacks. If a delete waited for the other thread's
                // Abort to return, the two would block each other.
                EXPECT_EQ(reporting[other].wait_for(std::chrono::seconds(10)), std::future_status::ready);
                delete helpers[other].exchange(nullptr);
            }));
        ASSERT_TRUE(
            helpers[own].load()->SendRequest(session, text(silent.url("/held")), CLString(), CLString(), nullptr, 0));
    }
    HangWatch::finishWithin(std::chrono::seconds(30), "two aborts deleting each other's helper", [&] {
        // Both pointers are read before the first Abort starts, since the reports replace the
        // shared ones with null.
        HTTPHelper *first = helpers[0].load();
        HTTPHelper *second = helpers[1].load();
        // The launch policy forces a second thread. A deferred call would run only at get(), after
        // the Abort on this thread, whose report waits for the other one.
        auto aborting = std::async(std::launch::async, [first] { return first->Abort(); });
        EXPECT_TRUE(second->Abort());
        EXPECT_TRUE(aborting.get());
    });
    // Null in both places shows that each report got as far as deleting the other's helper.
    EXPECT_EQ(helpers[0].load(), nullptr);
    EXPECT_EQ(helpers[1].load(), nullptr);
    // One event for each request: deleting a helper whose request has been reported does not
    // report it again.
    EXPECT_EQ(recorder->seen().size(), 2u);
}

// The report of the request a destructor cancels comes while the helper is
// going: a send from it is refused, with an error, and reaches no server.
TEST_F(HTTPHelperTest, ASendFromTheReportOfTheHelpersDestructionIsRefused)
{
    LoopbackHttpServer silent(LoopbackHttpServer::silent());
    LoopbackHttpServer answering([](const Request &) { return answer(200, "late"); });
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(answering.start());
    auto *helper = new HTTPHelper(communicator.get());
    // Starts as true, so the check below passes only if the handler ran and its send returned
    // false.
    bool sent = true;
    HTTPResponse sentSync;
    FirstReportHandler handler(communicator->GetEventDispatcher(), helper->GetRequestId(), [&] {
        sent = helper->SendRequest(session, text(answering.url("/late")), CLString(), CLString(), nullptr, 0);
        sentSync = helper->SendRequestSync(session, text(answering.url("/late")), CLString(), CLString(), 0);
    });
    ASSERT_TRUE(helper->SendRequest(session, text(silent.url("/held")), CLString(), CLString(), nullptr, 0));
    // Capturing starts after the accepted send, so the count covers just the messages from the
    // destruction.
    LogCapture log;
    delete helper;
    // Read without waiting, so the report has to be handed out, and both sends refused, before the
    // delete returns.
    EXPECT_FALSE(sent);
    EXPECT_EQ(sentSync.result(), HTTPResponse::ResultNotPerformed);
    // One message for the asynchronous and one for the synchronous attempt.
    EXPECT_EQ(log.count("ERROR", "The helper is being destroyed: no request is sent"), 2);
    EXPECT_TRUE(answering.requests().empty());
    // The refused sends leave no event of their own; the single one belongs to the request that
    // the destructor cancelled.
    ASSERT_EQ(recorder->seen().size(), 1u);
    EXPECT_EQ(recorder->seen()[0].status, 0);
}
