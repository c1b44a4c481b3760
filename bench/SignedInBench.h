#pragma once

// What the GUI benchmarks share: the program's own services in a temporary
// home, signed in with the built-in test account under "DI-DI" with the local
// address book on, and a meter of the GUI thread's longest busy stretch.
// Needs LUMADESK_OPERATORS_FILE and a QApplication made by the caller first.

#include "CLContact.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "QtCommunicatorEventListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

// The longest gap between two ticks of a 1 ms timer on the GUI thread.
class StretchMeter
{
public:
    StretchMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 longest() const { return m_longest; }
    // Also counts the stretch still running.
    qint64 longestSoFar() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

inline bool serveUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// The number of the benchmark's contact i.
inline QString benchNumber(int i)
{
    return QStringLiteral("06%1").arg(i, 7, 10, QLatin1Char('0'));
}

// count contacts "FirstN" "<letter>lastN" with the number benchNumber(N), as
// the preferred voice number when asked.
inline QList<CLContact> benchBook(int count, bool preferredVoiceNumber)
{
    QList<CLContact> book;
    for (int i = 0; i < count; ++i) {
        CLContact contact;
        CLContactName name;
        name.setValue(NAME_FIRST, QStringLiteral("First%1").arg(i));
        name.setValue(NAME_LAST, QString(QChar('A' + i % 26)) + QStringLiteral("last%1").arg(i));
        contact.saveDetail(&name);
        CLContactPhoneNumber phone;
        phone.setNumber(benchNumber(i));
        contact.saveDetail(&phone);
        if (preferredVoiceNumber)
            contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
        book << contact;
    }
    return book;
}

// Sets the temporary home before anything reads it: make it before the QApplication.
class BenchHome
{
public:
    BenchHome()
    {
        setenv("HOME", m_home.path().toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8().constData(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }

private:
    QTemporaryDir m_home;
};

class SignedInBench
{
public:
    SignedInBench()
        : m_communicator(&m_count, m_arguments, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"))
        , m_bridge(m_communicator.GetEventDispatcher())
    {
        m_communicator.GetEventDispatcher()->SetPostHandler(&m_bridge);
        m_initialized = m_communicator.Initialize().isSuccess();
        if (m_initialized)
            m_communicator.GetConfigurationManager()->SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);
    }

    bool initialized() const { return m_initialized; }
    Communicator &communicator() { return m_communicator; }

    bool signIn()
    {
        return m_communicator.StartRegistration(CLString(u"plink"), CLString(u"secret"))
            && serveUntil([&] { return m_communicator.GetState().state == Communicator::COMMUNICATOR_STARTED; });
    }
    bool signOut()
    {
        return m_communicator.StopRegistration()
            && serveUntil([&] { return m_communicator.GetState().state == Communicator::COMMUNICATOR_STOPPED; });
    }

private:
    char m_program[9] = "lumadesk";
    char m_configOption[8] = "-config";
    char m_configPath[sizeof(LUMADESK_OPERATORS_FILE)] = LUMADESK_OPERATORS_FILE;
    char m_opCoOption[6] = "-opCo";
    char m_opCo[6] = "DI-DI";
    char *m_arguments[6] = {m_program, m_configOption, m_configPath, m_opCoOption, m_opCo, nullptr};
    int m_count = 5;
    Communicator m_communicator;
    QtCommunicatorEventListener m_bridge;
    bool m_initialized = false;
};
