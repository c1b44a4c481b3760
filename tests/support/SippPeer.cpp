#include "SippPeer.h"
#include "LoopbackSocket.h"

#include "SpawnWithLog.h"
#include "TemporaryFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

SippPeer::SippPeer(const std::string &scenarioXml)
{
    m_folder = makeTemporaryFolder("lumadesk-sipp");
    std::ofstream(m_folder + "/scenario.xml") << scenarioXml;
    m_port = freeUdpPort();
}

SippPeer::~SippPeer()
{
    if (m_pid > 0)
        wait(0);
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

int SippPeer::freeUdpPort()
{
    int port = 0;
    const int fd = bindLoopbackSocket(SOCK_DGRAM | SOCK_CLOEXEC, port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool SippPeer::startServer(int calls, int timeoutSeconds, bool tcp)
{
    std::vector<std::string> arguments
        = {"-m", std::to_string(calls), "-timeout", std::to_string(timeoutSeconds) + "s"};
    if (tcp)
        arguments.insert(arguments.end(), {"-t", "t1"});
    m_tcp = tcp;
    return start(arguments);
}

bool SippPeer::startClient(int remotePort, int calls, int timeoutSeconds)
{
    m_tcp = false;
    return start({"127.0.0.1:" + std::to_string(remotePort), "-m", std::to_string(calls), "-timeout",
        std::to_string(timeoutSeconds) + "s"});
}

bool SippPeer::start(const std::vector<std::string> &arguments)
{
    // A port picked as free may be taken by another process before sipp binds it
    // (sipp also binds the ports after its media port, which nobody checked were
    // free), and sipp quits: try other ports.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            m_port = freeUdpPort();
        m_mediaPort = freeUdpPort();
        std::vector<std::string> all = {"sipp", "-sf", m_folder + "/scenario.xml", "-i", "127.0.0.1", "-p",
            std::to_string(m_port), "-mp", std::to_string(m_mediaPort), "-nostdin", "-timeout_error", "-trace_err",
            "-error_file", m_folder + "/errors.log", "-trace_msg", "-message_file", m_folder + "/messages.log"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        m_pid = spawnWithLog(all, m_folder + "/output.log");
        if (m_pid <= 0)
            return false;
        // sipp takes from tens of milliseconds to seconds (a loaded machine) to bind its
        // port, and a request sent before then is lost: the stack's retransmission would
        // reach sipp only 0.5 s or 1.5 s later. Wait until the port is bound.
        if (waitUntilBound(std::chrono::seconds(10)))
            return true;
        if (m_pid > 0)
            return false; // still running but silent: no point in another try
        // A short scenario may have run to its end before its ports were seen bound
        // (a loaded machine): it must not run twice. Only sipp's fatal errors (-1,
        // -2 binding a socket) come before any call.
        if (m_exitCode != 255 && m_exitCode != 254)
            return true;
        std::fprintf(stderr, "sipp quit before binding its port (exit %d):\n%s\n", m_exitCode,
            readTextFile(m_folder + "/output.log").c_str());
    }
    return false;
}

bool SippPeer::isLoopbackPortBound(int port, bool tcp)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X ", static_cast<unsigned>(port));
    std::ifstream table(tcp ? "/proc/net/tcp" : "/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
        // "  sl  local_address rem_address ...": the local address is the second field.
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local + ' ' == wanted)
            return true;
    }
    return false;
}

namespace {

// The inodes of the sockets on loopback:port in one of the kernel's tables ("tcp",
// "udp6"...); over TCP only listening ones.
std::vector<std::string> loopbackSocketInodes(const std::string &table, int port, bool listening)
{
    char wanted[64];
    const bool six = table.back() == '6';
    std::snprintf(wanted, sizeof wanted, "%s:%04X", six ? "00000000000000000000000001000000" : "0100007F",
        static_cast<unsigned>(port));
    std::vector<std::string> inodes;
    std::ifstream lines("/proc/net/" + table);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == wanted && (!listening || state == "0A"))
            inodes.push_back(inode);
    }
    return inodes;
}

bool holdsOneOf(pid_t pid, const std::vector<std::string> &inodes)
{
    if (inodes.empty())
        return false;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        for (const std::string &inode : inodes)
            if (target == "socket:[" + inode + "]")
                return true;
    }
    return false;
}

} // namespace

bool SippPeer::isLoopbackPortHeldBy(pid_t pid, int port, bool tcp, bool ipv6)
{
    if (pid <= 0 || port <= 0)
        return false;
    const std::string table = tcp ? "tcp" : "udp";
    return holdsOneOf(pid, loopbackSocketInodes(table, port, tcp))
        && (!ipv6 || holdsOneOf(pid, loopbackSocketInodes(table + "6", port, tcp)));
}

bool SippPeer::waitUntilBound(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!isBound()) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // sipp quit before binding (a port taken in between, a bad scenario).
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int SippPeer::wait(int timeoutMs)
{
    if (m_pid <= 0)
        return m_exitCode;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_exitCode = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    return m_exitCode;
}

std::string SippPeer::messages() const
{
    return readTextFile(m_folder + "/messages.log");
}

std::string SippPeer::diagnostics() const
{
    return "sipp output:\n" + readTextFile(m_folder + "/output.log") + "\nsipp errors:\n"
        + readTextFile(m_folder + "/errors.log") + "\nsipp messages:\n" + messages();
}
