#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A tiny DNS responder on 127.0.0.1 (UDP, an ephemeral port) that answers A
// and SRV questions from records the test gives it; any other question gets
// "no such name". It serves on its own thread from start() to stop() (or the
// destructor); stop() returns within about 50 ms.
class LoopbackDnsServer
{
public:
    enum Type : uint16_t {
        TypeA = 1,
        TypeSrv = 33,
    };

    struct Record
    {
        std::string owner;
        uint16_t type = TypeA;
        std::string address; // A: dotted IPv4
        uint16_t priority = 0; // SRV
        uint16_t weight = 0;
        uint16_t port = 0;
        std::string target;
    };

    static Record a(const std::string &owner, const std::string &address);
    static Record srv(
        const std::string &owner, uint16_t priority, uint16_t weight, uint16_t port, const std::string &target);

    LoopbackDnsServer() = default;
    ~LoopbackDnsServer();
    LoopbackDnsServer(const LoopbackDnsServer &) = delete;
    LoopbackDnsServer &operator=(const LoopbackDnsServer &) = delete;

    // An answer record for questions of its owner name and type.
    void addAnswer(const Record &record);
    // The name exists but holds no record of that type: "no error" with no answer.
    void addNoData(const std::string &owner, uint16_t type);
    // An additional record sent with the answer to questions of that name and type.
    void addAdditional(const std::string &questionName, uint16_t questionType, const Record &record);

    bool start();
    void stop();

    // The server's address, for pointing a resolver at it.
    sockaddr_in address() const;
    // How many questions of that name and type were asked.
    int questions(const std::string &name, uint16_t type) const;

private:
    using Key = std::pair<std::string, uint16_t>;

    void serve();
    std::string answer(const unsigned char *query, size_t length);

    int m_socket = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping {false};
    mutable std::mutex m_lock;
    std::map<Key, std::vector<Record>> m_answers;
    std::map<Key, std::vector<Record>> m_additional;
    std::map<Key, int> m_questions;
};
