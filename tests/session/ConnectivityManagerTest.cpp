/*
 * Starts a connectivity service inside a test communicator and checks what it stores, which name
 * servers it picks, and how it cancels the requests of the HTTP helpers it hands out. The test
 * class feeds the service a made-up network and a resolv.conf in a temporary folder, then judges
 * it by status codes, stored settings and captured log lines. The later tests keep requests open
 * against servers that never answer, so that an abort meets them in flight. Response events carry
 * control back into the tests on the reporting thread, where promises, a mutex or a condition
 * variable force the interleavings that could deadlock.
 */
#include "ConnectivityManager.h"
#include "ConfigurationProperties.h"
#include "ConnectivityManagerCategory.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "NetworkInfoSource.h"
#include "ServiceId.h"

#include "ConfigurationFixture.h"
#include "FixtureNetworkInfoSource.h"
#include "HangWatch.h"
#include "LogCapture.h"
#include "LoopbackDnsServer.h"
#include "LoopbackHttpServer.h"
#include "PjprojectTsanSuppressions.h"
#include "SilentTcpListener.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Swaps in a connectivity service built on the test's platform and leaves the other service ids to
// the base fixture. The platform is handed over when the service is created, so its fields must be
// filled before Initialize().
class ConnectivityFixture : public ConfigurationFixture
{
public:
    ConnectivityManager::Platform platform;

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        if (id != kConnectivityServiceId)
            return ConfigurationFixture::CreateService(id, manager, result);
        *result = CLStatusCode();
        return new ConnectivityManager(manager, platform);
    }
    // Looks the service up in the communicator on each call, so it can't be used once a test has
    // reset the communicator.
    ConnectivityManager *connectivity() const
    {
        return communicator->GetService<ConnectivityManager>(kConnectivityServiceId);
    }
};

class ConnectivityManagerTest : public ::testing::Test
{
protected:
    // Order matters: the platform and the resolv.conf must be in place before Initialize(), which
    // already creates and starts the service. The first test relies on this by reading the stored
    // MAC address without calling Start() itself.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fixture.platform.network = &network;
        fixture.platform.resolvConfPath = dir.filePath("resolv.conf");
        writeResolvConf("# written by a test\nsearch example\nnameserver 10.0.0.53\nnameserver ::1\n"
                        "nameserver   10.0.0.54  \nnameserver 10.0.0.55\nnameserver 10.0.0.56\n");
        ASSERT_TRUE(fixture.Initialize().isSuccess());
        ASSERT_NE(fixture.connectivity(), nullptr);
    }
    // The resolver choice is static, shared by all tests in the process, so a test that switched
    // to configured servers must not leave them to the next one.
    void TearDown() override { DNSResolver::SetUseSystemResolver(1); }

    // Truncates, so a later call replaces the whole server list. The file is closed when the
    // function returns, which puts the text on disk before a following Start() reads it.
    void writeResolvConf(const QByteArray &text)
    {
        QFile file(fixture.platform.resolvConfPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir dir;
    // Declared before the fixture because the platform keeps a pointer to it: members are
    // destroyed in reverse order, so the service goes first. Tests change the host by assigning to
    // this object, which the service then sees through that pointer.
    FixtureNetworkInfoSource network = FixtureNetworkInfoSource::ethernetHost("192.168.1.1");
    ConnectivityFixture fixture;
};

// Waits (bounded) until the server has seen count requests.
bool waitForRequests(const LoopbackHttpServer &server, size_t count)
{
    // At most 500 sleeps of 10 ms, so about 5 seconds. The count is read once more after the loop,
    // so a request that arrives during the last sleep still counts.
    for (int i = 0; i < 500 && server.requests().size() < count; ++i)
        std::this_thread::sleep_for(10ms);
    return server.requests().size() >= count;
}

// Calls a handler with every response event of the given request ids, on the
// thread that reports it.
class ReportListener : public EventListener
{
public:
    using Handler = std::function<void(int requestId, int status)>;
    ReportListener(EventDispatcher *dispatcher, std::vector<int> requestIds, Handler handler)
        : m_dispatcher(dispatcher)
        , m_requestIds(std::move(requestIds))
        , m_handler(std::move(handler))
    {
        // Subscribing comes last, when the ids and the handler are set, since an event may arrive
        // on another thread from here on.
        m_dispatcher->Subscribe(this, HTTPResponseEvent::Type);
    }
    ~ReportListener() override { m_dispatcher->Unsubscribe(this, HTTPResponseEvent::Type); }

    void OnEvent(const CommunicatorEvent &event) override
    {
        const HTTPResponseEvent response(event);
        // The subscription is by event type and so also brings responses to other requests; those
        // are dropped here.
        if (std::find(m_requestIds.begin(), m_requestIds.end(), response.GetRequestId()) != m_requestIds.end())
            m_handler(response.GetRequestId(), response.GetStatus());
    }

private:
    EventDispatcher *m_dispatcher;
    std::vector<int> m_requestIds;
    Handler m_handler;
};

CLString silentUrl(const SilentTcpListener &listener)
{
    return CLString(QStringLiteral("http://127.0.0.1:%1/held").arg(listener.port()));
}

} // namespace

