/*
 * Runs HTTPRequest and HTTPSession against loopback servers, covering synchronous and asynchronous
 * transfers, cancelling, time and size limits, headers, credentials, proxies and certificates. A
 * test hands LoopbackHttpServer a handler that turns a Request into a Response, sends a request to
 * the server's URL, and compares the result, the bytes in the sink and the requests the server
 * saw. Asynchronous steps arrive on the session's thread through a callback, usually a Recorder,
 * so a test waits for the completion before it reads the sink. Callbacks, sinks and body streams
 * are borrowed and must live until their transfer has reported.
 */
#include "HTTPRequest.h"
#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLBufferOutputStream.h"
#include "HTTPSession.h"

#include "LoopbackHttpServer.h"
#include "TemporaryFolder.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

CLString text(const std::string &value)
{
    return CLString(QString::fromStdString(value));
}

std::string bodyOf(const CLBuffer &buffer)
{
    // Uses the length rather than a terminator, so a body with zero bytes in it is kept whole.
    return std::string(reinterpret_cast<const char *>(buffer.data()), buffer.length());
}

Response answer(int status, const std::string &body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

// Records every callback with the thread it came on; waits for completions.
class Recorder : public HTTPRequest::Callback
{
public:
    // Asked by a synchronous run as it begins.
    std::atomic<bool> cancelRuns {false};

    void onRequestSent() override { note("sent"); }
    void onResponseStarted() override { note("started"); }
    void onResponseHeaders(const HTTPResponse &response) override
    {
        // Gives for example "headers 0 404": at this stage the result is still 0, even for a
        // status that the completion later reports as failed.
        note("headers " + std::to_string(response.result()) + " " + std::to_string(response.httpCode()));
    }
    void onRequestCompleted(const HTTPResponse &response) override
    {
        // Event, thread and response are stored under one lock before the wake-up, so a waiter
        // that sees the new count can read all three. note() cannot be called from here, since it
        // would lock the same non-recursive mutex again.
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back("completed");
        m_threads.push_back(std::this_thread::get_id());
        m_completed.push_back(response);
        m_changed.notify_all();
    }
    bool isRunCancelled() override { return cancelRuns; }
    CLInputStream *onRewindBody(const HTTPResponse &) override
    {
        note("rewind");
        // Null refuses to send the body a second time. Otherwise the stream goes back to its start
        // and is lent out again; the Recorder does not own it.
        if (!rewindBody)
            return nullptr;
        rewindBody->rewind();
        return rewindBody;
    }

    bool waitForCompletions(size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Compares the total since the Recorder was made, not new arrivals: a test that starts a
        // second run has to wait for 2. False means the limit passed first.
        return m_changed.wait_for(guard, limit, [&] { return m_completed.size() >= count; });
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Holds one entry per recorded event, at the same index as in events().
        return m_threads;
    }
    size_t completions()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_completed.size();
    }
    HTTPResponse last()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A default response stands in while nothing has completed, so a caller that must tell the
        // difference checks completions() first.
        return m_completed.empty() ? HTTPResponse() : m_completed.back();
    }

    CLBufferInputStream *rewindBody = nullptr;

private:
    void note(const std::string &event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
        m_threads.push_back(std::this_thread::get_id());
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_threads;
    std::vector<HTTPResponse> m_completed;
};

// Waits until the server has seen count requests.
bool waitForRequests(const LoopbackHttpServer &server, size_t count, std::chrono::milliseconds limit = 5s)
{
    // Polls every 10 ms. Tests call this before a cancel or a delete, so that the transfer is
    // known to have reached the server and is in flight when it is hit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (server.requests().size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A port on which nothing listens.
uint16_t closedPort()
{
    // Starts a server to learn a port that can be bound, then stops it, so that a connection to
    // that port finds no listener. Port 1 is the fallback when the server does not start.
    LoopbackHttpServer server([](const Request &) { return Response(); });
    if (!server.start())
        return 1;
    uint16_t port = server.port();
    server.stop();
    return port;
}

class HTTPRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Proxy settings of the environment must not reach the loopback servers.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }

    LoopbackHttpServer::Handler echoHandler()
    {
        // Sends the request's target back in X-Target, which lets a test tell which request an
        // answer belongs to; /missing is the way to a 404 with a body.
        return [](const Request &request) {
            if (request.target == "/missing")
                return answer(404, "no such page");
            return answer(200, "hello", {{"X-Target", request.target}});
        };
    }

    HTTPSession session;
    // Declared before the sink that points at it, so it is built first and destroyed after it.
    // Tests that make several transfers clear it in between, because the sink keeps adding to the
    // same buffer.
    CLBuffer received;
    CLBufferOutputStream sink {&received};
};

} // namespace

