/*
 * Runs a real kamailio process for tests. The constructor picks a folder and a port, start()
 * writes the tables and the configuration there, spawns the server and polls until its port is
 * bound, and stop() ends the process and its group. Whether subscribers are set decides which of
 * two routing scripts the configuration ends with: registrar with presence, or registrar with an
 * authenticating proxy. m_pid is above zero while there is a process to reap.
 */
#include "KamailioServer.h"

#include "SippPeer.h"
#include "SpawnWithLog.h"
#include "TemporaryFolder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const char kBinary[] = "/usr/sbin/kamailio";
const char kModules[] = "/usr/lib/x86_64-linux-gnu/kamailio/modules";
const char kTables[] = "/usr/share/kamailio/dbtext/kamailio";
// tm before the modules that bind to it.
const char *const kNeededModules[] = {"db_text", "tm", "sl", "pv", "maxfwd", "siputils", "usrloc", "registrar",
    "textops", "presence", "presence_xml", "presence_dialoginfo"};
const char *const kNeededTables[] = {"version", "presentity", "active_watchers", "watchers", "xcap"};
// The proxy's: digest authentication from the subscriber table, record-routing.
const char *const kProxyModules[] = {"auth", "auth_db", "rr"};
// Kept apart from the needed tables: it is written with rows added, and then just when there are
// subscribers.
const char kSubscriberTable[] = "subscriber";

// Registrar and presence server, no authentication.
std::string presenceRoute()
{
    return R"(
request_route {
    if (!mf_process_maxfwd_header("10")) {
        sl_send_reply("483", "Too Many Hops");
        exit;
    }
    if (is_method("REGISTER")) {
        if (!save("location"))
            sl_reply_error();
        exit;
    }
    if (is_method("PUBLISH|SUBSCRIBE")) {
        if (!t_newtran()) {
            sl_reply_error();
            exit;
        }
        if (is_method("PUBLISH"))
            handle_publish();
        else
            handle_subscribe();
        exit;
    }
    if (is_method("ACK"))
        exit;
    sl_send_reply("405", "Method Not Allowed");
}
)";
}

// Registrar and proxy asking for digest credentials.
std::string proxyRoute(const std::string &db)
{
    // This text goes after the common part of the configuration, so the authentication modules
    // load after tm and sl. The realm is defined once here and used by both challenges below.
    std::string text = std::string("#!define REALM \"") + KamailioServer::kRealm + "\"\n";
    for (const char *module : kProxyModules)
        text += std::string("loadmodule \"") + module + ".so\"\n";
    text += "modparam(\"auth_db\", \"db_url\", \"" + db
        + "\")\nmodparam(\"auth_db\", \"calculate_ha1\", 1)\n"
          "modparam(\"auth_db\", \"password_column\", \"password\")\n"
          "modparam(\"auth_db\", \"load_credentials\", \"\")\n";
    // The order of the checks matters. Requests inside a dialog (with a To tag) are relayed before
    // any authentication, so a BYE is not challenged. CANCEL and ACK are also dealt with before
    // it, as SIP gives a client no way to repeat them with credentials. What remains must
    // authenticate, and the credentials are taken out before the request is stored or relayed.
    return text + R"(
request_route {
    if (!mf_process_maxfwd_header("10")) {
        sl_send_reply("483", "Too Many Hops");
        exit;
    }
    if (has_totag()) {
        if (loose_route()) {
            if (!t_relay())
                sl_reply_error();
            exit;
        }
        if (is_method("ACK") && t_check_trans())
            t_relay();
        else if (!is_method("ACK"))
            sl_send_reply("404", "Not Here");
        exit;
    }
    if (is_method("CANCEL")) {
        if (t_check_trans())
            t_relay();
        exit;
    }
    if (is_method("ACK"))
        exit;
    if (is_method("REGISTER")) {
        if (!www_authorize(REALM, "subscriber")) {
            www_challenge(REALM, "1");
            exit;
        }
        consume_credentials();
        if (!save("location"))
            sl_reply_error();
        exit;
    }
    if (!proxy_authorize(REALM, "subscriber")) {
        proxy_challenge(REALM, "1");
        exit;
    }
    consume_credentials();
    record_route();
    if (!lookup("location")) {
        sl_send_reply("404", "Not Found");
        exit;
    }
    if (!t_relay())
        sl_reply_error();
}
)";
}

} // namespace

// Folder and port are chosen once, so a server that is stopped and started again comes back at the
// same address. An empty folder name or port 0 makes start() return false.
KamailioServer::KamailioServer()
{
    m_folder = makeTemporaryFolder("lumadesk-kamailio");
    m_port = SippPeer::freeUdpPort();
}

