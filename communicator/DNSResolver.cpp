#include "DNSResolver.h"

#include "CLEvent.h"
#include "CommunicatorCLStatusCategory.h"
#include "LogTag.h"
#include "NetworkHelpers.h"
#include "SipCoordinator.h"

#include <atomic>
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

// Receives the SIP resolver's answers (stack thread) for the lookup waiting on
// the caller's thread.
class DNSResolverImpl : public AddressResolver::AddressResolverCallback
{
public:
    void OnAddressResolved(int answered, const char16_t **addresses, int count) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_answers.clear();
            if (answered) {
                for (int i = 0; i < count; ++i)
                    m_answers.emplace_back(addresses[i]);
                if (count == 0)
                    m_answers.emplace_back();
            }
            m_hasAnswer = true;
        }
        m_answered.set();
    }

    // Posts the query and waits for its answer; false when it cannot be posted.
    bool query(const CLString &host, bool &gotAnswer, CLString &first)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_hasAnswer = false;
            m_answers.clear();
        }
        m_answered.reset();
        if (zorv_resolver_query(host.toUnicode()) != ZORV_SUCCESS)
            return false;
        m_answered.wait(DNSResolver::kAnswerWaitMs);
        std::lock_guard<std::mutex> guard(m_mutex);
        gotAnswer = m_hasAnswer && !m_answers.empty();
        first = gotAnswer ? m_answers.front() : CLString();
        return true;
    }

private:
    CLEvent m_answered;
    std::mutex m_mutex;
    std::vector<CLString> m_answers; // m_mutex
    bool m_hasAnswer = false; // m_mutex
};

DNSResolver::DNSResolver()
    : m_impl(new DNSResolverImpl())
{
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr))
        coordinator->SetAddressResolverCallback(m_impl);
    else
        kTag.warning(u"DNSResolver::DNSResolver", u"Unable to set DNS resolver Callback!");
}

DNSResolver::~DNSResolver()
{
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr)) {
        if (coordinator->GetAddressResolverCallback() == m_impl)
            coordinator->SetAddressResolverCallback(nullptr);
    }
    delete m_impl;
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
    bool gotAnswer = false;
    CLString first;
    if (!m_impl->query(host, gotAnswer, first)) {
        kTag.error(operation, u"DNS query failed!");
        return MakeCommunicatorStatus(-10);
    }
    if (gotAnswer && !first.isEmpty()) {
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
    for (; others > 0 && rotateNameServer() && currentIndex() != started; --others) {
        if (!m_impl->query(host, gotAnswer, first) || !gotAnswer)
            continue;
        emptyAnswer = first.isEmpty();
        if (!emptyAnswer) {
            address = first;
            return CLStatusCode();
        }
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