// Initialize() has already stored the address once. The test then overwrites it with a marker and
// leaves the route table with its heading alone, so no default route is found. Start() must return
// -1 and leave the marker untouched instead of clearing the setting.
TEST_F(ConnectivityManagerTest, WritesThePrimaryMacAddressAndFailsWithoutADefaultRoute)
{
    EXPECT_EQ(fixture.value(CM_PROP_MAC_ADDRESS), "001A2B3C4D5E");
    fixture.configuration()->SetStringValue(CM_PROP_MAC_ADDRESS, CLString(u"kept"), true);
    network.routeTable = FixtureNetworkInfoSource::kRouteHeading;
    LogCapture log;
    EXPECT_EQ(fixture.connectivity()->Start(), MakeConnectivityManagerStatus(-1));
    EXPECT_EQ(fixture.value(CM_PROP_MAC_ADDRESS), "kept");
    EXPECT_EQ(log.count("ERROR", "Could not obtain primary MAC Address"), 1);
}

// No DNS method is set here, so the default one applies. The test walks down the fallbacks: IPv4
// servers from resolv.conf, then the gateway when the file lists just an IPv6 server, then failure
// with -2 when the file is gone and the gateway is 0.0.0.0.
TEST_F(ConnectivityManagerTest, MethodZeroTakesTheSystemNameServersAndTheGatewayOnlyWithoutThem)
{
    LogCapture log(LoggerInterface::LEVEL_DEBUG);
    EXPECT_TRUE(fixture.connectivity()->Start().isSuccess());
    EXPECT_EQ(log.count("DEBUG", "Setting system name server '10.0.0.53' as resolver!"), 1);
    EXPECT_EQ(log.count("DEBUG", "Setting system name server '10.0.0.54' as resolver!"), 1);
    EXPECT_EQ(log.count("DEBUG", "Setting system name server '10.0.0.55' as resolver!"), 1);
    EXPECT_FALSE(log.mentions("10.0.0.56"));
    EXPECT_FALSE(log.mentions("192.168.1.1"));

    log.clear();
    writeResolvConf("nameserver fe80::1\n");
    EXPECT_TRUE(fixture.connectivity()->Start().isSuccess());
    EXPECT_EQ(log.count("DEBUG", "Setting Default System Gateway '192.168.1.1' as resolver!"), 1);

    QFile::remove(fixture.platform.resolvConfPath);
    // Assigns into the existing object, so the service's pointer stays valid and the next call
    // reads the new gateway.
    network = FixtureNetworkInfoSource::ethernetHost("0.0.0.0");
    EXPECT_EQ(fixture.connectivity()->configureNameservers(), MakeConnectivityManagerStatus(-2));
}

