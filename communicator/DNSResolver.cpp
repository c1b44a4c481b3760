#include "DNSResolver.h"

#include "CommunicatorCLStatusCategory.h"
#include "LogTag.h"
#include "NetworkHelpers.h"
#include "SipCoordinator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

const LogTag kTag(u"DNSResolver");

struct NameServer
{
    CLString address;
    int port;
};

// The process-wide server list. Sign-in, reconnects, the stack's registration
// callbacks and lookups on web-request threads all rotate it, so it is locked; the
// stack is told of a server outside the lock (telling it takes the stack's own lock).
struct ResolverState
{
    std::mutex mutex;
    std::vector<NameServer> servers; // mutex
    int currentIndex = -1; // mutex
    bool applied = false; // mutex
    unsigned generation = 0; // mutex; counts lists, so a rotation of a replaced list changes nothing
    std::atomic<int> useSystemResolver {1};
};

ResolverState &resolverState()
{
    static ResolverState state;
    return state;
}

int currentIndex()
{
    ResolverState &state = resolverState();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.currentIndex;
}

} // namespace

namespace {

// Hands each answer of the stack's resolver (on the stack's thread) to the lookup
// whose query it answers, by the query's token: a number never used twice, so an
// answer that comes after its lookup gave up finds nobody. Process-wide, as the
// stack's resolver is; lookups on any number of threads each get their own answer.
class AnswerRouter : public AddressResolver::AddressResolverCallback
{
public:
    struct Answer
    {
        bool answered = false; // the server answered (an empty list: the name does not exist)
        std::vector<CLString> addresses;
    };

    void OnAddressResolved(void *token, int answered, const char16_t **addresses, int count) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto waiting = m_waiting.find(reinterpret_cast<uintptr_t>(token));
        if (waiting == m_waiting.end())
            return;
        Waiting &lookup = waiting->second;
        if (answered) {
            for (int i = 0; i < count; ++i)
                lookup.answer.addresses.emplace_back(addresses[i]);
            if (count == 0)
                lookup.answer.addresses.emplace_back();
        }
        lookup.answer.answered = answered != 0;
        lookup.done = true;
        lookup.changed.notify_all();
    }

    // A token for the next query, whose answer is kept until collected.
    uintptr_t open()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uintptr_t token = ++m_lastToken;
        m_waiting[token];
        return token;
    }

    // Waits for the token's answer at most waitMs, and less when stop is set
    // meanwhile; the token is then closed. False when no answer came.
    bool collect(uintptr_t token, int waitMs, const std::atomic<bool> *stop, Answer &answer)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::unique_lock<std::mutex> locker(m_mutex);
        Waiting &lookup = m_waiting[token];
        while (!lookup.done && !(stop && *stop) && std::chrono::steady_clock::now() < deadline) {
            // The stop flag is looked at between slices.
            const auto wake = stop ? std::min(deadline, std::chrono::steady_clock::now() + kStopSlice) : deadline;
            lookup.changed.wait_until(locker, wake);
        }
        const bool done = lookup.done;
        answer = std::move(lookup.answer);
        m_waiting.erase(token);
        return done;
    }

    void close(uintptr_t token)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_waiting.erase(token);
    }

private:
    static constexpr std::chrono::milliseconds kStopSlice {50};

    struct Waiting
    {
        std::condition_variable changed;
        bool done = false;
        Answer answer;
    };

    std::mutex m_mutex;
    std::map<uintptr_t, Waiting> m_waiting; // m_mutex
    uintptr_t m_lastToken = 0; // m_mutex
};

// Never destroyed: the stack may answer until the very end of the process.
AnswerRouter &answerRouter()
{
    static AnswerRouter *router = new AnswerRouter;
    return *router;
}

} // namespace

class DNSResolverImpl
{
public:
    enum Outcome { NotPosted, Answered, Unanswered, Stopped };

    // Posts the query and waits for its answer.
    Outcome query(const CLString &host, CLString &first)
    {
        if (stopped())
            return Stopped;
        AnswerRouter &router = answerRouter();
        const uintptr_t token = router.open();
        const bool posted = zorv_resolver_query(host.toUnicode(), reinterpret_cast<void *>(token)) == ZORV_SUCCESS;
        if (!posted) {
            router.close(token);
            return NotPosted;
        }
        AnswerRouter::Answer answer;
        const bool done = router.collect(token, DNSResolver::kAnswerWaitMs, stop, answer);
        if (!done && stopped())
            return Stopped;
        if (!done || !answer.answered || answer.addresses.empty())
            return Unanswered;
        first = answer.addresses.front();
        return Answered;
    }

    bool stopped() const { return stop && *stop; }

    const std::atomic<bool> *stop = nullptr;
};

DNSResolver::DNSResolver()
    : m_impl(new DNSResolverImpl())
{
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr))
        coordinator->SetAddressResolverCallback(&answerRouter());
    else
        kTag.warning(u"DNSResolver::DNSResolver", u"Unable to set DNS resolver Callback!");
}

