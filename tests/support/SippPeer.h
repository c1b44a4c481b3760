#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A sipp process on 127.0.0.1 running one scenario: as a server (registrar) on a free
// UDP port, or as a client sending to a given port. Each run is bounded: sipp gets
// -timeout and -m, and wait() kills it after its own limit.
class SippPeer
{
public:
    // scenarioXml is written to a temporary folder that lives as long as the peer.
    explicit SippPeer(const std::string &scenarioXml);
    ~SippPeer();
    SippPeer(const SippPeer &) = delete;
    SippPeer &operator=(const SippPeer &) = delete;

    // Starts sipp as a server on port() for `calls` calls, on UDP or (tcp) on one
    // TCP socket; true once sipp holds the port (a request sent from then on
    // reaches it).
    bool startServer(int calls = 1, int timeoutSeconds = 30, bool tcp = false);
    // Starts sipp as a client towards 127.0.0.1:remotePort.
    bool startClient(int remotePort, int calls = 1, int timeoutSeconds = 30);

    int port() const { return m_port; }
    // sipp's exit code (0: every call succeeded), or -1 when it had to be killed
    // after timeoutMs.
    int wait(int timeoutMs);
    // What sipp logged about failed calls and the messages it exchanged, for
    // failure output.
    std::string diagnostics() const;
    // The messages sipp received and sent.
    std::string messages() const;

    // A port on 127.0.0.1 that was free a moment ago.
    static int freeUdpPort();

    // Whether this sipp holds 127.0.0.1:port(), and the audio and video ports (media
    // port + 2) it binds after it: sipp quits when one of those is taken. A port that
    // another process holds does not count, since requests sent there never reach sipp.
    bool isBound() const
    {
        return isLoopbackPortHeldBy(m_pid, m_port, m_tcp) && isLoopbackPortHeldBy(m_pid, m_mediaPort, false)
            && isLoopbackPortHeldBy(m_pid, m_mediaPort + 2, false);
    }
    // Whether any process holds 127.0.0.1:port over TCP or UDP.
    static bool isLoopbackPortBound(int port, bool tcp);
    // Whether process pid itself holds 127.0.0.1:port (over TCP: listens there), and
    // with ipv6 [::1]:port as well. A port picked as free and handed to a server may be
    // taken by another process before the server binds it: only this tells the server
    // got it.
    static bool isLoopbackPortHeldBy(pid_t pid, int port, bool tcp, bool ipv6 = false);

private:
    bool start(const std::vector<std::string> &arguments);
    bool waitUntilBound(std::chrono::milliseconds limit);

    std::string m_folder;
    int m_port = 0;
    bool m_tcp = false; // the server listens on TCP rather than UDP
    int m_mediaPort = 0;
    pid_t m_pid = -1;
    int m_exitCode = -1;
};
