/*
 * Plays a small SIP registrar for tests: one thread polls a UDP socket and passes each datagram to
 * handle(), which records the REGISTER and either answers it or queues it while holding. release()
 * empties that queue from the caller's thread through the same answer(). The counters, the queue,
 * the bindings and the log are shared under m_lock, and m_changed wakes the waiting test after a
 * change. The free functions above the class pick header values out of the raw message text.
 */
#include "HeldRegistrar.h"
#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

// Steady clock, so that a change of the system time neither lapses nor prolongs a binding.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The start line and the headers without their line ends. The start line does no harm in
// headers(): "REGISTER sip:host" yields the key "register sip", which matches no header name asked
// for here.
std::vector<std::string> lines(const std::string &message)
{
    std::vector<std::string> result;
    std::istringstream in(message);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break; // the body follows
        result.push_back(line);
    }
    return result;
}

// The header lines of one name (or its compact form), whole.
std::vector<std::string> headers(const std::string &message, const std::string &name, const std::string &compact)
{
    std::vector<std::string> found;
    for (const std::string &line : lines(message)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Drops blanks before the colon, as in "Call-ID : x". For a key of blanks alone npos + 1
        // is 0, so the whole key goes.
        key.erase(key.find_last_not_of(' ') + 1);
        key = lower(key);
        // The compact form is compared as given, so callers must pass it in lower case; an empty
        // one means there is none.
        if (key == lower(name) || (!compact.empty() && key == compact))
            found.push_back(line);
    }
    return found;
}

std::string value(const std::string &line)
{
    const size_t colon = line.find(':');
    std::string text = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// The value of the topmost matching header, or an empty string when the message has none.
std::string first(const std::string &message, const std::string &name, const std::string &compact)
{
    const std::vector<std::string> found = headers(message, name, compact);
    return found.empty() ? std::string() : value(found.front());
}

// The expiry asked for: the contact's own parameter, else the Expires header, else 3600.
int askedExpiry(const std::string &message)
{
    const std::string contact = lower(first(message, "Contact", "m"));
    const size_t parameter = contact.find(";expires=");
    if (parameter != std::string::npos)
        return std::atoi(contact.c_str() + parameter + 9);
    const std::string expires = first(message, "Expires", "");
    return expires.empty() ? 3600 : std::atoi(expires.c_str());
}

} // namespace

HeldRegistrar::HeldRegistrar() = default;

HeldRegistrar::~HeldRegistrar()
{
    // The thread must have ended before its socket is closed. It sees m_stop after at most one 50
    // ms poll plus the datagram in hand; requests still held are dropped unanswered.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

bool HeldRegistrar::start()
{
    m_socket = bindLoopbackSocket(SOCK_DGRAM | SOCK_CLOEXEC, m_port);
    if (m_socket < 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void HeldRegistrar::hold()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_holding = true;
}

void HeldRegistrar::release()
{
    std::vector<Request> waiting;
    {
        // The queue is taken over under the lock but answered outside it, because answer() locks
        // m_lock itself and the mutex is not recursive. A REGISTER arriving meanwhile may be
        // answered before the ones that waited.
        std::lock_guard<std::mutex> locker(m_lock);
        m_holding = false;
        waiting.swap(m_waiting);
    }
    for (const Request &request : waiting)
        answer(request);
    m_changed.notify_all();
}

int HeldRegistrar::registrations() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return static_cast<int>(m_callIds.size());
}

int HeldRegistrar::contacts() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Lapsed bindings stay in the map and are merely left out of the count.
    const long long now = nowMs();
    return static_cast<int>(std::count_if(
        m_bindings.begin(), m_bindings.end(), [now](const auto &binding) { return binding.second > now; }));
}

int HeldRegistrar::held() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return static_cast<int>(m_waiting.size());
}

// done runs with m_lock held, so it must read the members directly: calling registrations() or
// held() from it would lock the mutex twice.
template <typename Predicate> bool HeldRegistrar::waitFor(int timeoutMs, Predicate done) const
{
    std::unique_lock<std::mutex> locker(m_lock);
    return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), done);
}

bool HeldRegistrar::waitForRegistrations(int count, int timeoutMs) const
{
    return waitFor(timeoutMs, [&] { return static_cast<int>(m_callIds.size()) >= count; });
}

bool HeldRegistrar::waitForHeld(int count, int timeoutMs) const
{
    return waitFor(timeoutMs, [&] { return static_cast<int>(m_waiting.size()) >= count; });
}