TEST_F(HTTPRequestTest, StatusDecidesResultAndEveryBodyReachesTheSink)
{
    LoopbackHttpServer server([](const Request &request) {
        // The path names the status to send: "/404" without its slash becomes 404. A 204 carries
        // no body in HTTP, so its text is left empty.
        int status = std::atoi(request.target.substr(1).c_str());
        return answer(status, status == 204 ? "" : "body of " + std::to_string(status));
    });
    ASSERT_TRUE(server.start());
    struct Case
    {
        int status;
        int result;
        const char *body;
    };
    // The border runs between 301 and 404. The redirect names no target, counts as a success and
    // delivers its own body; 404 and 500 fail, yet their bodies reach the sink as well.
    const Case cases[] = {
        {200, HTTPResponse::ResultSuccess, "body of 200"},
        {204, HTTPResponse::ResultSuccess, ""},
        {301, HTTPResponse::ResultSuccess, "body of 301"},
        {404, HTTPResponse::ResultFailed, "body of 404"},
        {500, HTTPResponse::ResultFailed, "body of 500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        received.clear();
        HTTPRequest request(session);
        const HTTPResponse &response = request.get(text(server.url("/" + std::to_string(c.status))), &sink);
        EXPECT_EQ(response.result(), c.result);
        EXPECT_EQ(response.httpCode(), c.status);
        EXPECT_EQ(bodyOf(received), c.body);
    }
}

TEST_F(HTTPRequestTest, AsyncGetReportsItsStepsInOrderOnTheSessionThread)
{
    LoopbackHttpServer server(echoHandler());
    ASSERT_TRUE(server.start());
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    ASSERT_TRUE(request.getAsync(text(server.url("/missing")), &sink));
    ASSERT_TRUE(recorder.waitForCompletions(1));

    EXPECT_EQ(recorder.events(), (std::vector<std::string> {"sent", "started", "headers 0 404", "completed"}));
    // Not one callback may come on the calling thread, the completion included.
    for (std::thread::id thread : recorder.threads())
        EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultFailed);
    EXPECT_EQ(recorder.last().httpCode(), 404);
    EXPECT_EQ(bodyOf(received), "no such page");

    // The same request runs again once idle, with a fresh response.
    received.clear();
    // The Recorder goes on counting across runs, so the second wait asks for two completions.
    ASSERT_TRUE(request.getAsync(text(server.url("/again")), &sink));
    ASSERT_TRUE(recorder.waitForCompletions(2));
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultSuccess);
    EXPECT_TRUE(recorder.last().header(CLString(u"X-Target")) == u"/again");
}

TEST_F(HTTPRequestTest, ManyAsyncTransfersShareOneSession)
{
    LoopbackHttpServer server(echoHandler());
    ASSERT_TRUE(server.start());
    constexpr int kCount = 6;
    std::vector<std::unique_ptr<CLBuffer>> bodies;
    std::vector<std::unique_ptr<CLBufferOutputStream>> sinks;
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::unique_ptr<HTTPRequest>> requests;
    for (int i = 0; i < kCount; ++i) {
        // Each transfer gets a buffer, sink and Recorder of its own, because their answers can
        // arrive interleaved. The unique_ptrs keep the addresses fixed while the vectors grow.
        bodies.push_back(std::make_unique<CLBuffer>());
        sinks.push_back(std::make_unique<CLBufferOutputStream>(bodies.back().get()));
        recorders.push_back(std::make_unique<Recorder>());
        requests.push_back(std::make_unique<HTTPRequest>(session));
        requests.back()->setCallback(recorders.back().get());
        ASSERT_TRUE(requests.back()->getAsync(text(server.url("/item" + std::to_string(i))), sinks.back().get()));
    }
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(recorders[i]->waitForCompletions(1));
        EXPECT_EQ(recorders[i]->last().result(), HTTPResponse::ResultSuccess);
        // The server sends X-Target and the lookup asks for x-target, so header names must match
        // without regard to case. The value proves that answers were not mixed up between the
        // transfers.
        EXPECT_TRUE(recorders[i]->last().header(CLString(u"x-target")) == text("/item" + std::to_string(i)));
        EXPECT_EQ(bodyOf(*bodies[i]), "hello");
    }
}

TEST_F(HTTPRequestTest, CancelGivesExactlyOneCompletionWithResultThree)
{
    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.start());
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);

    // Idle: nothing to cancel, nothing reported.
    EXPECT_TRUE(request.cancel());
    EXPECT_EQ(recorder.completions(), 0u);

    ASSERT_TRUE(request.getAsync(text(server.url("/slow")), &sink));
    // Makes sure that the cancel meets a transfer already waiting for its answer, not one still
    // connecting.
    ASSERT_TRUE(waitForRequests(server, 1));
    EXPECT_TRUE(request.cancel());
    // Needs no wait: cancel itself delivers the completion on the calling thread before it
    // returns, as the thread comparison below confirms.
    ASSERT_EQ(recorder.completions(), 1u);
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultAborted);
    EXPECT_EQ(recorder.threads().back(), std::this_thread::get_id());

    EXPECT_TRUE(request.cancel());
    // Leaves time for a late second report from the session thread, which would raise the count to
    // 2.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.completions(), 1u);
}

TEST_F(HTTPRequestTest, CancelStopsASynchronousTransferOnAnotherThreadAndOnlyThatRun)
{
    LoopbackHttpServer server([](const Request &request) {
        if (request.target == "/slow") {
            Response response;
            response.noAnswer = true;
            return response;
        }
        return answer(200, "fresh");
    });
    ASSERT_TRUE(server.start());
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    // Written by the caller thread and read after its join, so a plain int is enough.
    int result = -1;
    std::thread caller([&] { result = request.get(text(server.url("/slow")), &sink).result(); });
    ASSERT_TRUE(waitForRequests(server, 1));
    EXPECT_TRUE(request.cancel());
    caller.join();
    EXPECT_EQ(result, HTTPResponse::ResultAborted);
    EXPECT_EQ(recorder.completions(), 1u);

    // The next runs of the request, asynchronous or not, are not stopped by it.
    received.clear();
    ASSERT_TRUE(request.getAsync(text(server.url("/async")), &sink));
    ASSERT_TRUE(recorder.waitForCompletions(2));
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultSuccess);
    EXPECT_EQ(bodyOf(received), "fresh");
    EXPECT_TRUE(request.get(text(server.url("/sync")), &sink).isSuccess());
    // One each for /slow, /async and /sync: nothing was sent twice, and the cancel did not swallow
    // a later run.
    EXPECT_EQ(server.requests().size(), 3u);
}

