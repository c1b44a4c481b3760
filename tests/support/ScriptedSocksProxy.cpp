/*
 * Plays a fixed script to TCP clients on the loopback address: each step waits for a number of
 * bytes, whatever they are, then sends its answer and may close. The constructor starts run(),
 * which accepts clients and gives each a thread in serve(), where the script begins anew. These
 * threads collect what they read in m_received under m_lock, and stop(), which the destructor
 * calls too, ends them through m_stop.
 */
#include "ScriptedSocksProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// Also bounds how long an idle thread takes to notice m_stop.
constexpr int kPollMs = 50;
constexpr int kStepTimeoutMs = 5000;

} // namespace

ScriptedSocksProxy::ScriptedSocksProxy(std::vector<Step> steps, bool ipv6)
    : m_steps(std::move(steps))
{
    m_listener = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return;
    sockaddr_storage address {};
    socklen_t length;
    if (ipv6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in4;
    }
    // The port was left at 0, so the system picks a free one and getsockname tells which. If a
    // call fails, no thread starts.
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(m_listener, 4) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                        : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    m_thread = std::thread([this] { run(); });
}

ScriptedSocksProxy::~ScriptedSocksProxy()
{
    stop();
}

void ScriptedSocksProxy::stop()
{
    m_stop = true;
    // The accepting thread must end first: it alone adds to m_clientThreads, which can then be
    // walked without a lock. The listener is closed once nothing polls it.
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread &thread : m_clientThreads)
        thread.join();
    m_clientThreads.clear();
    if (m_listener >= 0)
        close(m_listener);
    m_listener = -1;
}

std::string ScriptedSocksProxy::received() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

bool ScriptedSocksProxy::waitForClose(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // m_closed is set when any client's connection ends, so with several clients the first to end
    // satisfies this.
    while (!m_closed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_closed;
}

std::string ScriptedSocksProxy::bytes(const std::string &hex)
{
    std::string out;
    // Spaces between pairs are skipped: "05 00" gives the two bytes 5 and 0. A single digit left
    // at the end is ignored.
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
        i += 2;
    }
    return out;
}

void ScriptedSocksProxy::run()
{
    // A client may come long after the proxy was made (a test sets up several before
    // using them in turn): wait for clients until stopped.
    while (!m_stop) {
        pollfd p {m_listener, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        ++m_clients;
        m_clientThreads.emplace_back([this, client] { serve(client); });
    }
}

void ScriptedSocksProxy::serve(int client)
{
    // Reads n bytes (bounded); false when the client closed or time ran out.
    auto readBytes = [&](size_t n) {
        char buffer[512];
        // Only polls that bring nothing count as waiting, and arriving data does not reset the
        // count: 100 of them at 50 ms end the step.
        for (int waited = 0; n > 0 && !m_stop && waited < kStepTimeoutMs;) {
            pollfd p {client, POLLIN, 0};
            if (poll(&p, 1, kPollMs) <= 0) {
                waited += kPollMs;
                continue;
            }
            // Asks for no more than the step still needs, so bytes sent ahead stay in the socket
            // for the next step.
            const ssize_t got = recv(client, buffer, n < sizeof buffer ? n : sizeof buffer, 0);
            if (got <= 0)
                return false;
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.append(buffer, static_cast<size_t>(got));
            n -= static_cast<size_t>(got);
        }
        return n == 0;
    };

    bool open = true;
    for (const Step &step : m_steps) {
        // A step that expects 0 bytes passes at once, so its answer goes out without waiting for
        // the client.
        if (!readBytes(step.expect)) {
            open = false;
            break;
        }
        if (step.bytewise) {
            for (char c : step.answer) {
                // With MSG_NOSIGNAL a client that has gone makes send fail instead of ending the
                // test program with SIGPIPE.
                send(client, &c, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        } else if (!step.answer.empty()) {
            send(client, step.answer.data(), step.answer.size(), MSG_NOSIGNAL);
        }
        if (step.closeAfter) {
            open = false;
            break;
        }
    }
    // Keep the connection until the client ends it (its close ends a UDP association).
    while (open && !m_stop) {
        pollfd p {client, POLLIN, 0};
        if (poll(&p, 1, kPollMs) > 0) {
            char buffer[256];
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.append(buffer, static_cast<size_t>(got));
        }
    }
    close(client);
    // Set after the close, so that waitForClose() returns true only once the descriptor is closed.
    m_closed = true;
}