TEST_F(ConnectivityManagerTest, ConfiguredServersAnswerAndUnknownMethodsFallBackToTheSystem)
{
    LoopbackDnsServer server;
    server.addAnswer(LoopbackDnsServer::a("sip.example.net", "192.0.2.7"));
    ASSERT_TRUE(server.start());
    ConfigurationManager *configuration = fixture.configuration();
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 2, false);
    configuration->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(u"127.0.0.1"), false);
    // The socket address holds the port in network byte order, but the setting takes it in host
    // order.
    configuration->SetIntValue(CM_PROP_DNS_PRIMARY_PORT, ntohs(server.address().sin_port), false);
    EXPECT_TRUE(fixture.connectivity()->Start().isSuccess());
    {
        DNSResolver resolver;
        CLString address;
        EXPECT_TRUE(resolver.Lookup(CLString(u"sip.example.net"), address).isSuccess());
        EXPECT_EQ(address.toQString(), "192.0.2.7");
    }

    LogCapture log;
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 5, false);
    EXPECT_TRUE(fixture.connectivity()->Start().isSuccess());
    EXPECT_EQ(log.count("WARNING", "Unknown DNS resolver type. Defaulting to System DNS!"), 1);
    // A new resolver made after the second Start(), so it works with the fallback and not with the
    // servers configured above.
    DNSResolver resolver;
    CLString address;
    EXPECT_TRUE(resolver.Lookup(CLString(u"sip.example.net"), address).isSuccess());
    EXPECT_EQ(address.toQString(), "sip.example.net");
}

// Three helpers separate the cases: one tracked with a request under way, one tracked but idle,
// one untracked with a request under way. The abort must count 1, as neither the idle nor the
// untracked helper adds to it.
TEST_F(ConnectivityManagerTest, AbortsTheRequestsOfTrackedHelpersOnly)
{
    ConnectivityManager *connectivity = fixture.connectivity();
    EXPECT_EQ(connectivity->abortActiveRequests(), makeStatusCode(SC_NOT_FOUND));

    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.start());
    HTTPSession session;
    std::unique_ptr<HTTPHelper> sending(connectivity->CreateHTTPHelper(true));
    std::unique_ptr<HTTPHelper> idle(connectivity->CreateHTTPHelper(true));
    std::unique_ptr<HTTPHelper> untracked(connectivity->CreateHTTPHelper(false));
    int requestId = 0;
    ASSERT_TRUE(sending->SendRequest(
        session, CLString(QString::fromStdString(server.url("/slow"))), CLString(), CLString(), &requestId, 0));
    ASSERT_TRUE(untracked->SendRequest(
        session, CLString(QString::fromStdString(server.url("/other"))), CLString(), CLString(), &requestId, 0));

    LogCapture log(LoggerInterface::LEVEL_DEBUG);
    EXPECT_TRUE(connectivity->abortActiveRequests().isSuccess());
    EXPECT_EQ(log.count("DEBUG", "Aborted 1 HttpHelper(s) successfully!"), 1);

    // Deleted helpers leave the registry; the untracked one never was in it.
    sending.reset();
    idle.reset();
    EXPECT_EQ(connectivity->abortActiveRequests(), makeStatusCode(SC_NOT_FOUND));
    untracked.reset();
}