// A cancel asked for before a synchronous run began (the caller's callback
// says so once the run has begun) ends that run at once, before any server
// is asked, and leaves the next run alone.
TEST_F(HTTPRequestTest, ASynchronousRunCancelledBeforeItBeganEndsAtOnce)
{
    LoopbackHttpServer server([](const Request &) { return answer(200, "fresh"); });
    ASSERT_TRUE(server.start());
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    // The run asks isRunCancelled as it begins, gets true and ends as aborted. It still reports
    // its one completion, while the server sees no request.
    recorder.cancelRuns = true;
    EXPECT_EQ(request.get(text(server.url("/cancelled")), &sink).result(), HTTPResponse::ResultAborted);
    EXPECT_EQ(recorder.completions(), 1u);
    EXPECT_TRUE(server.requests().empty());

    recorder.cancelRuns = false;
    EXPECT_TRUE(request.get(text(server.url("/next")), &sink).isSuccess());
    EXPECT_EQ(bodyOf(received), "fresh");
}

TEST_F(HTTPRequestTest, StallLimitCountsWholeSeconds)
{
    LoopbackHttpServer server([](const Request &) {
        Response response = answer(200, std::string(1000, 'x'));
        // The headers and a single byte arrive, then the connection stays open without data, which
        // is why the sink holds just "x" afterwards.
        response.stallAfterBodyBytes = 1;
        return response;
    });
    ASSERT_TRUE(server.start());

    // 1500 ms gives a one-second window: the stalled transfer ends long before the total limit.
    HTTPRequest request(session);
    request.setLowSpeedTimeout(1500);
    request.setTimeout(8000);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(request.get(text(server.url("/stall")), &sink).result(), HTTPResponse::ResultTimedOut);
    // 5 s lies well between the one-second window and the total limit of 8 s, so it tells which of
    // the two ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(bodyOf(received), "x");

    // 999 ms is no window at all: only the total limit ends it.
    HTTPRequest unlimited(session);
    unlimited.setLowSpeedTimeout(999);
    unlimited.setTimeout(2500);
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(unlimited.get(text(server.url("/stall")), &sink).result(), HTTPResponse::ResultTimedOut);
    // Allows 100 ms of slack below the total limit of 2500 ms; a one-second window would have
    // ended the transfer far earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2400ms);
}

TEST_F(HTTPRequestTest, SessionStallLimitReachesAsyncRequestsMadeAfterIt)
{
    LoopbackHttpServer server([](const Request &) {
        Response response = answer(200, std::string(100, 'x'));
        // Stalls after the headers without one body byte, so the status 200 is already known when
        // the time limit strikes; the response keeps both the timeout and the code.
        response.stallAfterBodyBytes = 0;
        return response;
    });
    ASSERT_TRUE(server.start());
    // Set before the request is constructed; the request sets no stall limit of its own, so this
    // one has to reach it from the session.
    session.setLowSpeedTimeout(1000);
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    ASSERT_TRUE(request.getAsync(text(server.url("/stall")), &sink));
    ASSERT_TRUE(recorder.waitForCompletions(1, 8s));
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultTimedOut);
    EXPECT_EQ(recorder.last().httpCode(), 200);
}

TEST_F(HTTPRequestTest, RefusedConnectionGivesResultTwoWithoutCode)
{
    HTTPRequest request(session);
    const HTTPResponse &response = request.get(text("http://127.0.0.1:" + std::to_string(closedPort()) + "/"), &sink);
    EXPECT_EQ(response.result(), HTTPResponse::ResultCouldNotConnect);
    // No answer came, so there is no status to report and the code stays 0.
    EXPECT_EQ(response.httpCode(), 0);
}

TEST_F(HTTPRequestTest, HeadersSentFollowTheCallersChoices)
{
    LoopbackHttpServer server(echoHandler());
    ASSERT_TRUE(server.start());
    session.setUserAgent(CLString(u"KestraneLumadesk/2.0.1 (Linux 6.1)"));

    HTTPRequest plain(session);
    plain.get(text(server.url("/plain")), &sink);

    HTTPRequest custom(session);
    custom.setHeader(CLString(u"User-Agent"), CLString(u"Custom/1"));
    custom.setHeader(CLString(u"Accept"), CLString(u"text/xml"));
    // The carriage return and the line feed each become a space, hence the two spaces in the value
    // expected below.
    custom.setHeader(CLString(u"X-Note"), CLString(u"first\r\nX-Injected: 1"));
    // U+010A has the low byte 0A, a line feed, so cutting characters down to bytes would break the
    // header. It goes out as a question mark, whereas U+00E9 exists in Latin-1 and goes as the
    // single byte E9.
    custom.setHeader(CLString(u"X-Wide"), CLString(u"a\u010Ab\u00e9"));
    CLBuffer bodyBytes("k=v", 3);
    CLBufferInputStream body(&bodyBytes);
    CLString type(u"application/x-www-form-urlencoded");
    custom.post(text(server.url("/custom")), &sink, &body, &type, 3);

    // The two transfers were synchronous and ran one after the other, so index 0 is the plain
    // request and index 1 the custom one.
    std::vector<Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("user-agent"), "KestraneLumadesk/2.0.1 (Linux 6.1)");
    EXPECT_EQ(seen[0].header("accept"), "*/*");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].header("user-agent"), "Custom/1");
    EXPECT_EQ(seen[1].header("accept"), "text/xml");
    EXPECT_EQ(seen[1].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[1].body, "k=v");
    // Neither a line break nor a character beyond Latin-1 can start a header of its own.
    EXPECT_EQ(seen[1].header("x-injected"), "");
    EXPECT_EQ(seen[1].header("x-note"), "first  X-Injected: 1");
    EXPECT_EQ(seen[1].header("x-wide"), "a?b\xe9");
}

