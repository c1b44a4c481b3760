#pragma once

#include <string>
#include <sys/types.h>

// Dante (danted) as a SOCKS5 proxy on loopback for the tests: CONNECT and UDP
// ASSOCIATE for clients on 127.0.0.1 (and ::1 when asked), relaying from the same
// loopback address, with no authentication or with user name and password. Its
// configuration and log live in a temporary folder that goes with the server. Start
// and stop are bounded; the destructor stops a running server.
//
// Dante checks user names and passwords against the system's accounts, so the
// password variant needs a local account: ensureAccount creates it (as root only)
// with a login shell that refuses logins, and removeAccount deletes it again. A
// name that ends in the process's id is one process's own: ensureAccount first
// removes the accounts of that stem left by processes that ended (a test stopped by a
// failed assertion or killed by its time-out never removes its own).
class DanteServer
{
public:
    struct Options
    {
        bool requirePassword = false;
        bool ipv6 = false; // listen and relay on ::1 as well
    };

    explicit DanteServer(Options options);
    DanteServer()
        : DanteServer(Options {})
    { }
    ~DanteServer();
    DanteServer(const DanteServer &) = delete;
    DanteServer &operator=(const DanteServer &) = delete;

    // Empty when danted is installed, else what is missing.
    static std::string missing();
    // A local account name / password for the password variant; false when it
    // cannot be made (not root).
    static bool ensureAccount(const std::string &name, const std::string &password);
    static void removeAccount(const std::string &name);

    // true once danted holds its TCP port.
    bool start();
    // SIGTERM, then SIGKILL after 5 s. kill(): SIGKILL at once (a proxy dying).
    void stop();
    void kill();
    bool isRunning() const { return m_pid > 0; }

    int port() const { return m_port; }
    std::string diagnostics() const;

private:
    bool writeConfiguration() const;

    Options m_options;
    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};
