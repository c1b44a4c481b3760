#include "FixtureNetworkInfoSource.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Every test program runs with a home of its own in the build tree: HOME, TMPDIR
// and the XDG folders point into it, never into the home of whoever runs the tests
// (nor their desktop keyring: a session bus that is never there) nor the machine's
// /tmp, test programs run side by side, widgets are drawn offscreen, and the network
// adapters and routes are a fixture's, not the machine's. The folder goes when the
// program ends; those of programs that died before (killed by a time-out, stopped
// by a sanitizer) go when the next one starts, with all that the program, its
// fixtures and their peers wrote in them.
namespace {

namespace fs = std::filesystem;

pid_t g_owner = 0;
std::string g_home;

void removeHome()
{
    // A forked child that exits must not take its parent's home away.
    if (getpid() != g_owner)
        return;
    std::error_code ignored;
    fs::remove_all(g_home, ignored);
}

void sweepHomesOfEndedPrograms(const fs::path &root)
{
    std::error_code error;
    for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        char *rest = nullptr;
        const long pid = std::strtol(name.c_str(), &rest, 10);
        if (pid <= 0 || *rest != '\0')
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry->path(), ignored);
        }
    }
}

void makePrivateFolder(const std::string &path)
{
    mkdir(path.c_str(), 0700);
    chmod(path.c_str(), 0700);
}

const bool kTestEnvironment = [] {
    const fs::path root(LUMADESK_TEST_HOME);
    std::error_code ignored;
    fs::create_directories(root, ignored);
    sweepHomesOfEndedPrograms(root);
    g_owner = getpid();
    g_home = (root / std::to_string(g_owner)).string();
    // One left by an ended program that had this process id is not ours to read.
    fs::remove_all(g_home, ignored);
    makePrivateFolder(g_home);
    const struct
    {
        const char *variable;
        const char *folder;
    } kFolders[] = {
        {"HOME", ""},
        {"XDG_DATA_HOME", "/data"},
        {"XDG_CONFIG_HOME", "/config"},
        {"XDG_CACHE_HOME", "/cache"},
        {"XDG_STATE_HOME", "/state"},
        {"XDG_RUNTIME_DIR", "/run"},
        {"TMPDIR", "/tmp"},
    };
    for (const auto &folder : kFolders) {
        const std::string path = g_home + folder.folder;
        makePrivateFolder(path);
        setenv(folder.variable, path.c_str(), 1);
    }
    std::atexit(removeHome);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A bus address that fails at once: without one, libdbus forks to launch a
    // bus, and a child forked while another thread held an allocator lock (the
    // sanitizers take none around fork) never ends. The path is never made.
    const std::string bus = "unix:path=" + g_home + "/run/no-session-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // The machine may have loopback only; sign-ins need an adapter with the
    // default route. Never freed: any thread may ask until the program ends.
    NetworkInfoSource::setSystem(new FixtureNetworkInfoSource(FixtureNetworkInfoSource::ethernetHost()));
    // Nor the machine's sound system (its cards, ALSA settings, a JACK server or
    // the JACK library's shared lock): the stack has the tests' fake devices only.
    // The tests of the sound library's probe switch it back on.
    setenv("LUMADESK_SOUND_LIBRARY", "off", 1);
    return true;
}();

} // namespace