TEST_F(HTTPRequestTest, NonAsciiUrlTextCannotChangeTheHost)
{
    LoopbackHttpServer server(echoHandler());
    ASSERT_TRUE(server.start());

    // Characters go as percent-encoded UTF-8, in the path as elsewhere.
    HTTPRequest request(session);
    // These three characters take two bytes each in UTF-8: U+00E9 becomes C3 A9, U+0140 becomes C5
    // 80 and U+0141 becomes C5 81. The slash and the question mark between them stay as they are.
    CLString url = text(server.url("/caf")).append(u"\u00e9/\u0140?q=\u0141");
    EXPECT_EQ(request.get(url, &sink).result(), HTTPResponse::ResultSuccess);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/caf%C3%A9/%C5%80?q=%C5%81");

    // U+0140 has the low byte of '@': taken byte by byte this URL would reach the loopback server.
    HTTPRequest sneaky(session);
    CLString hostile = text("http://evil.invalid")
                           .append(u"\u0140")
                           .append(text("127.0.0.1:" + std::to_string(server.port()) + "/"));
    // Bounds the attempt to reach a host under the reserved .invalid domain, whose lookup may be
    // slow to fail.
    sneaky.setTimeout(5000);
    EXPECT_NE(sneaky.get(hostile, &sink).result(), HTTPResponse::ResultSuccess);
    // Still the one request from above, so the second URL did not lead to the loopback server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HTTPRequestTest, PutAndDeleteSendTheirMethodsWithoutPhaseReports)
{
    LoopbackHttpServer server(echoHandler());
    ASSERT_TRUE(server.start());
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    CLBuffer bodyBytes("payload", 7);
    CLBufferInputStream body(&bodyBytes);
    EXPECT_TRUE(request.put(text(server.url("/item")), &sink, &body, nullptr, 7).isSuccess());
    EXPECT_TRUE(request.del(text(server.url("/item")), &sink).isSuccess());

    std::vector<Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].body, "payload");
    EXPECT_EQ(seen[1].method, "DELETE");
    // The synchronous put and del report nothing but their completion, in contrast to the four
    // steps of an asynchronous get or post.
    EXPECT_EQ(recorder.events(), (std::vector<std::string> {"completed", "completed"}));
}

TEST_F(HTTPRequestTest, AsyncPostReportsSentStartedHeadersCompleted)
{
    LoopbackHttpServer server([](const Request &request) { return answer(200, "got " + request.body); });
    ASSERT_TRUE(server.start());
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    CLBuffer bodyBytes("<xml/>", 6);
    // Body, type and sink are locals that the session thread may use during the transfer, so the
    // wait for the completion has to come before the test's scope ends.
    CLBufferInputStream body(&bodyBytes);
    CLString type(u"text/xml");
    ASSERT_TRUE(request.postAsync(text(server.url("/post")), &sink, &body, &type, 6));
    ASSERT_TRUE(recorder.waitForCompletions(1));
    EXPECT_EQ(recorder.events(), (std::vector<std::string> {"sent", "started", "headers 0 200", "completed"}));
    EXPECT_EQ(bodyOf(received), "got <xml/>");
}

TEST_F(HTTPRequestTest, ChallengedPostSendsItsBodyAgainOnlyWhenRewound)
{
    LoopbackHttpServer server([](const Request &request) {
        // The first attempt is answered with a challenge, so a login succeeds only if the client
        // repeats the post with credentials and the server receives the body with that repeat.
        if (request.header("authorization") != "Basic dXNlcjpzZWNyZXQ=") // user:secret
            return answer(401, "who are you", {{"WWW-Authenticate", "Basic realm=\"loopback\""}});
        return answer(200, "welcome " + request.body);
    });
    ASSERT_TRUE(server.start());
    session.setCredentials(CLString(u"user"), CLString(u"secret"));
    CLBuffer bodyBytes("data=1", 6);
    CLString type(u"application/x-www-form-urlencoded");

    {
        SCOPED_TRACE("rewound");
        CLBufferInputStream body(&bodyBytes);
        Recorder recorder;
        // The very stream that is posted: onRewindBody sets it back to its start and returns it,
        // so the second attempt sends the same six bytes.
        recorder.rewindBody = &body;
        HTTPRequest request(session);
        request.setCallback(&recorder);
        received.clear();
        const HTTPResponse &response = request.post(text(server.url("/login")), &sink, &body, &type, 6);
        EXPECT_EQ(response.result(), HTTPResponse::ResultSuccess);
        EXPECT_EQ(response.httpCode(), 200);
        EXPECT_EQ(bodyOf(received), "welcome data=1"); // the challenge's own body is skipped
        std::vector<std::string> events = recorder.events();
        EXPECT_NE(std::find(events.begin(), events.end(), "rewind"), events.end());
    }
    {
        SCOPED_TRACE("refused");
        CLBufferInputStream body(&bodyBytes);
        // rewindBody stays null here, so the Recorder notes the question and refuses it. The post
        // then has no body to repeat and must not end as a success.
        Recorder recorder;
        HTTPRequest request(session);
        request.setCallback(&recorder);
        const HTTPResponse &response = request.post(text(server.url("/login")), &sink, &body, &type, 6);
        EXPECT_NE(response.result(), HTTPResponse::ResultSuccess);
        std::vector<std::string> events = recorder.events();
        EXPECT_NE(std::find(events.begin(), events.end(), "rewind"), events.end());
    }
}