KamailioServer::~KamailioServer()
{
    // The process must be gone before its configuration, tables and runtime files are deleted.
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

// Gathers the paths that cannot be used, with a blank after each, so a test can name them all at
// once. The proxy's modules and table count even when no subscribers will be set.
std::string KamailioServer::missing()
{
    std::string absent;
    if (access(kBinary, X_OK) != 0)
        absent += std::string(kBinary) + " ";
    auto check = [&](const std::string &path) {
        if (access(path.c_str(), R_OK) != 0)
            absent += path + " ";
    };
    for (const char *module : kNeededModules)
        check(std::string(kModules) + "/" + module + ".so");
    for (const char *module : kProxyModules)
        check(std::string(kModules) + "/" + module + ".so");
    for (const char *table : kNeededTables)
        check(std::string(kTables) + "/" + table);
    check(std::string(kTables) + "/" + kSubscriberTable);
    return absent;
}

// Takes effect when start() next writes the files; an empty list brings back the presence
// configuration.
void KamailioServer::setSubscribers(const std::vector<std::pair<std::string, std::string>> &users)
{
    m_subscribers = users;
}

bool KamailioServer::writeFiles()
{
    std::error_code error;
    std::filesystem::create_directories(m_folder + "/db", error);
    for (const char *table : kNeededTables) {
        // Overwriting gives each start fresh copies of the installed tables, so rows left by an
        // earlier run do not carry over.
        std::filesystem::copy_file(std::string(kTables) + "/" + table, m_folder + "/db/" + table,
            std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            return false;
    }
    if (!m_subscribers.empty()) {
        // Passwords in the clear: the digest is computed from them.
        std::ofstream table(m_folder + "/db/" + kSubscriberTable);
        table << readTextFile(std::string(kTables) + "/" + kSubscriberTable);
        int id = 1;
        for (const auto &user : m_subscribers)
            table << id++ << ":" << user.first << ":127.0.0.1:" << user.second << ":-:-\n";
        if (!table)
            return false;
    }
    const std::string port = std::to_string(m_port);
    const std::string db = "text://" + m_folder + "/db";
    std::ofstream config(m_folder + "/kamailio.cfg");
    config << "#!KAMAILIO\n"
              "debug=2\nlog_stderror=yes\nmemdbg=5\nmemlog=5\nchildren=1\nauto_aliases=no\n"
              "listen=udp:127.0.0.1:"
           << port << "\nalias=\"127.0.0.1:" << port << "\"\n"
           << "mpath=\"" << kModules << "\"\n";
    for (const char *module : kNeededModules)
        config << "loadmodule \"" << module << ".so\"\n";
    // With db_mode 0 usrloc keeps registrations in memory, so they are lost when the server stops.
    config << "modparam(\"usrloc\", \"db_mode\", 0)\n"
              "modparam(\"presence\", \"db_url\", \""
           << db << "\")\nmodparam(\"presence\", \"server_address\", \"sip:127.0.0.1:" << port
           << "\")\n"
              "modparam(\"presence_xml\", \"db_url\", \""
           << db << "\")\nmodparam(\"presence_xml\", \"force_active\", 1)\n";
    // The route comes last because it uses functions of the modules loaded above it.
    config << (m_subscribers.empty() ? presenceRoute() : proxyRoute(db));
    return static_cast<bool>(config);
}

// A running server must be stopped first, as m_pid is overwritten here.
bool KamailioServer::start()
{
    if (m_folder.empty() || m_port == 0 || !writeFiles())
        return false;
    // -DD keeps the spawned process as the main one, so that m_pid stays the process to signal and
    // reap; -E sends the log to stderr.
    std::vector<std::string> all = {
        kBinary, "-f", m_folder + "/kamailio.cfg", "-DD", "-E", "-m", "64", "-M", "8", "-Y", m_folder, "-w", m_folder};
    // Its own process group, so that stop() reaches the children it forks.
    m_pid = spawnWithLog(all, m_folder + "/kamailio.log", true);
    if (m_pid <= 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before the port, so that a server that has ended is noticed at once instead of
        // after 10 s. This reaps it, hence m_pid is reset and stop() has nothing left to do.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1; // it gave up (a bad configuration, a missing module)
            return false;
        }
        // The socket is bound before the children that read it start; what arrives
        // meanwhile waits in its buffer.
        if (SippPeer::isLoopbackPortBound(m_port, false))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On a timeout the process may still run; m_pid is kept so that stop() or the destructor can
    // end it.
    return false;
}

bool KamailioServer::stop()
{
    if (m_pid <= 0)
        return true;
    // The main process alone gets SIGTERM and is polled every 20 ms for up to 5 s.
    kill(m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        // A negative pid addresses the whole process group, which start() asked for. After SIGKILL
        // the wait below may block, since the main process cannot ignore that signal.
        kill(-m_pid, SIGKILL);
        int status = 0;
        ended = waitpid(m_pid, &status, 0) == m_pid;
    }
    // Children left behind by a main process that ended.
    kill(-m_pid, SIGKILL);
    // Makes a second stop() return true at once and keeps a reaped pid, which the system may
    // reuse, from being signalled.
    m_pid = -1;
    return ended;
}

std::string KamailioServer::diagnostics() const
{
    return "kamailio log:\n" + readTextFile(m_folder + "/kamailio.log");
}
