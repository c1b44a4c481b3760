#include "zorv_jack.h"

#include "zorv_p.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace zorv_internal {

namespace {

const char kServerVariable[] = "JACK_DEFAULT_SERVER";

// Where the JACK client library looks for the named server of this user.
std::string socketOf(const char *server)
{
    return "/dev/shm/jack_" + std::string(server) + "_" + std::to_string(geteuid()) + "_0";
}

const char kOwnPrefix[] = "lumadesk-none-";

// 128 random bits: a name nobody can plant a socket for in advance.
std::string randomServerName()
{
    std::random_device random;
    std::string name = kOwnPrefix;
    char hex[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
        name += hex;
    }
    return name;
}

} // namespace

bool keepJackToTheUsersOwnServer()
{
    const char *named = std::getenv(kServerVariable);
    const std::string server = named && named[0] ? named : "default";
    struct stat status;
    const std::string path = socketOf(server.c_str());
    if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == geteuid())
        return true;
    // A name of our own making that nobody runs stays: its socket is absent.
    if (server.rfind(kOwnPrefix, 0) == 0 && lstat(path.c_str(), &status) != 0)
        return false;
    setenv(kServerVariable, randomServerName().c_str(), 1);
    zorvLog(3, "audio: no JACK server of this user; JACK is not asked");
    return false;
}

} // namespace zorv_internal