class HTTPSRequestTest : public HTTPRequestTest
{
protected:
    // Prepares two authorities, each with its certificate in a file, and a TLS server whose
    // certificate comes from the first. The second is equally valid but did not sign that
    // certificate, so its file stands for an untrusted chain.
    void SetUp() override
    {
        ASSERT_TRUE(trusted.isValid());
        ASSERT_TRUE(stranger.isValid());
        m_folder = makeTemporaryFolder("lumadesk-https");
        ASSERT_FALSE(m_folder.empty());
        trustedFile = m_folder + "/trusted.pem";
        strangerFile = m_folder + "/stranger.pem";
        ASSERT_TRUE(trusted.writeCertificate(trustedFile));
        ASSERT_TRUE(stranger.writeCertificate(strangerFile));
        TestCertificateAuthority::Issued issued = trusted.issue("localhost", {"localhost"});
        ASSERT_FALSE(issued.certificatePem.empty());
        server = std::make_unique<LoopbackHttpServer>(echoHandler());
        ASSERT_TRUE(server->startTls(issued.certificatePem, issued.keyPem));
    }
    void TearDown() override
    {
        // The server goes first, then the two files, because rmdir removes nothing but an empty
        // folder. A test that puts another file there has to remove it itself.
        server.reset();
        unlink(trustedFile.c_str());
        unlink(strangerFile.c_str());
        rmdir(m_folder.c_str());
    }

    TestCertificateAuthority trusted {"Lumadesk Trusted Test CA"};
    TestCertificateAuthority stranger {"Lumadesk Stranger Test CA"};
    std::string trustedFile;
    std::string strangerFile;
    std::unique_ptr<LoopbackHttpServer> server;

private:
    std::string m_folder;
};

