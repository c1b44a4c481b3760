#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TLS server on 127.0.0.1 that hands every accepted connection's plain bytes to a
// TCP server on 127.0.0.1 and back: with sipp listening on TCP behind it, a SIP peer
// over TLS. It records the handshakes (and the server name each client sent) and
// how many bytes it passed on. Threads: one accepting, one per connection; all end
// in stop() (or the destructor) within a fraction of a second.
class TlsRelay
{
public:
    struct Options
    {
        std::string certificatePem;
        std::string keyPem;
        // OpenSSL protocol versions (TLS1_VERSION ...); 0: OpenSSL's own limits.
        int minVersion = 0;
        int maxVersion = 0;
    };

    TlsRelay(Options options, int targetPort);
    ~TlsRelay();
    TlsRelay(const TlsRelay &) = delete;
    TlsRelay &operator=(const TlsRelay &) = delete;

    // Listens on port (0: a free one); false when the certificate or the socket is refused.
    bool start(int port = 0);
    void stop();
    int port() const { return m_port; }
    // The TCP server from now on, for a relay that had to be listening before its
    // target was (its port goes into the target's configuration).
    void setTargetPort(int port) { m_targetPort = port; }

    int completedHandshakes() const { return m_completed; }
    int failedHandshakes() const { return m_failed; }
    // Bytes passed from TLS clients to the target.
    long forwardedBytes() const { return m_forwarded; }
    // The SNI names of the handshakes, in order (empty entry: none sent).
    std::vector<std::string> serverNames() const;
    // Waits (bounded) until a handshake ended either way.
    bool waitForHandshake(int timeoutMs) const;

private:
    void acceptLoop();
    void relay(int client);

    Options m_options;
    std::atomic<int> m_targetPort;
    int m_port = 0;
    int m_listener = -1;
    void *m_context = nullptr; // SSL_CTX
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_completed {0};
    std::atomic<int> m_failed {0};
    std::atomic<long> m_forwarded {0};
    std::thread m_acceptThread;
    mutable std::mutex m_lock;
    std::vector<std::thread> m_connections; // m_lock
    std::vector<std::string> m_serverNames; // m_lock
};
