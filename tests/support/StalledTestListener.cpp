#include "StalledTestListener.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

extern char **environ;

namespace {

// Prepared before the alarm, so that its handler only writes, forks and waits.
char g_banner[1024];
size_t g_bannerLength = 0;
std::string g_command;
const char *g_argv[4] = {"/bin/sh", "-c", nullptr, nullptr};

// gdb's stacks, then the end of every log in the program's private data folder:
// a sign-in that stands still shows in the program's log where it stood.
std::string reportCommand()
{
    return "exec 1>&2 </dev/null; gdb -p " + std::to_string(getpid())
        + " -batch -nx -ex 'thread apply all bt' 2>&1 || echo '(gdb could not be run)';"
          " [ -n \"$XDG_DATA_HOME\" ] && find \"$XDG_DATA_HOME\" -type f -name '*.log' | while read -r log; do"
          " echo \"The end of $log:\"; tail -c 12000 \"$log\"; echo; done";
}

void onAlarm(int)
{
    const int savedErrno = errno;
    ssize_t ignored = write(STDERR_FILENO, g_banner, g_bannerLength);
    (void)ignored;
    // A plain fork of this thread alone, without the fork handlers of the
    // libraries (whose locks the stalled threads may hold); it only replaces itself.
    const long child = syscall(SYS_clone, SIGCHLD, 0, nullptr, nullptr, 0);
    if (child == 0) {
        execve(g_argv[0], const_cast<char *const *>(g_argv), environ);
        _exit(127);
    }
    if (child > 0) {
        // Bounded: the report must end before the runner's own limit.
        const timespec pause = {0, 100 * 1000 * 1000};
        int status = 0;
        int waited = 0;
        while (waited < 250 && syscall(SYS_wait4, child, &status, WNOHANG, nullptr) == 0) {
            nanosleep(&pause, nullptr);
            ++waited;
        }
        if (waited == 250) {
            syscall(SYS_kill, child, SIGKILL);
            syscall(SYS_wait4, child, &status, 0, nullptr);
        }
    }
    errno = savedErrno;
}

} // namespace

StalledTestListener::StalledTestListener()
{
    // Where the kernel restricts tracing to ancestors, the report's gdb may attach.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    g_command = reportCommand();
    g_argv[2] = g_command.c_str();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onAlarm;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
}

void StalledTestListener::OnTestStart(const ::testing::TestInfo &test)
{
    const int length = std::snprintf(g_banner, sizeof g_banner,
        "%s.%s: still running after %u s; the threads and the end of the program's logs:\n", test.test_suite_name(),
        test.name(), LimitSeconds);
    g_bannerLength = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof g_banner - 1);
    alarm(LimitSeconds);
}

void StalledTestListener::OnTestEnd(const ::testing::TestInfo &)
{
    alarm(0);
}

namespace {

// Joined at load, before any test runs; the runner owns it from then on.
const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StalledTestListener);
    return true;
}();

} // namespace