TEST_F(HTTPSRequestTest, CertificateChainAndHostNameAreCheckedWhateverTheSchemeCase)
{
    const std::string port = std::to_string(server->port());
    struct Case
    {
        const char *name;
        std::string url;
        std::string caFile;
        bool verifyPeer;
        bool verifyHost;
        int result;
    };
    const Case cases[] = {
        {"trusted localhost", "https://localhost:" + port + "/ok", trustedFile, true, true, 0},
        {"upper-case scheme, trusted", "HTTPS://localhost:" + port + "/ok", trustedFile, true, true, 0},
        {"untrusted chain", "https://localhost:" + port + "/ok", strangerFile, true, true, 1},
        {"upper-case scheme, untrusted", "HTTPS://localhost:" + port + "/ok", strangerFile, true, true, 1},
        {"mixed-case scheme, untrusted", "hTTpS://localhost:" + port + "/ok", strangerFile, true, true, 1},
        {"name not in the certificate", "https://127.0.0.1:" + port + "/ok", trustedFile, true, true, 1},
        {"name check off", "https://127.0.0.1:" + port + "/ok", trustedFile, true, false, 0},
        {"chain check off", "https://localhost:" + port + "/ok", strangerFile, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        HTTPRequest request(session);
        request.setVerifyPeer(c.verifyPeer, text(c.caFile));
        request.setVerifyHost(c.verifyHost);
        const HTTPResponse &response = request.get(text(c.url), &sink);
        EXPECT_EQ(response.result(), c.result);
        // A refused certificate must stop the transfer before a single body byte reaches the sink.
        EXPECT_EQ(bodyOf(received), c.result == 0 ? "hello" : "");
    }
}

TEST_F(HTTPSRequestTest, DefaultBundleDoesNotTrustATestAuthority)
{
    // With no CA file given the system's bundle applies, never a file of the working directory.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // m_folder is private to the fixture, so the folder is cut out of the file's path: everything
    // before the last slash of ".../trusted.pem".
    std::string folder = trustedFile.substr(0, trustedFile.rfind('/'));
    std::string planted = folder + "/cacert.pem";
    // Holds the authority that signed the server's certificate, so the request would succeed if
    // this file were picked up from the working directory.
    ASSERT_TRUE(trusted.writeCertificate(planted));
    ASSERT_EQ(chdir(folder.c_str()), 0);
    HTTPRequest request(session);
    request.setVerifyPeer(true, CLString());
    EXPECT_EQ(request.get(text(server->url("/ok", "localhost")), &sink).result(), HTTPResponse::ResultFailed);
    // The working directory belongs to the whole process, and TearDown removes this folder, so the
    // test goes back first. The planted file must go too, or the rmdir there would fail.
    EXPECT_EQ(chdir(previous), 0);
    unlink(planted.c_str());
}

TEST_F(HTTPSRequestTest, ProxyRefusingTheTunnelGivesItsCode)
{
    // An https URL goes through a proxy by way of a CONNECT request. Other methods get 400, so the
    // 407 expected below also shows that a tunnel was asked for.
    LoopbackHttpServer proxy([](const Request &request) {
        if (request.method != "CONNECT")
            return answer(400, "");
        return answer(407, "", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    });
    ASSERT_TRUE(proxy.start());
    session.setProxy(text("127.0.0.1:" + std::to_string(proxy.port())));
    EXPECT_EQ(session.proxyMode(), HTTPSession::ProxyExplicit);

    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    request.setVerifyPeer(true, text(trustedFile));
    ASSERT_TRUE(request.getAsync(text(server->url("/ok", "localhost")), &sink));
    ASSERT_TRUE(recorder.waitForCompletions(1));
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultFailed);
    EXPECT_EQ(recorder.last().httpCode(), 407);
    ASSERT_FALSE(proxy.requests().empty());
    // A CONNECT names the host and port of the destination instead of a full URL.
    EXPECT_EQ(proxy.requests()[0].target, "localhost:" + std::to_string(server->port()));
}

TEST_F(HTTPRequestTest, ProxyCredentialsAnswerTheProxysChallenge)
{
    LoopbackHttpServer proxy([](const Request &request) {
        if (request.header("proxy-authorization") != "Basic cHJveHk6cMOkc3M=") // proxy:pä ss in UTF-8
            return answer(407, "", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
        return answer(200, "via proxy " + request.target);
    });
    ASSERT_TRUE(proxy.start());
    session.setProxy(text("127.0.0.1:" + std::to_string(proxy.port())));
    session.setProxyCredentials(CLString(u"proxy"), CLString(u"p\u00e4ss"));
    HTTPRequest request(session);
    // The host does not resolve, so an answer can only have come through the proxy. The proxy is
    // given the complete URL as its target, which the handler repeats in the body.
    const HTTPResponse &response = request.get(CLString(u"http://origin.invalid/page"), &sink);
    EXPECT_EQ(response.result(), HTTPResponse::ResultSuccess);
    EXPECT_EQ(bodyOf(received), "via proxy http://origin.invalid/page");
    // The first request goes without credentials and gets the 407; the second carries them and
    // gets the page.
    EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(HTTPRequestTest, SystemProxyModeReadsTheEnvironmentForEachTransfer)
{
    LoopbackHttpServer proxy([](const Request &request) { return answer(200, "proxied " + request.target); });
    LoopbackHttpServer origin(echoHandler());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(origin.start());
    session.setUseSystemProxy(true);
    session.setProxy(CLString(u"127.0.0.1:1")); // mode 1 stays: the explicit proxy is not used
    EXPECT_EQ(session.proxyMode(), HTTPSession::ProxySystem);

    // Set after the session was configured, so the transfer has to look at the environment when it
    // starts rather than use a value kept from earlier.
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    HTTPRequest request(session);
    EXPECT_TRUE(request.get(CLString(u"http://origin.invalid/a"), &sink).isSuccess());
    EXPECT_EQ(bodyOf(received), "proxied http://origin.invalid/a");

    // The same request object now goes straight to the origin: the body "hello" is the origin's,
    // while the proxy would have answered "proxied" and the target.
    setenv("no_proxy", "127.0.0.1", 1);
    received.clear();
    EXPECT_TRUE(request.get(text(origin.url("/b")), &sink).isSuccess());
    EXPECT_EQ(bodyOf(received), "hello");
    // The environment outlives this test and SetUpTestSuite clears it just once per suite, so
    // later tests would otherwise go through a proxy that is gone.
    unsetenv("http_proxy");
    unsetenv("no_proxy");
}

TEST_F(HTTPRequestTest, DeletingARequestWaitsForItsSynchronousTransferOnAnotherThread)
{
    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.start());
    for (bool cancelFirst : {true, false}) {
        SCOPED_TRACE(cancelFirst ? "cancel, then delete" : "delete alone");
        Recorder recorder;
        // A plain pointer, because the moment of the delete is what this test is about.
        auto *request = new HTTPRequest(session);
        request->setCallback(&recorder);
        // The server lives through both rounds and keeps counting, so the wait is for one request
        // more than it had seen before.
        const size_t seenBefore = server.requests().size();
        std::thread caller([&] { request->get(text(server.url("/slow")), &sink); });
        ASSERT_TRUE(waitForRequests(server, seenBefore + 1));
        if (cancelFirst) {
            EXPECT_TRUE(request->cancel());
        }
        // In the second round nobody has cancelled and the server does not answer, so the
        // destructor itself has to end the transfer; it too must come out as aborted.
        delete request;
        // The transfer has returned and reported before the request went away.
        EXPECT_EQ(recorder.completions(), 1u);
        // Read before caller.join(), so the completion cannot be owed to the join: the destructor
        // did the waiting.
        EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultAborted);
        caller.join();
    }
}

// Holds the session thread inside a callback of another transfer, so that a
// request started meanwhile is set up but cannot enter the transfer loop yet.
TEST_F(HTTPRequestTest, CancelDuringAsyncStartIsHonouredOnceTheTransferIsRegistered)
{
    LoopbackHttpServer server([](const Request &request) {
        if (request.target == "/blocker")
            return answer(200, "blocker");
        Response response;
        response.noAnswer = true;
        return response;
    });
    ASSERT_TRUE(server.start());

    class Blocker : public HTTPRequest::Callback
    {
    public:
        void onResponseHeaders(const HTTPResponse &) override
        {
            // Signals that the session thread is inside this callback and then keeps it there
            // until the test sets release. The promises can be used once, which fits the single
            // response of this transfer.
            entered.set_value();
            release.get_future().wait();
        }
        std::promise<void> entered;
        std::promise<void> release;
    };
    Blocker blocker;
    CLBuffer blockerBody;
    CLBufferOutputStream blockerSink(&blockerBody);
    HTTPRequest blocking(session);
    blocking.setCallback(&blocker);
    ASSERT_TRUE(blocking.getAsync(text(server.url("/blocker")), &blockerSink));
    ASSERT_EQ(blocker.entered.get_future().wait_for(5s), std::future_status::ready);

    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    bool started = false;
    std::thread starter([&] { started = request.getAsync(text(server.url("/slow")), &sink); });
    std::this_thread::sleep_for(200ms); // the starter now waits for the session lock
    // Runs on a thread of its own because the cancel may have to wait until the session thread is
    // released, and releasing it is this thread's job.
    std::thread canceller([&] { request.cancel(); });
    std::this_thread::sleep_for(200ms);
    blocker.release.set_value();
    starter.join();
    canceller.join();
    // The start still counts as successful; the cancel shows up in the completion, which must come
    // exactly once.
    EXPECT_TRUE(started);
    ASSERT_TRUE(recorder.waitForCompletions(1, 5s));
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultAborted);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.completions(), 1u);
}

