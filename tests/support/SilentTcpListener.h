#pragma once

#include <vector>

// A TCP port on 127.0.0.1 that never answers: it listens and never accepts, so
// the kernel completes connections into its queue and nobody reads them (a
// server that "accepts" and stays silent, in TLS too). Dropping() first fills
// the queue, after which the kernel drops further connection requests, as a
// host behind a filter that discards packets would.
class SilentTcpListener
{
public:
    enum Mode { Silent, Dropping };

    explicit SilentTcpListener(Mode mode = Silent);
    ~SilentTcpListener();
    SilentTcpListener(const SilentTcpListener &) = delete;
    SilentTcpListener &operator=(const SilentTcpListener &) = delete;

    // 0 when the port could not be set up.
    unsigned short port() const { return m_port; }
    // Silent: true once a connection waits in the queue (nobody takes it).
    bool connected() const;

private:
    int m_socket = -1;
    unsigned short m_port = 0;
    std::vector<int> m_fillers; // connections that fill a dropping port's queue
};
