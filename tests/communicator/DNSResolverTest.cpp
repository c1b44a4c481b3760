// DNSResolver over the SIP stack's resolver, against name servers on 127.0.0.1.

#include "DNSResolver.h"
#include "CommunicatorCLStatusCategory.h"
#include "PjprojectTsanSuppressions.h"
#include "ResolverFixture.h"
#include "SipCoordinator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class DNSResolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(SipCoordinator::Initialize(true, nullptr), nullptr);
        shortenResolverRetries();
        DNSResolver::SetUseSystemResolver(0);
    }
    void TearDown() override
    {
        DNSResolver::SetUseSystemResolver(1);
        SipCoordinator::DeleteInstance();
    }

    static bool useServers(const std::vector<unsigned short> &ports, size_t portCount)
    {
        CLStringList addresses;
        CLList<CLInteger> portList;
        for (size_t i = 0; i < ports.size(); ++i)
            addresses.append(CLString(u"127.0.0.1"));
        for (size_t i = 0; i < portCount; ++i)
            portList.add(new CLInteger(ports[i]));
        return DNSResolver::SetNameServers(addresses, portList);
    }
};

TEST_F(DNSResolverTest, AnswersFromTheServerAndPassesLiteralsThrough)
{
    LoopbackDnsServer server;
    server.addAnswer(LoopbackDnsServer::a("pbx.lumadesk.test", "10.9.8.7"));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(useServers({portOf(server)}, 1));

    DNSResolver resolver;
    CLString address;
    EXPECT_TRUE(resolver.Lookup(u"pbx.lumadesk.test", address).isSuccess());
    EXPECT_EQ(address, CLString(u"10.9.8.7"));
    // A second lookup on the same object waits for its own answer.
    EXPECT_TRUE(resolver.Resolve(u"pbx.lumadesk.test", address));

    struct Case
    {
        const char16_t *host;
        bool queried;
    };
    for (const Case &c : {Case {u"LOCALHOST", false}, Case {u"10.1.2.3", false}, Case {u"10.1.2", true}}) {
        SCOPED_TRACE(std::string(c.host, c.host + std::char_traits<char16_t>::length(c.host)));
        int before = server.questions(
            std::string(c.host, c.host + std::char_traits<char16_t>::length(c.host)), LoopbackDnsServer::TypeA);
        CLStatusCode status = resolver.Lookup(c.host, address);
        int after = server.questions(
            std::string(c.host, c.host + std::char_traits<char16_t>::length(c.host)), LoopbackDnsServer::TypeA);
        EXPECT_EQ(after > before, c.queried);
        if (!c.queried) {
            EXPECT_TRUE(status.isSuccess());
            EXPECT_EQ(address, CLString(c.host));
        }
    }
}

TEST_F(DNSResolverTest, WithTheSystemFlagHandsEveryNameBack)
{
    DNSResolver::SetUseSystemResolver(1);
    DNSResolver resolver;
    CLString address;
    EXPECT_TRUE(resolver.Lookup(u"anything.example", address).isSuccess());
    EXPECT_EQ(address, CLString(u"anything.example"));
}

TEST_F(DNSResolverTest, RotatesToTheServerThatAnswersAndStaysThere)
{
    SilentNameServer first;
    SilentNameServer second;
    LoopbackDnsServer third;
    third.addAnswer(LoopbackDnsServer::a("pbx.lumadesk.test", "10.0.0.3"));
    ASSERT_TRUE(third.start());
    ASSERT_TRUE(useServers({first.port(), second.port(), portOf(third)}, 3));

    DNSResolver resolver;
    CLString address;
    ASSERT_TRUE(resolver.Lookup(u"pbx.lumadesk.test", address).isSuccess());
    EXPECT_EQ(address, CLString(u"10.0.0.3"));
    // The third server stays current: the next lookup asks it first.
    ASSERT_TRUE(resolver.Lookup(u"pbx.lumadesk.test", address).isSuccess());
    EXPECT_EQ(third.questions("pbx.lumadesk.test", LoopbackDnsServer::TypeA), 2);
}

