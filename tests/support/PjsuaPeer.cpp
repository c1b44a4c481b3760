/*
 * Runs pjsua as a child process and follows it through its console log. start() spawns it and
 * polls the log for the registration, stop() asks it to quit through its input and reaps it, and
 * the waiting and counting methods read the log file afresh each time. m_pid and m_input belong
 * together: both are set by a successful spawn and given up when the process has ended.
 */
#include "PjsuaPeer.h"

#include "SippPeer.h"
#include "SpawnWithLog.h"
#include "TemporaryFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

extern char **environ;

namespace {

const char kBinary[] = LUMADESK_PJSUA;
const char kLineBuffered[] = "/usr/bin/stdbuf";

// Looks at least once, even with a limit of zero. After true the process id is free for the system
// to reuse and must not be signalled.
bool reaped(pid_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace

PjsuaPeer::PjsuaPeer(const std::string &user, const std::string &password, const std::string &realm, int registrarPort)
    : m_user(user)
    , m_password(password)
    , m_realm(realm)
    , m_registrarPort(registrarPort)
{
    m_folder = makeTemporaryFolder("lumadesk-pjsua");
}

PjsuaPeer::~PjsuaPeer()
{
    // The phone has to be gone before its folder is removed, as it writes its log there.
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string PjsuaPeer::missing()
{
    std::string absent;
    for (const char *path : {kBinary, kLineBuffered}) {
        if (access(path, X_OK) != 0)
            absent += std::string(path) + " ";
    }
    return absent;
}

bool PjsuaPeer::start(std::chrono::milliseconds limit)
{
    if (m_folder.empty() || m_pid > 0)
        return false;
    // One deadline covers all attempts together, so restarts do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A port picked as free can be taken before pjsua binds it: it then quits at once,
    // and starts again on other ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!spawn())
            return false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // waitpid has reaped the process, so the id is dropped here; stop() would
                // otherwise wait for it or signal it. The input is closed because the next spawn
                // sets a new one.
                m_pid = -1;
                close(m_input);
                m_input = -1;
                break;
            }
            // Each spawn truncates the log, so a line from an earlier attempt cannot count.
            if (countInLog("registration success") > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The phone is left running, and stop() or the destructor ends it.
        if (m_pid > 0)
            return false; // running, not registered in time
    }
    return false;
}

bool PjsuaPeer::spawn()
{
    const std::string registrar = "127.0.0.1:" + std::to_string(m_registrarPort);
    // Its log file is written through stdio's full buffer: the log goes to its console
    // instead, a line at a time (stdbuf), so that it can be followed as it happens.
    std::vector<std::string> arguments
        = {kLineBuffered, "-oL", "-eL", kBinary, "--null-audio", "--no-tcp", "--no-color", "--no-vad",
            "--local-port=" + std::to_string(SippPeer::freeUdpPort()), "--ip-addr=127.0.0.1", "--bound-addr=127.0.0.1",
            "--rtp-port=" + std::to_string(SippPeer::freeUdpPort()), "--id=sip:" + m_user + "@" + registrar,
            "--registrar=sip:" + registrar, "--realm=" + m_realm, "--username=" + m_user, "--password=" + m_password,
            "--auto-answer=200", "--max-calls=4", "--log-level=5", "--app-log-level=5"};
    std::vector<char *> argv;
    // The pointers refer into the strings of arguments, which must stay unchanged until the spawn.
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // A socket rather than a pipe: writing to a phone that is gone then raises no SIGPIPE.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const std::string console = m_folder + "/pjsua.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of 1, so that errors land in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // the test's own sockets stay the test's
    pid_t pid = -1;
    // stdbuf replaces itself with pjsua, so this id is the phone's own and signals reach it
    // directly.
    int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the phone holds this end from now on, so sending to one that has quit fails instead of
    // filling a buffer.
    close(ends[0]);
    if (result != 0) {
        close(ends[1]);
        return false;
    }
    m_pid = pid;
    m_input = ends[1];
    return true;
}

bool PjsuaPeer::stop()
{
    if (m_pid <= 0)
        return true;
    if (m_input >= 0) {
        // Quitting hangs up its calls and unregisters.
        ssize_t written = send(m_input, "q\n", 2, MSG_NOSIGNAL);
        (void)written;
        // The end of input makes pjsua quit too, should the command not have gone through.
        close(m_input);
        m_input = -1;
    }
    bool ended = reaped(m_pid, std::chrono::seconds(10));
    if (!ended) {
        kill(m_pid, SIGKILL);
        int status = 0;
        // Waiting without a limit is fine here, since SIGKILL cannot be caught or ignored.
        ended = waitpid(m_pid, &status, 0) == m_pid;
    }
    m_pid = -1;
    return ended;
}

bool PjsuaPeer::waitForLog(const std::string &text, int count, std::chrono::milliseconds limit) const
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (countInLog(text) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int PjsuaPeer::countInLog(const std::string &text) const
{
    const std::string all = log();
    int count = 0;
    // Goes on behind each match, so overlapping ones count once: "aa" occurs twice in "aaaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++count;
    return count;
}

std::string PjsuaPeer::log() const
{
    return readTextFile(m_folder + "/pjsua.log");
}

std::string PjsuaPeer::diagnostics() const
{
    return "pjsua " + m_user + " log:\n" + log();
}
