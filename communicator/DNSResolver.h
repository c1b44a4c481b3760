#pragma once

#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CLStringList.h"

#include <atomic>

class DNSResolverImpl;

// Resolves host names through the SIP stack's own resolver when the operator
// prescribes name servers, one server of the list at a time, rotating to the next
// when a query gets no answer; otherwise hands the name back for the system to
// resolve. The server list and the flag are process-wide; each user makes its own
// DNSResolver for its lookups.
//
// Threads: Lookup blocks its caller until the SIP stack's thread answers (at most
// kAnswerWaitMs per server), or until soon after its stop flag is set. The
// process-wide list, index and flags are locked, so any thread may set, rotate and
// look up; a lookup rotating through the list while another thread rotates too sees
// the servers in the order both take them. Each query carries a token of its own, so
// lookups under way at once, on one resolver or many, each get their own answer.
class DNSResolver
{
public:
    // The longest wait for one server's answer; the stack's resolver gives up on a
    // silent server well before (five tries two seconds apart).
    static constexpr int kAnswerWaitMs = 12000;

    DNSResolver();
    ~DNSResolver();
    DNSResolver(const DNSResolver &) = delete;
    DNSResolver &operator=(const DNSResolver &) = delete;

    // The host's first IPv4 address, or the host itself without own servers, for
    // "localhost" and for an IPv4 literal. SC_INVALID_ARGUMENT without an applied
    // server or for an empty host; Communicator -10 when no server answered, -11 when
    // the answer held no address; SC_ABORTED when the stop flag ended it.
    CLStatusCode Lookup(const CLString &host, CLString &address);
    bool Resolve(const CLString &host, CLString &address);
    // May be set from any thread; a waiting lookup looks at it every 50 ms. Null
    // (the default): never stopped.
    void setStopFlag(const std::atomic<bool> *stop);

    // 1: every lookup returns the host (the initial state); any other value: own servers.
    static void SetUseSystemResolver(int value);
    // Replaces the list and applies its first server; false when the lists differ in
    // length (the old list stays) or the first server is refused.
    static bool SetNameServers(const CLStringList &addresses, const CLList<CLInteger> &ports);
    // Moves to the next server and applies it.
    static bool rotateNameServer();
    static bool QuerySrvRecords(const CLString &name, CLStringList &hosts, CLList<CLInteger> &ports);

private:
    DNSResolverImpl *m_impl;
};