TEST_F(HTTPRequestTest, ResponsePastTheSizeLimitFailsAsTooLarge)
{
    const std::string big(100 * 1024, 'b');
    LoopbackHttpServer server([&big](const Request &request) {
        if (request.target == "/small")
            return answer(200, std::string(10 * 1024, 's'));
        if (request.target == "/announced") // a length past any limit, and a body that never comes
            return answer(200, "x", {{"Content-Length", "200000000000"}});
        if (request.target == "/chunked") {
            std::string framed;
            // Cuts 100 KiB into six pieces of 16 KiB and a last one of 4 KiB. Each is preceded by
            // its size in hexadecimal, 4000 or 1000, and a chunk of size 0 ends the body. Chunks
            // announce no total, so the limit has to be applied while the data arrives.
            for (size_t at = 0; at < big.size(); at += 16 * 1024) {
                std::string piece = big.substr(at, 16 * 1024);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                framed += size + piece + "\r\n";
            }
            return answer(200, framed + "0\r\n\r\n", {{"Transfer-Encoding", "chunked"}});
        }
        return answer(200, big);
    });
    ASSERT_TRUE(server.start());
    struct Case
    {
        const char *path;
        int64_t limit; // -1: the default
        int result;
    };
    // /big exceeds 64 KiB but passes with limit 0, so 0 means no limit. -1 leaves the setter
    // uncalled, and the default must then refuse the announced 200000000000 bytes.
    const Case cases[] = {
        {"/small", 64 * 1024, HTTPResponse::ResultSuccess},
        {"/big", 64 * 1024, HTTPResponse::ResultTooLarge},
        {"/chunked", 64 * 1024, HTTPResponse::ResultTooLarge},
        {"/big", 0, HTTPResponse::ResultSuccess},
        {"/announced", -1, HTTPResponse::ResultTooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        received.clear();
        HTTPRequest request(session);
        if (c.limit >= 0)
            request.setMaxResponseSize(c.limit);
        // Guards the /announced case, where the body would otherwise be awaited for long if the
        // size were not refused at once.
        request.setTimeout(5000);
        EXPECT_EQ(request.get(text(server.url(c.path)), &sink).result(), c.result);
        if (c.limit > 0) {
            // The sink may hold part of a body that was refused, but not a byte beyond the limit.
            EXPECT_LE(received.length(), static_cast<uint32_t>(c.limit));
        }
    }

    // The asynchronous form stops the same way.
    Recorder recorder;
    HTTPRequest request(session);
    request.setCallback(&recorder);
    request.setMaxResponseSize(64 * 1024);
    ASSERT_TRUE(request.getAsync(text(server.url("/chunked")), &sink));
    ASSERT_TRUE(recorder.waitForCompletions(1));
    EXPECT_EQ(recorder.last().result(), HTTPResponse::ResultTooLarge);
}

TEST_F(HTTPRequestTest, OnlyHttpAndHttpsUrlsAreFetched)
{
    std::string path = (std::filesystem::temp_directory_path() / "lumadesk-local-XXXXXX").string();
    // mkstemp replaces the six X in place, so path holds the real name afterwards. The file exists
    // and can be read, so the failure below comes from the scheme and not from a missing file.
    int file = mkstemp(path.data());
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "local secret", 12), 12);
    close(file);
    // The scheme is tried in both spellings because URL schemes are not case-sensitive.
    for (const std::string &url : {std::string("file://") + path, std::string("FILE://") + path}) {
        SCOPED_TRACE(url);
        received.clear();
        HTTPRequest request(session);
        EXPECT_EQ(request.get(text(url), &sink).result(), HTTPResponse::ResultFailed);
        EXPECT_EQ(bodyOf(received), "");
    }
    unlink(path.c_str());
}

TEST_F(HTTPSRequestTest, ResolvedAddressKeepsTheNameForTheCertificateCheck)
{
    // A name no resolver knows: the program resolved it with its own name servers.
    TestCertificateAuthority::Issued issued = trusted.issue("settings.lumadesk.test", {"settings.lumadesk.test"});
    LoopbackHttpServer named(echoHandler());
    ASSERT_TRUE(named.startTls(issued.certificatePem, issued.keyPem));
    const CLString url = text("https://settings.lumadesk.test:" + std::to_string(named.port()) + "/ok");
    const struct
    {
        const char *name;
        const char16_t *address;
        int result;
    } cases[] = {
        {"resolved to loopback", u"127.0.0.1", HTTPResponse::ResultSuccess},
        {"not resolved", u"", HTTPResponse::ResultNotResolved},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        HTTPRequest request(session);
        request.setVerifyPeer(true, text(trustedFile));
        request.setResolvedAddress(CLString(u"settings.lumadesk.test"), named.port(), CLString(c.address));
        EXPECT_EQ(request.get(url, &sink).result(), c.result);
        EXPECT_EQ(bodyOf(received), c.result == 0 ? "hello" : "");
    }
}

TEST_F(HTTPRequestTest, CredentialsKeptFromPlainHttpBasicWhenAsked)
{
    LoopbackHttpServer server([](const Request &request) {
        if (request.header("authorization").empty())
            return answer(401, "who are you", {{"WWW-Authenticate", "Basic realm=\"loopback\""}});
        return answer(200, "welcome");
    });
    ASSERT_TRUE(server.start());
    for (bool plainAllowed : {true, false}) {
        SCOPED_TRACE(plainAllowed);
        session.setCredentials(CLString(u"user"), CLString(u"secret"), plainAllowed);
        HTTPRequest request(session);
        // When allowed, the 401 is followed by a second request with the credentials and the final
        // code is 200. When not, the challenge itself is the final answer.
        EXPECT_EQ(request.get(text(server.url("/settings")), &sink).httpCode(), plainAllowed ? 200 : 401);
    }
    for (const Request &request : server.requests()) {
        if (request.header("authorization").empty())
            continue;
        EXPECT_EQ(request.header("authorization"), "Basic dXNlcjpzZWNyZXQ=");
    }
    EXPECT_EQ(server.requests().size(), 3u); // challenge and answer, then the challenge alone
}

