#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A fake SOCKS5 proxy on loopback that plays a script against one client: for each
// step it reads exactly the bytes it expects (recording them), then sends its answer,
// optionally one byte at a time, and may close the connection. After the script it
// keeps the connection open until the client closes it or the proxy stops. Used to
// answer with what a real proxy never sends. One thread, ended by stop() or the
// destructor within a fraction of a second; it waits for its client until then, and
// every wait after that is bounded.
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
    // Everything the client sent, in order.
    std::string received() const;
    // Waits (bounded) until the client closed its connection or the script closed it.
    bool waitForClose(int timeoutMs) const;
    void stop();

    // Bytes from a text of hex pairs ("05 00").
    static std::string bytes(const std::string &hex);

private:
    void run();

    std::vector<Step> m_steps;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_closed {false};
    mutable std::mutex m_lock;
    std::string m_received; // m_lock
    std::thread m_thread;
};
