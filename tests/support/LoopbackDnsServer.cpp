/*
 * Answers DNS queries over loopback UDP from tables keyed by name and type. start() binds the
 * socket and launches a thread running serve(), which hands each datagram to answer() and sends
 * back what it returns. The tables and the question counters are shared with the calling threads
 * under m_lock, so records can be added while the server runs. The put helpers write the wire
 * format into a string.
 */
#include "LoopbackDnsServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace {

// DNS numbers go high byte first: 0x8180 is appended as 0x81, then 0x80.
void put16(std::string &out, uint16_t value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xff));
}

void put32(std::string &out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value >> 16));
    put16(out, static_cast<uint16_t>(value & 0xffff));
}

// Labels without compression.
void putName(std::string &out, const std::string &name)
{
    // Each label is preceded by its length and a zero byte ends the name: "ab.c" becomes 2 'a' 'b'
    // 1 'c' 0. A trailing dot changes nothing, and an empty name yields just the zero byte, the
    // DNS root.
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        out.push_back(static_cast<char>(dot - start));
        out.append(name, start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
}

void putRecord(std::string &out, const LoopbackDnsServer::Record &record)
{
    putName(out, record.owner);
    put16(out, record.type);
    put16(out, 1); // IN
    // Time to live, in seconds.
    put32(out, 60);
    // The record data is built apart because its length has to be written before it. An SRV record
    // with target "a.b" has 6 bytes of numbers and 5 of name, so the length is 11.
    std::string data;
    if (record.type == LoopbackDnsServer::TypeA) {
        in_addr address {};
        inet_pton(AF_INET, record.address.c_str(), &address);
        // inet_pton already leaves the four bytes in network order, so they are copied as they
        // are.
        data.append(reinterpret_cast<const char *>(&address), 4);
    } else {
        put16(data, record.priority);
        put16(data, record.weight);
        put16(data, record.port);
        putName(data, record.target);
    }
    put16(out, static_cast<uint16_t>(data.size()));
    out += data;
}

} // namespace

LoopbackDnsServer::Record LoopbackDnsServer::a(const std::string &owner, const std::string &address)
{
    Record record;
    record.owner = owner;
    record.type = TypeA;
    record.address = address;
    return record;
}

LoopbackDnsServer::Record LoopbackDnsServer::srv(
    const std::string &owner, uint16_t priority, uint16_t weight, uint16_t port, const std::string &target)
{
    Record record;
    record.owner = owner;
    record.type = TypeSrv;
    record.priority = priority;
    record.weight = weight;
    record.port = port;
    record.target = target;
    return record;
}

LoopbackDnsServer::~LoopbackDnsServer()
{
    stop();
}

void LoopbackDnsServer::addAnswer(const Record &record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Records with the same owner and type gather under one key and are sent together in the order
    // added. The owner is written without a trailing dot, as answer() builds its lookup name.
    m_answers[{record.owner, record.type}].push_back(record);
}

void LoopbackDnsServer::addNoData(const std::string &owner, uint16_t type)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Indexing creates an empty list if there is none. The key's presence is what makes answer()
    // report "no error"; records already stored there stay.
    m_answers[{owner, type}];
}

void LoopbackDnsServer::addAdditional(const std::string &questionName, uint16_t questionType, const Record &record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_additional[{questionName, questionType}].push_back(record);
}

bool LoopbackDnsServer::start()
{
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    // The port stays 0, so the kernel picks a free one; getsockname() then reads back which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        close(m_socket);
        m_socket = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    // Must be cleared before the thread starts: after an earlier stop() the flag is still set and
    // serve() would end at once.
    m_stopping = false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void LoopbackDnsServer::stop()
{
    m_stopping = true;
    // The thread is joined before the socket is closed, since serve() may still be polling or
    // sending on it. A second call finds nothing to join or close.
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
}

sockaddr_in LoopbackDnsServer::address() const
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    return address;
}

int LoopbackDnsServer::questions(const std::string &name, uint16_t type) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_questions.find({name, type});
    return found == m_questions.end() ? 0 : found->second;
}

void LoopbackDnsServer::serve()
{
    while (!m_stopping) {
        pollfd waiting {m_socket, POLLIN, 0};
        // The 50 ms limit lets the loop look at m_stopping even when no query comes.
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        unsigned char query[512];
        sockaddr_in peer {};
        socklen_t peerSize = sizeof peer;
        ssize_t length = recvfrom(m_socket, query, sizeof query, 0, reinterpret_cast<sockaddr *>(&peer), &peerSize);
        // A DNS header takes 12 bytes, so a datagram no longer than that holds no question.
        if (length <= 12)
            continue;
        std::string reply = answer(query, static_cast<size_t>(length));
        if (!reply.empty())
            sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&peer), peerSize);
    }
}

std::string LoopbackDnsServer::answer(const unsigned char *query, size_t length)
{
    // The question: labels from offset 12, then type and class.
    std::string name;
    size_t at = 12;
    while (at < length && query[at] != 0) {
        size_t label = query[at];
        // A length above 63 is no plain label (compression pointers have the top two bits set),
        // and a label must end inside the datagram. Either failure gives an empty reply, which
        // serve() does not send.
        if (label > 63 || at + 1 + label > length)
            return std::string();
        if (!name.empty())
            name.push_back('.');
        for (size_t i = 0; i < label; ++i)
            name.push_back(static_cast<char>(query[at + 1 + i]));
        at += 1 + label;
    }
    // From the closing zero byte, 5 bytes are needed: the zero, two of type and two of class.
    if (at + 5 > length)
        return std::string();
    uint16_t type = static_cast<uint16_t>(query[at + 1] << 8 | query[at + 2]);
    size_t questionEnd = at + 5;

    std::vector<Record> answers;
    std::vector<Record> additional;
    bool known = false;
    {
        // The question is counted whether or not the name is known. The records are copied out so
        // that the reply is built without holding the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_questions[{name, type}];
        auto found = m_answers.find({name, type});
        known = found != m_answers.end();
        if (known)
            answers = found->second;
        auto extra = m_additional.find({name, type});
        if (extra != m_additional.end())
            additional = extra->second;
    }

    std::string reply(reinterpret_cast<const char *>(query), 2); // the id
    put16(reply, static_cast<uint16_t>(0x8180 | (known ? 0 : 3))); // response, recursion; NXDOMAIN when unknown
    // The four section counts: question, answer, authority, additional. They must agree with the
    // records appended below, or a resolver misreads the reply.
    put16(reply, 1);
    put16(reply, static_cast<uint16_t>(answers.size()));
    put16(reply, 0);
    put16(reply, static_cast<uint16_t>(additional.size()));
    // The question is echoed byte for byte; whatever followed it in the query is left out.
    reply.append(reinterpret_cast<const char *>(query) + 12, questionEnd - 12);
    for (const Record &record : answers)
        putRecord(reply, record);
    for (const Record &record : additional)
        putRecord(reply, record);
    return reply;
}