// A completion is reported without the session lock: from inside it the
// owner may cancel another transfer of the session (reported there, on the
// session thread), start a new one and delete the finished request itself.
TEST_F(HTTPRequestTest, ACompletionMayCancelStartAndDeleteRequestsOfItsOwnSession)
{
    LoopbackHttpServer server([](const Request &request) {
        if (request.target == "/fast")
            return answer(200, "fast");
        Response response;
        response.noAnswer = true;
        return response;
    });
    ASSERT_TRUE(server.start());

    Recorder slowRecorder;
    HTTPRequest slow(session);
    slow.setCallback(&slowRecorder);
    ASSERT_TRUE(slow.getAsync(text(server.url("/slow")), &sink));
    ASSERT_TRUE(waitForRequests(server, 1));

    Recorder nextRecorder;
    CLBuffer nextBody;
    CLBufferOutputStream nextSink(&nextBody);
    HTTPRequest next(session);
    next.setCallback(&nextRecorder);

    class Chaining : public HTTPRequest::Callback
    {
    public:
        void onRequestCompleted(const HTTPResponse &response) override
        {
            result = response.result();
            thread = std::this_thread::get_id();
            // The cancel reports the slow transfer from inside this callback, on the same thread,
            // so it would deadlock if the session lock were held here.
            cancelled = slow->cancel();
            started = next->getAsync(nextUrl, nextSink);
            // Comes last, after response has been read: from here on the request being reported no
            // longer exists, and the session must not touch it once the callback returns.
            delete first;
        }
        HTTPRequest *first = nullptr;
        HTTPRequest *slow = nullptr;
        HTTPRequest *next = nullptr;
        CLString nextUrl;
        CLOutputStream *nextSink = nullptr;
        int result = -1;
        std::thread::id thread;
        bool cancelled = false;
        bool started = false;
    };
    CLBuffer firstBody;
    CLBufferOutputStream firstSink(&firstBody);
    Chaining chaining;
    chaining.first = new HTTPRequest(session);
    chaining.slow = &slow;
    chaining.next = &next;
    chaining.nextUrl = text(server.url("/fast"));
    chaining.nextSink = &nextSink;
    chaining.first->setCallback(&chaining);
    ASSERT_TRUE(chaining.first->getAsync(text(server.url("/fast")), &firstSink));

    // The session thread, which reports next, is busy in the chaining callback until that returns.
    // Once this wait succeeds, the plain fields of chaining have been written and can be read
    // here.
    ASSERT_TRUE(nextRecorder.waitForCompletions(1, 5s));
    ASSERT_TRUE(slowRecorder.waitForCompletions(1, 5s));
    EXPECT_EQ(chaining.result, HTTPResponse::ResultSuccess);
    EXPECT_TRUE(chaining.cancelled);
    EXPECT_TRUE(chaining.started);
    EXPECT_EQ(slowRecorder.last().result(), HTTPResponse::ResultAborted);
    // A cancel reports on the thread that calls it, which here is the session thread running the
    // first completion.
    EXPECT_EQ(slowRecorder.threads().back(), chaining.thread);
    EXPECT_EQ(nextRecorder.last().result(), HTTPResponse::ResultSuccess);
    EXPECT_EQ(bodyOf(nextBody), "fast");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(slowRecorder.completions(), 1u);
    EXPECT_EQ(nextRecorder.completions(), 1u);
}

// While a completion is being reported on the session thread, a cancel from
// another thread finds the transfer over and returns at once without a second
// report, and a deletion from another thread waits until the report has ended.
TEST_F(HTTPRequestTest, ARequestOutlivesItsReportWithoutHoldingUpACancel)
{
    LoopbackHttpServer server(echoHandler());
    ASSERT_TRUE(server.start());

    class Holding : public HTTPRequest::Callback
    {
    public:
        void onRequestCompleted(const HTTPResponse &) override
        {
            ++completions;
            entered.set_value();
            // Bounded: a regression fails the test instead of hanging it.
            release.get_future().wait_for(5s);
            // Widens the gap between the release and the end of the report, so a delete that did
            // not wait for the end would find ended still false.
            std::this_thread::sleep_for(50ms);
            ended = true;
        }
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<int> completions {0};
        std::atomic<bool> ended {false};
    };
    Holding holding;
    auto *request = new HTTPRequest(session);
    request->setCallback(&holding);
    ASSERT_TRUE(request->getAsync(text(server.url("/held")), &sink));
    ASSERT_EQ(holding.entered.get_future().wait_for(5s), std::future_status::ready);

    auto cancelled = std::async(std::launch::async, [request] { return request->cancel(); });
    // One second is well below the five for which the callback can hold the report, so a cancel
    // that waited for the report would miss this limit.
    ASSERT_EQ(cancelled.wait_for(1s), std::future_status::ready) << "the cancel waited for the report";
    EXPECT_TRUE(cancelled.get());

    std::atomic<bool> deleted {false};
    bool endedBeforeDeletion = false;
    std::thread deleter([&] {
        delete request;
        // Read as soon as the delete returns, which ties the value to that moment; the test looks
        // at the plain bool after the join.
        endedBeforeDeletion = holding.ended;
        deleted = true;
    });
    // Gives a delete that does not wait enough time to return and set deleted before the check.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(deleted);
    holding.release.set_value();
    deleter.join();
    EXPECT_TRUE(endedBeforeDeletion);
    EXPECT_EQ(holding.completions, 1);
}
