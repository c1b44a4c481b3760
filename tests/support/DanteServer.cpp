#include "DanteServer.h"

#include "SippPeer.h"
#include "SpawnWithLog.h"
#include "TemporaryFolder.h"

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

const char kBinary[] = "/usr/sbin/danted";

bool run(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

// The accounts "<stem><pid>" of processes that no longer run.
std::vector<std::string> accountsOfEndedProcesses(const std::string &stem)
{
    std::vector<std::string> ended;
    setpwent();
    while (const passwd *entry = getpwent()) {
        const std::string name = entry->pw_name;
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0
            || name.find_first_not_of("0123456789", stem.size()) != std::string::npos || name.size() - stem.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name.substr(stem.size())));
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            ended.push_back(name);
    }
    endpwent();
    return ended;
}

} // namespace

DanteServer::DanteServer(Options options)
    : m_options(options)
{
    m_folder = makeTemporaryFolder("lumadesk-dante");
}

DanteServer::~DanteServer()
{
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string DanteServer::missing()
{
    return access(kBinary, X_OK) == 0 ? std::string() : std::string(kBinary);
}

bool DanteServer::ensureAccount(const std::string &name, const std::string &password)
{
    if (geteuid() != 0)
        return false;
    const std::string ownSuffix = std::to_string(getpid());
    if (name.size() > ownSuffix.size()
        && name.compare(name.size() - ownSuffix.size(), ownSuffix.size(), ownSuffix) == 0) {
        for (const std::string &stale : accountsOfEndedProcesses(name.substr(0, name.size() - ownSuffix.size())))
            removeAccount(stale);
    }
    // Names and passwords come from the tests themselves (letters and digits only).
    // Another test process may hold the account files' lock for a moment: retried.
    // The system's default hash is made to be slow (a fifth of a second of CPU here),
    // and dante computes it for every password it checks: on a busy machine its answer
    // came after seconds, past the line's wait for the relay. A test account whose
    // password is in the source gains nothing from it; a light hash answers at once.
    const std::string add = "(getent passwd " + name
        + " >/dev/null || useradd --no-create-home --shell /usr/sbin/nologin " + name + ") && echo '" + name + ":"
        + password + "' | chpasswd --crypt-method SHA512 --sha-rounds 1000";
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run(add))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void DanteServer::removeAccount(const std::string &name)
{
    if (geteuid() == 0)
        for (int attempt = 0; attempt < 50 && !run("! getent passwd " + name + " >/dev/null || userdel " + name);
             ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool DanteServer::writeConfiguration() const
{
    std::ofstream config(m_folder + "/danted.conf");
    config << "logoutput: stderr\n"
           << "internal: 127.0.0.1 port = " << m_port << "\n"
           << "external: 127.0.0.1\n";
    if (m_options.ipv6)
        config << "internal: ::1 port = " << m_port << "\n"
               << "external: ::1\n";
    config << "clientmethod: none\n"
           << "socksmethod: " << (m_options.requirePassword ? "username" : "none") << "\n"
           << "user.privileged: root\nuser.unprivileged: nobody\n"
           << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
    if (m_options.ipv6)
        config << "client pass { from: ::1/128 to: 0/0 }\n";
    // Connections it makes are logged, so tests can see what went through it.
    config << "socks pass { from: 0/0 to: 0/0 command: connect udpassociate udpreply\n  log: connect\n}\n";
    return static_cast<bool>(config);
}

bool DanteServer::start()
{
    if (m_folder.empty())
        return false;
    // The port is picked free and then handed to danted, so another process may take
    // it in between: danted then quits, and another port is tried. Only danted itself
    // listening there counts (a port held by someone else would take our clients).
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = SippPeer::freeUdpPort();
        if (m_port == 0 || !writeConfiguration())
            return false;
        m_pid = spawnWithLog({kBinary, "-f", m_folder + "/danted.conf", "-p", m_folder + "/danted.pid", "-N", "1"},
            m_folder + "/danted.log", true);
        if (m_pid <= 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool quit = false;
        while (!quit && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                quit = true;
            } else if (SippPeer::isLoopbackPortHeldBy(m_pid, m_port, true, m_options.ipv6)) {
                return true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!quit)
            return false; // running but not listening: no point in another try
    }
    return false;
}

void DanteServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-m_pid, SIGKILL);
    if (!ended) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

void DanteServer::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string DanteServer::diagnostics() const
{
    return "danted configuration:\n" + readTextFile(m_folder + "/danted.conf") + "\ndanted log:\n"
        + readTextFile(m_folder + "/danted.log");
}