// A sign-in answer reported on its HTTP session's thread goes on with the
// sign-in sequence there, which stops this service, while a sign-out on
// another thread is inside its abort of the tracked helpers. The answer is
// held until the sign-out's abort reports a second helper's cancelled request
// on the sign-out's thread; that report in turn waits until the sequence has
// stopped the service. Neither may wait for a lock the other holds.
TEST_F(ConnectivityManagerTest, ASignOutAbortingWhileASignInAnswerStopsTheServiceEndsBoth)
{
    ConnectivityManager *connectivity = fixture.connectivity();
    LoopbackHttpServer answering([](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response;
        response.body = "signed in";
        return response;
    });
    LoopbackHttpServer silent(LoopbackHttpServer::silent());
    ASSERT_TRUE(answering.start());
    ASSERT_TRUE(silent.start());
    HTTPSession loginSession;
    HTTPSession otherSession;
    std::unique_ptr<HTTPHelper> login(connectivity->CreateHTTPHelper(true));
    std::unique_ptr<HTTPHelper> other(connectivity->CreateHTTPHelper(true));

    class Handlers : public EventListener
    {
    public:
        void OnEvent(const CommunicatorEvent &event) override
        {
            const HTTPResponseEvent response(event);
            if (response.GetRequestId() == loginId) {
                // On the login session's thread, inside the answer's report.
                answerArrived.set_value();
                abortUnderWay.get_future().wait_for(5s);
                // The result is written before the promise is set, so the thread that sees the
                // promise fulfilled can also read the result without a race.
                stopResult = connectivity->Stop().isSuccess();
                serviceStopped.set_value();
            } else if (response.GetRequestId() == otherId) {
                // On the sign-out's thread, inside its abort.
                abortUnderWay.set_value();
                // True only if Stop() finished while the abort was still held up in this report.
                // If Stop() needed a lock that the abort keeps while reporting, this wait would
                // run out and yield false.
                stoppedDuringAbort = serviceStopped.get_future().wait_for(5s) == std::future_status::ready;
            }
        }
        ConnectivityManager *connectivity = nullptr;
        int loginId = 0;
        int otherId = 0;
        std::promise<void> answerArrived;
        std::promise<void> abortUnderWay;
        std::promise<void> serviceStopped;
        bool stopResult = false;
        bool stoppedDuringAbort = false;
    };
    Handlers handlers;
    handlers.connectivity = connectivity;
    // Both ids are read before anything is sent, because the handlers compare against them as soon
    // as the first response is reported.
    handlers.loginId = login->GetRequestId();
    handlers.otherId = other->GetRequestId();
    EventDispatcher *dispatcher = fixture.communicator->GetEventDispatcher();
    dispatcher->Subscribe(&handlers, HTTPResponseEvent::Type);

    ASSERT_TRUE(other->SendRequest(
        otherSession, CLString(QString::fromStdString(silent.url("/held"))), CLString(), CLString(), nullptr, 0));
    // The held request must have reached its server before the login is sent, so that the abort
    // finds it in flight and has something to cancel.
    ASSERT_TRUE(waitForRequests(silent, 1));
    auto arrived = handlers.answerArrived.get_future();
    ASSERT_TRUE(login->SendRequest(
        loginSession, CLString(QString::fromStdString(answering.url("/ws"))), CLString(), CLString(), nullptr, 0));
    // From here the login thread is parked inside its report, waiting for the abort. Starting the
    // abort earlier could cancel the login request before its answer came in.
    ASSERT_EQ(arrived.wait_for(10s), std::future_status::ready);

    HangWatch::finishWithin(20s, "the sign-out's abort against the answer's sequence",
        [connectivity] { EXPECT_TRUE(connectivity->abortActiveRequests().isSuccess()); });
    EXPECT_TRUE(handlers.stoppedDuringAbort);
    EXPECT_TRUE(handlers.stopResult);
    dispatcher->Unsubscribe(&handlers, HTTPResponseEvent::Type);
    login.reset();
    other.reset();
}

// The first report of a sign-out stops the service, as the sign-in sequence
// may on that thread: the sign-out still cancels every tracked request.
TEST_F(ConnectivityManagerTest, ASignOutCancelsEveryTrackedRequestWhenItsFirstReportStopsTheService)
{
    ConnectivityManager *connectivity = fixture.connectivity();
    SilentTcpListener silent;
    ASSERT_NE(silent.port(), 0);
    HTTPSession session;
    std::vector<std::unique_ptr<HTTPHelper>> helpers;
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        helpers.emplace_back(connectivity->CreateHTTPHelper(true));
        ids.push_back(helpers.back()->GetRequestId());
        ASSERT_TRUE(helpers.back()->SendRequest(session, silentUrl(silent), CLString(), CLString(), nullptr, 0));
    }
    std::mutex lock;
    std::vector<int> statuses;
    ReportListener reports(fixture.communicator->GetEventDispatcher(), ids, [&](int, int status) {
        bool first;
        {
            // The mutex covers just the bookkeeping and is released before Stop(). It isn't
            // recursive, so a report raised during Stop() would otherwise block on it.
            std::lock_guard<std::mutex> locker(lock);
            statuses.push_back(status);
            first = statuses.size() == 1;
        }
        if (first) {
            EXPECT_TRUE(connectivity->Stop().isSuccess());
        }
    });
    LogCapture log(LoggerInterface::LEVEL_DEBUG);
    EXPECT_TRUE(connectivity->abortActiveRequests().isSuccess());
    // Each request was reported, as aborted, before the sign-out returned.
    std::lock_guard<std::mutex> locker(lock);
    // A cancelled request is reported with status 0, once per helper.
    EXPECT_EQ(statuses, std::vector<int>({0, 0, 0}));
    EXPECT_EQ(log.count("DEBUG", "Aborted 3 HttpHelper(s) successfully!"), 1);
}

