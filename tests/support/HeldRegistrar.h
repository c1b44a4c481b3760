#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A SIP registrar on 127.0.0.1 over UDP that answers every REGISTER with 200,
// granting the expiry asked for, and keeps its answers back while held: a
// registration then stays pending until release(). It tells how many
// registrations it met (one per Call-ID: a line's refreshes and retransmissions
// keep theirs) and how many contacts it holds bound. No authentication.
class HeldRegistrar
{
public:
    HeldRegistrar();
    ~HeldRegistrar();
    HeldRegistrar(const HeldRegistrar &) = delete;
    HeldRegistrar &operator=(const HeldRegistrar &) = delete;

    // true once the port is bound and the registrar answers.
    bool start();
    int port() const { return m_port; }

    // From now on REGISTERs wait unanswered.
    void hold();
    // Answers every REGISTER that waits, and the next ones at once.
    void release();

    // Registrations met so far (distinct Call-IDs).
    int registrations() const;
    // Contacts bound now: granted and neither removed nor lapsed.
    int contacts() const;
    // REGISTERs waiting for their answer (distinct Call-IDs).
    int held() const;
    // Waits (bounded) until at least count registrations were met, or count are held.
    bool waitForRegistrations(int count, int timeoutMs) const;
    bool waitForHeld(int count, int timeoutMs) const;
    bool waitForContacts(int count, int timeoutMs) const;
    // What it received, for failure output.
    std::string diagnostics() const;

private:
    struct Request
    {
        std::string text;
        std::string source; // sockaddr bytes
    };
    void run();
    void handle(const Request &request);
    void answer(const Request &request);
    template <typename Predicate> bool waitFor(int timeoutMs, Predicate done) const;

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_holding = false;
    std::vector<Request> m_waiting;
    std::vector<std::string> m_callIds;
    // Call-ID -> expiry (steady clock, ms) of its bound contact.
    std::map<std::string, long long> m_bindings;
    std::string m_log;
};
