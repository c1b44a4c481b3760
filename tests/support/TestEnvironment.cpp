#include <cstdlib>
#include <string>

#include <unistd.h>

// Every test program keeps the application's data and settings in a folder of its own
// in the build tree (test programs run side by side), never in the home folder of
// whoever runs the tests (nor passwords in their desktop keyring: no session bus),
// and draws widgets offscreen.
namespace {

const bool kTestEnvironment = [] {
    const std::string home = std::string(LUMADESK_TEST_HOME) + "/" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return true;
}();

} // namespace
