#pragma once

#include <QByteArray>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// A virtual X server on a free display of its own, for tests that need a real
// X server. Started before the application object (set DISPLAY, choose xcb),
// stopped after it is gone: the destructor of a static instance runs after
// main returns.
class XvfbDisplay
{
public:
    static constexpr int StartTimeoutMs = 15000;

    // screen: Xvfb's "WIDTHxHEIGHTxDEPTH" of its one screen.
    explicit XvfbDisplay(const char *screen = "1024x768x24")
        : m_screen(screen)
    { }

    // Starts the server; false when it did not report its display in time.
    bool start()
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        const std::string displayFd = std::to_string(pipeFds[1]);
        m_pid = fork();
        if (m_pid == 0) {
            // The server ends with the process that started it, and holds none of
            // its descriptors: a death test's parent would otherwise wait for the
            // end of its child's pipe as long as a server the child left runs.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != pipeFds[1])
                    close(fd);
            }
            // The write end must survive exec: clear its close-on-exec flag.
            fcntl(pipeFds[1], F_SETFD, 0);
            execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", m_screen, "-nolisten", "tcp",
                "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        if (m_pid < 0) {
            close(pipeFds[0]);
            return false;
        }
        std::string number;
        pollfd readable = {pipeFds[0], POLLIN, 0};
        char c = 0;
        while (poll(&readable, 1, StartTimeoutMs) == 1 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        if (number.empty())
            return false;
        m_display = QByteArray(":") + QByteArray::fromStdString(number);
        qputenv("DISPLAY", m_display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    QByteArray display() const { return m_display; }

    ~XvfbDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    const char *m_screen;
    pid_t m_pid = -1;
    QByteArray m_display;
};