// Two sign-outs at once: each is inside the report of a helper when it
// deletes the helper whose report the other one is in. Neither waits for the
// other.
TEST_F(ConnectivityManagerTest, TwoSignOutsWhoseReportsDeleteEachOthersHelperBothEnd)
{
    ConnectivityManager *connectivity = fixture.connectivity();
    SilentTcpListener silent;
    ASSERT_NE(silent.port(), 0);
    HTTPSession session;
    // Atomic pointers, because ownership is taken inside the reports: exchange(nullptr) gives each
    // helper to a single deleter. All keys are inserted before the threads start, so later lookups
    // don't change the map.
    std::map<int, std::atomic<HTTPHelper *>> helpers;
    for (int i = 0; i < 2; ++i) {
        HTTPHelper *helper = connectivity->CreateHTTPHelper(true);
        helpers[helper->GetRequestId()] = helper;
        ASSERT_TRUE(helper->SendRequest(session, silentUrl(silent), CLString(), CLString(), nullptr, 0));
    }
    std::vector<int> ids;
    for (auto &entry : helpers)
        ids.push_back(entry.first);
    // Which helper's report each sign-out's thread is in.
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::thread::id, int> reporting;
    ReportListener reports(fixture.communicator->GetEventDispatcher(), ids, [&](int requestId, int) {
        std::unique_lock<std::mutex> locker(lock);
        // A thread takes part with its first report only; a later one on the same thread must not
        // replace the helper it is registered for.
        if (reporting.count(std::this_thread::get_id()))
            return;
        reporting[std::this_thread::get_id()] = requestId;
        changed.notify_all();
        int other = 0;
        EXPECT_TRUE(changed.wait_for(locker, 10s, [&] {
            for (const auto &entry : reporting) {
                if (entry.first != std::this_thread::get_id())
                    other = entry.second;
            }
            // Zero means that no other thread has registered yet, which relies on request ids not
            // being zero.
            return other != 0;
        }));
        // The other thread needs this mutex to wake from its wait and leave its report. Deleting
        // while holding it would hang if the delete had to wait for that report.
        locker.unlock();
        EXPECT_NE(other, requestId);
        if (other != 0 && other != requestId)
            delete helpers[other].exchange(nullptr);
    });
    HangWatch::finishWithin(30s, "two sign-outs deleting each other's helper", [connectivity] {
        // The async policy guarantees a second thread. A deferred call would run inside get(),
        // after the first abort had ended, and the two would never meet.
        auto first = std::async(std::launch::async, [connectivity] { return connectivity->abortActiveRequests(); });
        EXPECT_TRUE(connectivity->abortActiveRequests().isSuccess());
        EXPECT_TRUE(first.get().isSuccess());
    });
    // A null pointer shows that the opposite thread took and deleted that helper.
    for (auto &entry : helpers)
        EXPECT_EQ(entry.second.exchange(nullptr), nullptr);
    EXPECT_EQ(connectivity->abortActiveRequests(), makeStatusCode(SC_NOT_FOUND));
}