TEST_F(DNSResolverTest, ReportsServerErrorAndMissingDomain)
{
    SilentNameServer silent;
    LoopbackDnsServer answering; // knows no names
    ASSERT_TRUE(answering.start());
    DNSResolver resolver;
    CLString address;

    ASSERT_TRUE(useServers({silent.port()}, 1));
    EXPECT_EQ(resolver.Lookup(u"pbx.lumadesk.test", address), MakeCommunicatorStatus(-10)) << "nobody answered";

    ASSERT_TRUE(useServers({silent.port(), portOf(answering)}, 2));
    EXPECT_EQ(resolver.Lookup(u"missing.lumadesk.test", address), MakeCommunicatorStatus(-11))
        << "the second server says the name does not exist";
}

TEST_F(DNSResolverTest, NameTooLongForTheStackFailsTheLookupOnly)
{
    LoopbackDnsServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(useServers({portOf(server)}, 1));

    // 133 characters of valid labels; the stack's resolver takes fewer than 128.
    std::string name = std::string(59, 'a') + "." + std::string(59, 'b') + ".lumadesk.test";
    CLString host(name.c_str(), CLString::EncodingUtf8);
    ASSERT_EQ(host.length(), 133);
    DNSResolver resolver;
    CLString address;
    EXPECT_EQ(resolver.Lookup(host, address), MakeCommunicatorStatus(-10));
    EXPECT_EQ(server.questions(name, LoopbackDnsServer::TypeA), 0);
}

TEST_F(DNSResolverTest, RejectsMismatchedListsAndLookupsWithoutAServer)
{
    LoopbackDnsServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(useServers({portOf(server)}, 1));
    EXPECT_FALSE(useServers({portOf(server), portOf(server)}, 1)) << "two addresses, one port";

    DNSResolver resolver;
    CLString address;
    EXPECT_EQ(resolver.Lookup(u"", address), CLStatusCode(SC_INVALID_ARGUMENT));

    // Without the stack no server can be applied.
    SipCoordinator::DeleteInstance();
    EXPECT_FALSE(useServers({portOf(server)}, 1));
    EXPECT_EQ(resolver.Lookup(u"pbx.lumadesk.test", address), CLStatusCode(SC_INVALID_ARGUMENT));
}

// Sign-in sets the list while the stack's registration callbacks and a reconnect
// rotate it and web requests look names up: none of them may read a list being
// replaced (ASan and the race checker see it if they do).
TEST_F(DNSResolverTest, ListSetRotatedAndReadFromSeveralThreadsAtOnce)
{
    LoopbackDnsServer first;
    LoopbackDnsServer second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(useServers({portOf(first), portOf(second)}, 2));

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i)
            useServers(i % 2 ? std::vector<unsigned short> {portOf(first)}
                             : std::vector<unsigned short> {portOf(first), portOf(second), portOf(first)},
                i % 2 ? 1 : 3);
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                DNSResolver::rotateNameServer();
        });
    // While a list is being replaced there is no applied server: a lookup then answers
    // SC_INVALID_ARGUMENT; otherwise a literal comes back unchanged. Nothing else.
    int unexpected = 0;
    threads.emplace_back([&] {
        DNSResolver resolver;
        CLString address;
        for (int i = 0; i < 200; ++i) {
            const CLStatusCode status = resolver.Lookup(u"10.1.2.3", address);
            if (status.isSuccess() ? address != CLString(u"10.1.2.3") : status != CLStatusCode(SC_INVALID_ARGUMENT))
                ++unexpected;
        }
    });
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(unexpected, 0);
    // The list still works afterwards.
    first.addAnswer(LoopbackDnsServer::a("pbx.lumadesk.test", "10.9.8.7"));
    ASSERT_TRUE(useServers({portOf(first)}, 1));
    DNSResolver resolver;
    CLString address;
    EXPECT_TRUE(resolver.Lookup(u"pbx.lumadesk.test", address).isSuccess());
    EXPECT_EQ(address, CLString(u"10.9.8.7"));
}

