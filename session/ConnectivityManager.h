#pragma once

#include "ActiveRequestsOwner.h"
#include "CommunicatorService.h"
#include "ConnectivityOperations.h"

#include <QString>

class ConnectivityManagerImpl;
class HTTPHelper;
class NetworkInfoSource;

// The connectivity service: owns the SIP stack's lifetime (made in Setup, torn
// down with the service), writes the primary MAC address to the configuration,
// sets the resolver's name servers, and tracks the HTTP helpers it hands out so
// that sign-out can cancel their requests at once.
//
// Threads: Setup on the main thread; Start and Stop on the service sequence's
// thread or the GUI thread, never two at once; abortActiveRequests on the
// thread that signs out, also while the sequence runs.
// CreateHTTPHelper also runs on the SIP stack's thread (digest requests), and a
// tracked helper's destruction reaches the impl on whatever thread deletes it,
// through a link shared with the helpers: the impl's lock guards the set of
// live helpers and the current link. Stop and the destructor sever the link
// outside that lock (it waits for a helper telling the impl now). The helpers
// are aborted outside the lock, through handles taken under it, so that a
// helper deleted meanwhile (or a Stop) neither waits for nor cuts short the
// abort (an aborted request reports on the aborting thread).
class ConnectivityManager : public CommunicatorService, public ActiveRequestsOwner, public ConnectivityOperations
{
public:
    // Where the network facts come from: the host's own by default; tests hand
    // in fixtures.
    struct Platform
    {
        const NetworkInfoSource *network = nullptr; // null: the system's
        QString resolvConfPath; // empty: the system's resolv.conf
    };

    explicit ConnectivityManager(ServiceManager *owner);
    ConnectivityManager(ServiceManager *owner, const Platform &platform);
    // Frees the helper registry, then tears the SIP stack down.
    ~ConnectivityManager() override;

    CLStatusCode Setup() override;
    // Refreshes the MAC address and the name servers (a changed method takes
    // effect at the next sign-in). Never pending.
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // A new helper for the owning Communicator, owned by the caller; with track
    // it is registered until it is destroyed.
    HTTPHelper *CreateHTTPHelper(bool track) override;
    // Cancels the request of every tracked helper and ends the name lookups of
    // the session and update services; "SC_NOT_FOUND" when no helper is tracked.
    CLStatusCode abortActiveRequests() override;
    // Applies the configured name-server method to the resolver.
    CLStatusCode configureNameservers() override;

private:
    bool readMacAddress(const CLString &operation, const char16_t *message);

    ConnectivityManagerImpl *m_impl;
    Platform m_platform;
};
