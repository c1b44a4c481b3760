#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

// pjproject's sample phone (pjsua, built with the SIP stack) on 127.0.0.1 as another
// user's phone: registered with digest credentials at a registrar on 127.0.0.1,
// answering every call with 200, on the null sound device. It reads its commands from
// a socket that the peer keeps open (at the end of its input pjsua quits); its log, with
// every SIP message, goes to a temporary folder that lives as long as the peer. Start
// and stop are bounded; the destructor stops a running phone.
class PjsuaPeer
{
public:
    PjsuaPeer(const std::string &user, const std::string &password, const std::string &realm, int registrarPort);
    ~PjsuaPeer();
    PjsuaPeer(const PjsuaPeer &) = delete;
    PjsuaPeer &operator=(const PjsuaPeer &) = delete;

    // Empty when the sample phone was built, else what is missing.
    static std::string missing();

    // Starts the phone and waits, at most limit, until its registration succeeded.
    bool start(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // "q" on its input, then SIGKILL after 10 s; true once the process is reaped.
    bool stop();

    // Waits, at most limit, until the log holds text `count` times.
    bool waitForLog(
        const std::string &text, int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // How often text occurs in the log.
    int countInLog(const std::string &text) const;
    std::string log() const;
    // The log, for failure output.
    std::string diagnostics() const;

private:
    bool spawn();

    std::string m_folder;
    std::string m_user;
    std::string m_password;
    std::string m_realm;
    int m_registrarPort = 0;
    pid_t m_pid = -1;
    int m_input = -1; // our end of its input
};