// Lookups under way at once, on resolvers made in any order, each get the
// answer to their own name: from the first resolver made as from the last, and
// from several threads at a time.
TEST_F(DNSResolverTest, LookupsAtOnceEachGetTheirOwnAnswer)
{
    const int kThreads = 4;
    const int kLookups = 5;
    // The stack sends the first question to a new server as a probe and its
    // others meanwhile to the same server only while the probe lasts, which the
    // fixture's short retries cut to nothing: the times in use are far longer.
    setResolverRetries(1000, 2);
    LoopbackDnsServer server;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLookups; ++i)
            server.addAnswer(
                LoopbackDnsServer::a("host" + std::to_string(t) + "-" + std::to_string(i) + ".lumadesk.test",
                    "10.0." + std::to_string(t) + "." + std::to_string(i + 1)));
    }
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(useServers({portOf(server)}, 1));

    std::vector<std::unique_ptr<DNSResolver>> resolvers;
    for (int t = 0; t < kThreads; ++t)
        resolvers.emplace_back(new DNSResolver);
    std::atomic<int> ready {0};
    std::vector<std::vector<std::string>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start together, so that their queries are out at the same time.
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kLookups; ++i) {
                const std::string name = "host" + std::to_string(t) + "-" + std::to_string(i) + ".lumadesk.test";
                CLString address;
                const CLStatusCode status
                    = resolvers[t]->Lookup(CLString(name.c_str(), CLString::EncodingUtf8), address);
                answers[t].push_back(status.isSuccess() ? address.toQString().toStdString()
                                                        : "failed " + status.message().toStdString());
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLookups; ++i)
            EXPECT_EQ(answers[t][i], "10.0." + std::to_string(t) + "." + std::to_string(i + 1))
                << "thread " << t << ", lookup " << i;
    }
}

// The stop flag ends a lookup that waits for a silent server, the rotation to
// the next server included, within a slice of its wait; a late answer then
// reaches nobody and a later lookup still gets its own.
TEST_F(DNSResolverTest, StopFlagEndsALookupThatWaitsForASilentServer)
{
    setResolverRetries(2000, 5); // ten seconds for each server, as in use
    SilentNameServer first;
    SilentNameServer second;
    ASSERT_TRUE(useServers({first.port(), second.port()}, 2));
    DNSResolver resolver;
    std::atomic<bool> stop {false};
    resolver.setStopFlag(&stop);
    std::thread stopper([&] {
        QThread::msleep(300);
        stop = true;
    });
    QElapsedTimer clock;
    clock.start();
    CLString address;
    const CLStatusCode status = resolver.Lookup(u"pbx.lumadesk.test", address);
    const qint64 waited = clock.elapsed();
    stopper.join();
    EXPECT_EQ(status, CLStatusCode(SC_ABORTED));
    EXPECT_LT(waited, 1000);
    EXPECT_EQ(resolver.Lookup(u"pbx.lumadesk.test", address), CLStatusCode(SC_ABORTED)) << "stopped before it starts";

    // Another name: the stack would join a question still under way for the same one.
    LoopbackDnsServer answering;
    answering.addAnswer(LoopbackDnsServer::a("other.lumadesk.test", "10.9.8.7"));
    ASSERT_TRUE(answering.start());
    ASSERT_TRUE(useServers({portOf(answering)}, 1));
    resolver.setStopFlag(nullptr);
    EXPECT_TRUE(resolver.Lookup(u"other.lumadesk.test", address).isSuccess());
    EXPECT_EQ(address, CLString(u"10.9.8.7"));
}

} // namespace
