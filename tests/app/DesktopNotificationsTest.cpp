// Every test program has a session-bus address that leads nowhere (the test
// environment gives it): asking for the bus, as Qt's accessibility bridge does
// for the first line edit of a window on X11 and as the notices do, then fails
// at once and forks nothing. Without an address libdbus forks to launch a bus,
// and a child forked while another thread held a lock of the sanitizers'
// allocator never ends: the asking thread would wait for ever.

#include "DesktopNotifications.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include <atomic>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<int> g_forks {0};

void countFork()
{
    ++g_forks;
}

} // namespace

TEST(DesktopNotificationsTest, AskingForTheSessionBusForksNothingAndFailsAtOnce)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    static int argc = 1;
    static char name[] = "notifications-test";
    static char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    ASSERT_EQ(pthread_atfork(&countFork, nullptr, nullptr), 0);
    // libdbus launches a bus only for an X display, which the window tests have.
    ScopedEnvironment display("DISPLAY", ":99");

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_FALSE(DesktopNotifications::notify(QStringLiteral("Title"), QStringLiteral("Text"), false, 1000));
    // Generous for a loaded machine; a launched bus would take its own time or none at all.
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(g_forks.load(), 0) << "something forked to find a session bus";

    // The counter sees a fork made here (the child allocates nothing).
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(g_forks.load(), 1);
}