// Owners delete their helpers on their own threads while a sign-out aborts
// them and, every other round, the service stops; at the end the service goes
// while owners delete their idle helpers.
TEST_F(ConnectivityManagerTest, OwnersDeletingHelpersWhileASignOutAbortsThemAndTheServiceStops)
{
    constexpr int kRounds = 16;
    constexpr int kOwners = 4;
    SilentTcpListener silent;
    ASSERT_NE(silent.port(), 0);
    HTTPSession session;
    // Runs every piece of work on a thread of its own, released at once.
    auto race = [](const std::vector<std::function<void()>> &work) {
        std::promise<void> start;
        std::shared_future<void> started = start.get_future().share();
        std::vector<std::thread> threads;
        for (const auto &piece : work) {
            threads.emplace_back([started, &piece] {
                started.wait();
                piece();
            });
        }
        start.set_value();
        for (std::thread &thread : threads)
            thread.join();
    };
    HangWatch::finishWithin(60s, "owners deleting helpers during sign-outs", [&] {
        ConnectivityManager *connectivity = fixture.connectivity();
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<std::function<void()>> work;
            for (int i = 0; i < kOwners; ++i) {
                HTTPHelper *helper = connectivity->CreateHTTPHelper(true);
                ASSERT_TRUE(helper->SendRequest(session, silentUrl(silent), CLString(), CLString(), nullptr, 0));
                work.emplace_back([helper] { delete helper; });
            }
            // The result is ignored on purpose: if the owners delete their helpers first, there
            // may be nothing left to abort.
            work.emplace_back([connectivity] { connectivity->abortActiveRequests(); });
            if (round % 2 == 1)
                work.emplace_back([connectivity] { EXPECT_TRUE(connectivity->Stop().isSuccess()); });
            race(work);
            // All owners have been joined by now, so a helper still registered would be one whose
            // deletion failed to remove it.
            EXPECT_EQ(connectivity->abortActiveRequests(), makeStatusCode(SC_NOT_FOUND));
        }
        std::vector<std::function<void()>> work;
        for (int i = 0; i < kOwners; ++i) {
            HTTPHelper *helper = connectivity->CreateHTTPHelper(true);
            work.emplace_back([helper] { delete helper; });
        }
        // Destroys the service along with the communicator, so the connectivity pointer above must
        // not be used after this race. Each deletion may come before, during or after that.
        work.emplace_back([this] { fixture.communicator.reset(); });
        race(work);
    });
}

// A tracked helper still alive at Stop() costs a warning and is dropped from the registry, so the
// next abort finds nothing.
TEST_F(ConnectivityManagerTest, StopForgetsHelpersThatOutliveTheSignIn)
{
    std::unique_ptr<HTTPHelper> kept(fixture.connectivity()->CreateHTTPHelper(true));
    LogCapture log;
    EXPECT_TRUE(fixture.connectivity()->Stop().isSuccess());
    EXPECT_EQ(log.count("WARNING", "Not all HTTP helpers were destroyed"), 1);
    EXPECT_EQ(fixture.connectivity()->abortActiveRequests(), makeStatusCode(SC_NOT_FOUND));
    // The helper may still go after the service: it no longer reports to it.
    fixture.communicator.reset();
    // Reset by hand to fix the order. Left to scope exit, the helper would go before the fixture's
    // own cleanup, and with the communicator reset above this covers the opposite case.
    kept.reset();
}

// Covers an address with a port, a host name and an empty string, with the secondary left empty.
// All three fall back to the system servers, but an empty entry counts as not set and gets no
// warning of its own.
TEST_F(ConnectivityManagerTest, StoredNameServersThatAreNoAddressesAreLeftOut)
{
    ConfigurationManager *configuration = fixture.configuration();
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 2, false);
    configuration->SetStringValue(CM_PROP_DNS_SECONDARY_ADDRESS, CLString(), false);
    for (const char16_t *stored : {u"10.0.0.1:53", u"ns.example.net", u""}) {
        const CLString address(stored);
        SCOPED_TRACE(address.toQString().toStdString());
        configuration->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, address, false);
        // A fresh capture for each pass, so the expected counts of 0 and 1 don't add up across the
        // three addresses.
        LogCapture log(LoggerInterface::LEVEL_DEBUG);
        EXPECT_TRUE(fixture.connectivity()->Start().isSuccess());
        EXPECT_EQ(
            log.count("WARNING", QStringLiteral("Ignoring the name server '%1': no address").arg(address.toQString())),
            address.isEmpty() ? 0 : 1);
        EXPECT_EQ(log.count("WARNING", "No usable configured name server. Defaulting to System DNS!"), 1);
        EXPECT_EQ(log.count("DEBUG", "Setting system name server '10.0.0.53' as resolver!"), 1);
    }
    // A usable secondary is kept when the primary is not.
    configuration->SetStringValue(CM_PROP_DNS_SECONDARY_ADDRESS, CLString(u"10.0.0.2"), false);
    LogCapture log(LoggerInterface::LEVEL_DEBUG);
    EXPECT_TRUE(fixture.connectivity()->Start().isSuccess());
    EXPECT_EQ(log.count("WARNING", "No usable configured name server. Defaulting to System DNS!"), 0);
    EXPECT_FALSE(log.mentions("10.0.0.53"));
}