bool HeldRegistrar::waitForContacts(int count, int timeoutMs) const
{
    // Bindings lapse by the clock, without a message: poll in short steps.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waits for exactly count, unlike the other two waits, since contacts can also go down.
    // contacts() takes m_lock, so it is called before the lock below is taken.
    while (contacts() != count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::unique_lock<std::mutex> locker(m_lock);
        m_changed.wait_for(locker, std::chrono::milliseconds(50));
    }
    return true;
}

std::string HeldRegistrar::diagnostics() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_log;
}

void HeldRegistrar::run()
{
    char buffer[65536];
    while (!m_stop) {
        pollfd ready {m_socket, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        sockaddr_storage source {};
        socklen_t length = sizeof source;
        const ssize_t size
            = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&source), &length);
        if (size <= 0)
            continue;
        // The sender's address is kept as raw bytes of the length recvfrom reported, so that
        // answer() can hand it to sendto unchanged, even much later.
        handle({std::string(buffer, static_cast<size_t>(size)),
            std::string(reinterpret_cast<const char *>(&source), length)});
    }
}

void HeldRegistrar::handle(const Request &request)
{
    if (request.text.compare(0, 9, "REGISTER ") != 0)
        return;
    const std::string callId = first(request.text, "Call-ID", "i");
    const std::string cseq = first(request.text, "CSeq", "");
    bool holding;
    {
        // Recording and the choice between holding and answering happen under one lock, so
        // release() cannot slip in between and leave a request queued after its sweep. The copy in
        // holding serves once the lock is gone.
        std::lock_guard<std::mutex> locker(m_lock);
        holding = m_holding;
        m_log += "<<<\n" + request.text + "\n";
        if (std::find(m_callIds.begin(), m_callIds.end(), callId) == m_callIds.end())
            m_callIds.push_back(callId);
        if (m_holding) {
            // A retransmission of a REGISTER that waits already changes nothing.
            const bool waiting = std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Request &other) {
                // Call-ID and CSeq together mark a retransmission; a refresh with the same Call-ID
                // but a higher CSeq waits as an entry of its own.
                return first(other.text, "Call-ID", "i") == callId && first(other.text, "CSeq", "") == cseq;
            });
            if (!waiting)
                m_waiting.push_back(request);
        }
    }
    m_changed.notify_all();
    if (!holding)
        answer(request);
}

void HeldRegistrar::answer(const Request &request)
{
    const std::string &text = request.text;
    const std::string callId = first(text, "Call-ID", "i");
    const int expires = askedExpiry(text);
    std::string to = first(text, "To", "t");
    // The tag is derived from the Call-ID, so a repeated REGISTER gets the same one from this
    // process.
    if (lower(to).find(";tag=") == std::string::npos)
        to += ";tag=held" + std::to_string(std::hash<std::string>()(callId) % 100000);

    std::string response = "SIP/2.0 200 OK\r\n";
    // SIP responses carry back the request's Via headers, all of them and in the same order.
    for (const std::string &via : headers(text, "Via", "v"))
        response += "Via: " + value(via) + "\r\n";
    response += "From: " + first(text, "From", "f") + "\r\n";
    response += "To: " + to + "\r\n";
    response += "Call-ID: " + callId + "\r\n";
    response += "CSeq: " + first(text, "CSeq", "") + "\r\n";
    const std::string contact = first(text, "Contact", "m");
    // A removal (expiry 0) gets no Contact back. Otherwise the contact returns with the granted
    // expiry in place of its own: everything from ";expires=" on is cut, parameters after it
    // included. Lowering the case keeps the length, so the offset fits the original text.
    if (!contact.empty() && expires > 0) {
        std::string uri = contact;
        const size_t parameter = lower(uri).find(";expires=");
        if (parameter != std::string::npos)
            uri.erase(parameter);
        response += "Contact: " + uri + ";expires=" + std::to_string(expires) + "\r\n";
    }
    response += "Expires: " + std::to_string(expires) + "\r\n";
    response += "Content-Length: 0\r\n\r\n";
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Keyed by Call-ID: a refresh moves the expiry of the same entry, and expiry 0 removes it.
        // Asked for 60, it lapses 60000 ms from now.
        if (expires > 0)
            m_bindings[callId] = nowMs() + expires * 1000LL;
        else
            m_bindings.erase(callId);
        m_log += ">>>\n" + response + "\n";
    }
    // Waiters are woken before the response is sent, so a test can see the contact bound slightly
    // before the client has its 200.
    m_changed.notify_all();
    ::sendto(m_socket, response.data(), response.size(), 0, reinterpret_cast<const sockaddr *>(request.source.data()),
        static_cast<socklen_t>(request.source.size()));
}
