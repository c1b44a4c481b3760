#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// kamailio on 127.0.0.1: a generated configuration, db_text tables and the runtime
// files live in a temporary folder that goes with the server. By default a registrar
// and presence server ("presence", with PIDF aggregation, and "dialog") that accepts
// watchers without authorisation rules; with subscribers a registrar and proxy with
// digest authentication instead. Start and stop are bounded; the destructor stops a
// running server.
class KamailioServer
{
public:
    KamailioServer();
    ~KamailioServer();
    KamailioServer(const KamailioServer &) = delete;
    KamailioServer &operator=(const KamailioServer &) = delete;

    // Empty when kamailio and the modules it needs are installed, else what is missing.
    static std::string missing();

    // From the next start: a registrar and proxy that asks every REGISTER and every
    // request that starts a dialog for the digest credentials of these users (name,
    // password; realm kRealm), relays requests to the registered contacts and stays
    // in the dialogs it relays (Record-Route).
    void setSubscribers(const std::vector<std::pair<std::string, std::string>> &users);
    static constexpr const char *kRealm = "lumadesk.test";

    // true once kamailio holds its UDP port.
    bool start();
    // SIGTERM, then SIGKILL to its process group after 5 s; true once the main process
    // is reaped. A child can hang in kamailio's own SIGTERM handler (waiting for a lock
    // in its shared memory), and the main process waits for every child: that is
    // kamailio's shutdown, not the client's doing, so the kill ends it.
    bool stop();

    int port() const { return m_port; }
    // The configuration and kamailio's log, for failure output.
    std::string diagnostics() const;

private:
    bool writeFiles();

    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
    std::vector<std::pair<std::string, std::string>> m_subscribers;
};
