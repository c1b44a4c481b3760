#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <signal.h>

// Every test program's leak suppressions, joined with its own (tests/support/SanitizerOptions.cpp).
extern "C" const char *__lsan_default_suppressions();

// The built program, started in a home folder of its own with the offscreen
// platform. Sanitizer reports of the program end it with a failure and show
// on its error output.
class ProgramProcess
{
public:
    // dataHome: the data folder (XDG_DATA_HOME); empty for one inside home.
    explicit ProgramProcess(const QString &home, const QString &dataHome = QString())
        : m_home(home)
    {
        QDir().mkpath(home + QStringLiteral("/runtime"));
        QFile::setPermissions(
            home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(
            QStringLiteral("XDG_DATA_HOME"), dataHome.isEmpty() ? home + QStringLiteral("/.local/share") : dataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Full stacks, so that the suppression of Qt's own leak can match.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            QStringLiteral("halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:allocator_may_return_null=1"));
        // Qt's leak and those every test program is given, in a file of the home's
        // (quoted: the checkout's path may hold a space or a colon).
        QFile offscreen(QStringLiteral(LUMADESK_LSAN_SUPPRESSIONS));
        QFile suppressions(home + QStringLiteral("/leak-suppressions.supp"));
        if (offscreen.open(QIODevice::ReadOnly) && suppressions.open(QIODevice::WriteOnly))
            suppressions.write(offscreen.readAll() + __lsan_default_suppressions());
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
            QStringLiteral("suppressions=\"%1\"").arg(QFileInfo(suppressions).absoluteFilePath()));
        environment.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("halt_on_error=1:print_stacktrace=1"));
        m_process.setProcessEnvironment(environment);
    }

    ~ProgramProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Sets a variable of the program's environment (before start).
    void setVariable(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }

    // Makes the program take its network facts from the fixture adapter, as the
    // test programs do: a sign-in then works where the machine has loopback only.
    // The sanitizer's runtime, where this test program has one, stays first.
    void answerNetworkFromFixture()
    {
        QStringList preload;
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (maps.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : maps.readAll().split('\n')) {
                const int path = line.indexOf('/');
                if (path >= 0 && (line.contains("/libasan.so") || line.contains("/libtsan.so"))) {
                    preload << QString::fromLocal8Bit(line.mid(path));
                    break;
                }
            }
        }
        preload << QStringLiteral(LUMADESK_FIXTURE_NETWORK_LIBRARY);
        setVariable(QStringLiteral("LD_PRELOAD"), preload.join(QLatin1Char(':')));
    }

    // The program's output goes to path instead (errors() then reads nothing), for a
    // program that outlives the process that started it. Before start.
    void keepOutputIn(const QString &path)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(path);
    }

    // program: the built one, or a copy of it in a folder of the test's own.
    bool start(const QStringList &arguments = QStringList(), const QString &program = QStringLiteral(LUMADESK_PROGRAM))
    {
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }

    QString logPath() const { return m_home + QStringLiteral("/.local/share/Kestrane Lumadesk/lumadesk.log"); }

    QString logText() const
    {
        QFile log(logPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Polls the program's log for text (the process keeps running).
    bool waitForLog(const QString &text, int timeoutMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeoutMs) {
            if (logText().contains(text))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForFinished(100);
        }
        return false;
    }

    bool waitForExit(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void signal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }
    qint64 processId() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QString m_home;
    QProcess m_process;
};