DNSResolver::~DNSResolver()
{
    delete m_impl;
}

void DNSResolver::setStopFlag(const std::atomic<bool> *stop)
{
    m_impl->stop = stop;
}

bool DNSResolver::rotateNameServer()
{
    ResolverState &state = resolverState();
    NameServer server;
    unsigned generation;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (state.servers.empty())
            return false;
        state.currentIndex = (state.currentIndex + 1) % static_cast<int>(state.servers.size());
        server = state.servers[state.currentIndex];
        generation = state.generation;
    }
    // A server without address keeps whatever the stack was told before.
    if (!server.address.isEmpty()) {
        const char16_t *servers[] = {server.address.toUnicode()};
        const unsigned short ports[] = {static_cast<unsigned short>(server.port)};
        bool applied = zorv_resolver_set_ns(servers, ports, 1, 0) == ZORV_SUCCESS;
        std::lock_guard<std::mutex> guard(state.mutex);
        if (state.generation == generation) {
            state.applied = applied;
            if (!applied)
                state.currentIndex = -1;
        }
        if (!applied) {
            kTag.error(u"DNSResolver::rotateNameServer", u"Unable to rotate nameservers!");
            return false;
        }
    }
    kTag.info(u"DNSResolver::rotateNameServer",
        CLString::format(u"Nameserver changed to %s:%d!", server.address, server.port));
    return true;
}

bool DNSResolver::SetNameServers(const CLStringList &addresses, const CLList<CLInteger> &ports)
{
    if (addresses.count() != ports.count())
        return false;
    std::vector<NameServer> servers;
    for (int i = 0; i < addresses.count(); ++i)
        servers.push_back({*addresses.get(i), ports.get(i)->intValue()});
    {
        ResolverState &state = resolverState();
        std::lock_guard<std::mutex> guard(state.mutex);
        state.applied = false;
        state.currentIndex = -1;
        ++state.generation;
        state.servers.swap(servers);
    }
    return rotateNameServer();
}

void DNSResolver::SetUseSystemResolver(int value)
{
    resolverState().useSystemResolver = value;
}

CLStatusCode DNSResolver::Lookup(const CLString &host, CLString &address)
{
    CLString operation = CLString::format(u"lookup '%s'", host);
    if (resolverState().useSystemResolver == 1 || host.equals(u"localhost", true)) {
        address = host;
        return CLStatusCode();
    }
    bool applied;
    {
        std::lock_guard<std::mutex> guard(resolverState().mutex);
        applied = resolverState().applied;
    }
    if (!applied || host.isEmpty())
        return CLStatusCode(SC_INVALID_ARGUMENT);
    if (isIPv4Address(host)) {
        kTag.debug(operation, u"IpV4 route address detected, skiping dns lookup...");
        address = host;
        return CLStatusCode();
    }

    kTag.debug(operation, u"Performing dns lookup...");
    CLString first;
    DNSResolverImpl::Outcome outcome = m_impl->query(host, first);
    if (outcome == DNSResolverImpl::NotPosted) {
        kTag.error(operation, u"DNS query failed!");
        return MakeCommunicatorStatus(-10);
    }
    if (outcome == DNSResolverImpl::Answered && !first.isEmpty()) {
        address = first;
        return CLStatusCode();
    }

    // Each other server of the list once; the one that answers stays current.
    int started;
    int others;
    {
        std::lock_guard<std::mutex> guard(resolverState().mutex);
        started = resolverState().currentIndex;
        others = static_cast<int>(resolverState().servers.size()) - 1;
    }
    bool emptyAnswer = false;
    // Bounded by the list's length: another thread rotating at the same time must not
    // keep this lookup going round.
    for (; outcome != DNSResolverImpl::Stopped && others > 0 && !m_impl->stopped() && rotateNameServer()
         && currentIndex() != started;
         --others) {
        outcome = m_impl->query(host, first);
        if (outcome != DNSResolverImpl::Answered)
            continue;
        emptyAnswer = first.isEmpty();
        if (!emptyAnswer) {
            address = first;
            return CLStatusCode();
        }
    }
    if (outcome == DNSResolverImpl::Stopped || m_impl->stopped()) {
        kTag.debug(operation, u"DNS query stopped");
        return CLStatusCode(SC_ABORTED);
    }
    kTag.warning(operation, u"DNS query failed!");
    return MakeCommunicatorStatus(emptyAnswer ? -11 : -10);
}

bool DNSResolver::Resolve(const CLString &host, CLString &address)
{
    return Lookup(host, address).isSuccess();
}

bool DNSResolver::QuerySrvRecords(const CLString &name, CLStringList &hosts, CLList<CLInteger> &ports)
{
    return resolveSrvRecords(name, hosts, ports);
}
