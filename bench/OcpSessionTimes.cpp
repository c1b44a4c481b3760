// The call server's session on loopback against the scripted peer of the tests:
// the time from open() to STATE_OPEN (challenge login and queue list), the time
// from a queued call's indication leaving the server to the calls listener, and
// the memory of 1,000 queued calls. Prints medians over the runs. Usage:
// ocp_session_bench [runs]

#include "AluOcpSession.h"
#include "OcpPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Counts callAdded and ignores the other events. The waits in main compare this running total with
// the number of calls sent, so a listener must start at zero for the session it measures.
struct Listener : ocp::OcpSession::StateListener, ocp::OcpSession::CallsListener
{
    void stateChanged(ocp::OcpSession::State) override { }
    void callAdded(const QString &, const ocp::OcpCall &) override { ++added; }
    void callUpdated(const QString &, const ocp::OcpCall &) override { }
    void callRemoved(const QString &, const QString &, int) override { }
    int added = 0;
};

// Takes the values by copy because sorting reorders them. With an even number of values it returns
// the upper of the two middle ones: for 50 runs, index 25, the 26th smallest. An empty list gives
// 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Reads the resident size of the whole process from the VmRSS line: "VmRSS:   5120 kB" loses its
// six-character label and the padding, and the first word gives 5120. Returns -1 if the file
// cannot be opened or has no such line.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Builds one call entry whose reference and calling number both follow from the index: 7 gives
// reference 7 and caller 3906000007. Distinct indexes therefore give distinct calls.
QString callsInfo(int index)
{
    return QStringLiteral("<oc:callsinfo><oc:callReference>%1</oc:callReference><oc:callingParty>3906%2"
                          "</oc:callingParty><oc:priority>1</oc:priority><oc:timeInQueue>3</oc:timeInQueue>"
                          "<oc:status>0</oc:status><oc:calledParty>390212300001</oc:calledParty></oc:callsinfo>")
        .arg(index)
        .arg(index, 6, 10, QLatin1Char('0'));
}

} // namespace

// The exit code tells which step failed: 1 listening, 2 login, 3 monitoring, 4 the indication, 5
// the login of the memory measurement.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and is raised to 1, so at least one run takes place.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    OcpPeer peer;
    if (!peer.listen())
        return 1;
    peer.queues = QStringList {"390212300001"};
    std::vector<double> logins, indications;
    for (int run = 0; run < runs; ++run) {
        ocp::AluOcpSession session(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), peer.port(), false);
        session.setKeepAliveInterval(0);
        session.setMaxIdleTime(0);
        Listener listener;
        session.setCallsListener(&listener);
        session.setCredentials(peer.user, peer.password);
        QElapsedTimer clock;
        clock.start();
        session.open();
        if (!OcpPeer::waitUntil([&]() { return session.state() == ocp::OcpSession::STATE_OPEN; }))
            return 2;
        logins.push_back(clock.nsecsElapsed() / 1e6);
        session.monitorQueue(QStringLiteral("390212300001"), true);
        // Monitoring has to be active before the clock restarts, so that its set-up is not counted
        // in the indication's time.
        if (!OcpPeer::waitUntil([&]() { return session.queue(QStringLiteral("390212300001")).isMonitored(); }))
            return 3;
        clock.restart();
        // Every run has a new session, so its change numbering starts again at delta 1 and no
        // previous delta is given.
        peer.sendIndication(QStringLiteral("QueueChangeNotificationIndication"),
            QStringLiteral("<oc:serviceNumber>390212300001</oc:serviceNumber><oc:changes><oc:deltaId>1</oc:deltaId>"
                           "<oc:callsadded>%1</oc:callsadded></oc:changes>")
                .arg(callsInfo(run)));
        if (!OcpPeer::waitUntil([&]() { return listener.added == 1; }))
            return 4;
        indications.push_back(clock.nsecsElapsed() / 1e6);
        // The listener is declared after the session and so is destroyed first; detaching it keeps
        // the session from holding a dangling pointer while it is torn down.
        session.setCallsListener(nullptr);
    }
    std::printf("login to STATE_OPEN: median %.3f ms over %d runs\n", median(logins), runs);
    std::printf("queued call indication to callAdded: median %.3f ms over %d runs\n", median(indications), runs);

    ocp::AluOcpSession session(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), peer.port(), false);
    session.setKeepAliveInterval(0);
    session.setMaxIdleTime(0);
    Listener listener;
    session.setCallsListener(&listener);
    session.setCredentials(peer.user, peer.password);
    session.open();
    if (!OcpPeer::waitUntil([&]() { return session.state() == ocp::OcpSession::STATE_OPEN; }))
        return 5;
    session.monitorQueue(QStringLiteral("390212300001"), true);
    OcpPeer::waitUntil([&]() { return session.queue(QStringLiteral("390212300001")).isMonitored(); });
    // Taken once login and monitoring are done, so that the difference printed at the end leaves
    // out their cost.
    const long before = residentKb();
    for (int batch = 0; batch < 5; ++batch) {
        QString calls;
        for (int i = 0; i < 200; ++i)
            calls += callsInfo(batch * 200 + i);
        peer.sendIndication(QStringLiteral("QueueChangeNotificationIndication"),
            QStringLiteral("<oc:serviceNumber>390212300001</oc:serviceNumber><oc:changes><oc:deltaId>%1</oc:deltaId>"
                           "%2<oc:callsadded>%3</oc:callsadded></oc:changes>")
                .arg(batch + 1)
                .arg(batch == 0 ? QString() // the first is the full list
                                : QStringLiteral("<oc:previousDeltaId>%1</oc:previousDeltaId>").arg(batch))
                .arg(calls));
        // The listener's total is cumulative (200, 400, up to 1000), and each batch is awaited
        // before the next is sent. The result is not checked here; the held count printed below
        // shows what arrived.
        OcpPeer::waitUntil([&]() { return listener.added == (batch + 1) * 200; });
    }
    QSet<ocp::OcpCall> held;
    std::printf("1000 queued calls: %d held, resident memory %+ld kB\n",
        session.calls(QStringLiteral("390212300001"), held), residentKb() - before);
    session.setCallsListener(nullptr);
    return 0;
}
