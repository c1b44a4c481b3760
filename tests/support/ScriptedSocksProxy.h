#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A fake SOCKS5 proxy on loopback that plays a script against each client that
// connects, as a real proxy answers every connection alike (the SIP stack opens a
// second connection when its first one fails before a message went out): for each
// step it reads exactly the bytes it expects (recording them), then sends its answer,
// optionally one byte at a time, and may close the connection. After the script it
// keeps the connection open until the client closes it or the proxy stops. Used to
// answer with what a real proxy never sends. A thread that waits for clients until
// stop() or the destructor, and one per client whose every wait is bounded; all end
// within a fraction of a second of the stop.
class ScriptedSocksProxy
{
public:
    struct Step
    {
        size_t expect = 0; // bytes to read from the client first
        std::string answer; // then sent
        bool bytewise = false;
        bool closeAfter = false;
    };

    explicit ScriptedSocksProxy(std::vector<Step> steps, bool ipv6 = false);
    ~ScriptedSocksProxy();
    ScriptedSocksProxy(const ScriptedSocksProxy &) = delete;
    ScriptedSocksProxy &operator=(const ScriptedSocksProxy &) = delete;

    bool isListening() const { return m_port != 0; }
    int port() const { return m_port; }
    // Everything the clients sent, in the order it came.
    std::string received() const;
    // How many clients connected.
    int clients() const { return m_clients; }
    // Waits (bounded) until a client closed its connection or the script closed it.
    bool waitForClose(int timeoutMs) const;
    void stop();

    // Bytes from a text of hex pairs ("05 00").
    static std::string bytes(const std::string &hex);

private:
    void run();
    void serve(int client);

    std::vector<Step> m_steps;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_closed {false};
    std::atomic<int> m_clients {0};
    mutable std::mutex m_lock;
    std::string m_received; // m_lock
    std::thread m_thread;
    std::vector<std::thread> m_clientThreads; // m_thread's until it ends
};
