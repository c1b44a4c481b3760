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
std::string g_reportCommand;
std::string g_tailsCommand;
const char *g_reportArgv[4] = {"/bin/sh", "-c", nullptr, nullptr};
const char *g_tailsArgv[4] = {"/bin/sh", "-c", nullptr, nullptr};
const char kCut[] = "(the report ran out of time: its processes were ended)\n";

// The end of every log in the program's private data folder: a sign-in that
// stands still shows in the program's log where it stood.
std::string tailsCommand()
{
    return "exec 1>&2 </dev/null; [ -n \"$XDG_DATA_HOME\" ] && find \"$XDG_DATA_HOME\" -type f -name '*.log' |"
           " while read -r log; do echo \"The end of $log:\"; tail -c 12000 \"$log\"; echo; done";
}

// gdb's stacks, then the logs' ends. timeout asks gdb to quit (it then detaches)
// and kills it if it does not.
std::string reportCommand()
{
    return "exec 1>&2 </dev/null; timeout --foreground -k 3 " + std::to_string(StalledTestListener::GdbSeconds)
        + " gdb -p " + std::to_string(getpid())
        + " -batch -nx -ex 'thread apply all bt' 2>&1 || echo '(gdb could not be run or ran out of time)'; "
        + tailsCommand();
}

long nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// A plain fork of this thread alone, without the fork handlers of the libraries
// (whose locks the stalled threads may hold), as the leader of a process group
// of its own, so that everything it starts can be ended with it.
long spawn(const char *const *argv)
{
    const long child = syscall(SYS_clone, SIGCHLD, 0, nullptr, nullptr, 0);
    if (child == 0) {
        syscall(SYS_setpgid, 0, 0);
        execve(argv[0], const_cast<char *const *>(argv), environ);
        _exit(127);
    }
    return child;
}

// Waits for child up to seconds of wall time (gdb stops this thread too while it
// walks the stacks); past them ends its whole process group. False then.
bool reap(long child, unsigned seconds)
{
    if (child <= 0)
        return true;
    const long deadline = nowMs() + seconds * 1000L;
    const timespec pause = {0, 100 * 1000 * 1000};
    int status = 0;
    while (syscall(SYS_wait4, child, &status, WNOHANG, nullptr) == 0) {
        if (nowMs() >= deadline) {
            syscall(SYS_kill, -child, SIGKILL);
            syscall(SYS_kill, child, SIGKILL);
            syscall(SYS_wait4, child, &status, 0, nullptr);
            return false;
        }
        nanosleep(&pause, nullptr);
    }
    return true;
}

void onAlarm(int)
{
    const int savedErrno = errno;
    ssize_t ignored = write(STDERR_FILENO, g_banner, g_bannerLength);
    if (!reap(spawn(g_reportArgv), StalledTestListener::ReportSeconds)) {
        ignored = write(STDERR_FILENO, kCut, sizeof kCut - 1);
        reap(spawn(g_tailsArgv), StalledTestListener::TailsSeconds);
    }
    (void)ignored;
    errno = savedErrno;
}

} // namespace

StalledTestListener::StalledTestListener()
{
    // Where the kernel restricts tracing to ancestors, the report's gdb may attach.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    g_reportCommand = reportCommand();
    g_reportArgv[2] = g_reportCommand.c_str();
    g_tailsCommand = tailsCommand();
    g_tailsArgv[2] = g_tailsCommand.c_str();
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
