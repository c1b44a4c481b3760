#include "DNSResolver.h"

#include "CLEvent.h"
#include "CommunicatorCLStatusCategory.h"
#include "LogTag.h"
#include "NetworkHelpers.h"
#include "SipCoordinator.h"

#include <mutex>
#include <vector>

namespace {

const LogTag kTag(u"DNSResolver");

struct NameServer
{
    CLString address;
    int port;
};

std::vector<NameServer> s_nameServers;
int s_currentIndex = -1;
bool s_applied = false;
int s_useSystemResolver = 1;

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

bool DNSResolver::applyCurrentServer()
{
    if (s_nameServers.empty() || s_currentIndex < 0)
        return false;
    const NameServer &server = s_nameServers[s_currentIndex];
    if (server.address.isEmpty())
        return true;
    const char16_t *servers[] = {server.address.toUnicode()};
    const unsigned short ports[] = {static_cast<unsigned short>(server.port)};
    s_applied = zorv_resolver_set_ns(servers, ports, 1, 0) == ZORV_SUCCESS;
    if (!s_applied)
        s_currentIndex = -1;
    return s_applied;
}

bool DNSResolver::rotateNameServer()
{
    if (s_nameServers.empty())
        return false;
    s_currentIndex = (s_currentIndex + 1) % static_cast<int>(s_nameServers.size());
    if (!applyCurrentServer()) {
        kTag.error(u"DNSResolver::rotateNameServer", u"Unable to rotate nameservers!");
        return false;
    }
    const NameServer &server = s_nameServers[s_currentIndex];
    kTag.info(u"DNSResolver::rotateNameServer",
        CLString::format(u"Nameserver changed to %s:%d!", server.address, server.port));
    return true;
}

bool DNSResolver::SetNameServers(const CLStringList &addresses, const CLList<CLInteger> &ports)
{
    if (addresses.count() != ports.count())
        return false;
    s_applied = false;
    s_currentIndex = -1;
    s_nameServers.clear();
    for (int i = 0; i < addresses.count(); ++i)
        s_nameServers.push_back({*addresses.get(i), ports.get(i)->intValue()});
    return rotateNameServer();
}

void DNSResolver::SetUseSystemResolver(int value)
{
    s_useSystemResolver = value;
}

CLStatusCode DNSResolver::Lookup(const CLString &host, CLString &address)
{
    CLString operation = CLString::format(u"lookup '%s'", host);
    if (s_useSystemResolver == 1 || host.equals(u"localhost", true)) {
        address = host;
        return CLStatusCode();
    }
    if (!s_applied || host.isEmpty())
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
    int started = s_currentIndex;
    bool emptyAnswer = false;
    while (rotateNameServer() && s_currentIndex != started) {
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
