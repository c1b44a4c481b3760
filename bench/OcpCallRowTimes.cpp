// A queued call's indication leaving the call server to its row in the calls
// model that the main window shows, signed in with a "DI-DI" account of the
// shipped profile through the program's own application object and main window:
// remote settings from a loopback HTTPS server, the line registered at a sipp
// network, the call server the tests' scripted peer on 127.0.0.1 (plain TCP, so
// that no relay thread adds to the path). For each call, in turn: the
// indication adding it is sent, the clock stops when the model inserts its row;
// then the call leaves the queue, its row goes, its missed-call window is closed
// as the user would and the window settles (20 ms) before the next one. The
// loop waits for events as the program's main loop does: a polling loop would
// add its own delay.
// Figures: median and 90th percentile in milliseconds.
//
// Usage: ocp_call_row_bench [calls]   (from a release tree, sipp on the PATH)

#include "BenchApplication.h"
#include "SignedInBench.h"

#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "KsitCallsService.h"
#include "LumadeskWindow.h"
#include "OcpSession.h"

#include "CallScenario.h"
#include "DidiLine.h"
#include "KsptLine.h"
#include "LoginPlatformAnswers.h"
#include "OcpPeer.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QString change(int delta, const QString &changes)
{
    return QStringLiteral("<oc:serviceNumber>%1</oc:serviceNumber><oc:changes><oc:deltaId>%2</oc:deltaId>"
                          "<oc:previousDeltaId>%3</oc:previousDeltaId>")
               .arg(QLatin1String(didiline::kSalesQueue))
               .arg(delta)
               .arg(delta - 1)
        + changes + QStringLiteral("</oc:changes>");
}

QString added(int call)
{
    return QStringLiteral("<oc:callsadded><oc:callsinfo><oc:callReference>%1</oc:callReference><oc:callingParty>"
                          "3906555%2</oc:callingParty><oc:priority>1</oc:priority><oc:timeInQueue>1</oc:timeInQueue>"
                          "<oc:status>0</oc:status><oc:calledParty>%3</oc:calledParty></oc:callsinfo>"
                          "</oc:callsadded>")
        .arg(call)
        .arg(call, 5, 10, QLatin1Char('0'))
        .arg(QLatin1String(didiline::kSalesQueue));
}

QString removed(int call)
{
    return QStringLiteral("<oc:callsremoved><oc:callsremoved><oc:callReference>%1</oc:callReference><oc:reason>2"
                          "</oc:reason></oc:callsremoved></oc:callsremoved>")
        .arg(call);
}

// Runs the event loop as the program's main loop does (blocking until the
// next event) until the condition holds, at most 5 s. A loop that polls with
// processEvents() would add its own delay to the socket's readiness.
bool waitInLoop(const std::function<bool()> &condition)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    check.start(0); // after every pass of the loop
    loop.exec();
    return condition();
}

} // namespace

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    BenchHome home;
    static char name[] = "ocp_call_row_bench";
    static char configOption[] = "-config";
    static char configPath[] = LUMADESK_OPERATORS_FILE;
    static char opCoOption[] = "-opCo";
    static char opCo[] = "DI-DI";
    static char *arguments[] = {name, configOption, configPath, opCoOption, opCo, nullptr};
    int count = 5;
    BenchApplication application(count, arguments, QLatin1String("Kestrane Lumadesk"), QLatin1String("2.0.1"));
    if (!application.start().isSuccess())
        return 1;
    Communicator *communicator = application.communicator();

    QTemporaryDir folder;
    TestCertificateAuthority authority;
    const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
    if (!folder.isValid() || !authority.isValid() || !authority.writeCertificate(caFile.toStdString()))
        return 1;
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    OcpPeer callServer;
    if (!callServer.listen())
        return 1;
    callServer.user = QLatin1String(didiline::kAgent);
    callServer.password = QLatin1String(didiline::kAgentPassword);
    callServer.queues = QStringList {QLatin1String(didiline::kSalesQueue)};
    SippPeer network(callscenario::networkScenario(ksptline::networkFlow(ksptline::refusedCall())));
    if (!network.startServer(20, 600))
        return 1;
    const QByteArray settings = didiline::remoteSettings("127.0.0.1", callServer.port(), false, network.port());
    LoopbackHttpServer operatorServer(
        [&](const LoopbackHttpServer::Request &) { return LoginPlatformAnswers::reply(200, settings); });
    if (!operatorServer.startTls(issued.certificatePem, issued.keyPem))
        return 1;
    didiline::configure(
        communicator, QString::fromStdString(operatorServer.url("/remote-settings/", "localhost")), caFile);

    LumadeskWindow window;
    window.show();
    if (!application.login(QString::fromUtf16(didiline::kLogin), QString::fromUtf16(didiline::kPassword))
        || !serveUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }, 30000)) {
        std::fprintf(stderr, "not signed in\n%s\n", network.diagnostics().c_str());
        return 2;
    }
    auto *operations = dynamic_cast<KsitCallsService *>(communicator->GetCallsOperations());
    if (!operations)
        return 2;
    const QString sales = QLatin1String(didiline::kSalesQueue);
    if (!operations->StartQueuesManagement(CLString(didiline::kAgent), CLString(didiline::kAgentPassword))
        || !serveUntil([&] { return operations->IsQueuesManagementActive(); }, 10000)
        || !operations->SetQueuesMonitoring({KsitCallsService::QueueIdOf(sales)}, true)
        || !serveUntil([&] { return operations->Session()->queue(sales).isMonitored(); }, 10000))
        return 3;

    CallsModel *model = application.callsController()->callsModel();
    const int topLevelBefore = int(QApplication::topLevelWidgets().size());
    QElapsedTimer clock;
    // The row enters the model as the model announces it; the window's own
    // observers of the insertion (views, the call window) have run once the
    // last observer, this one, hears rowsInserted.
    qint64 enteringAt = -1;
    qint64 insertedAt = -1;
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, [&] { enteringAt = clock.nsecsElapsed(); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { insertedAt = clock.nsecsElapsed(); });
    std::vector<double> entering, rows;
    int delta = 0;
    for (int call = 1; call <= calls; ++call) {
        enteringAt = insertedAt = -1;
        clock.start();
        callServer.sendIndication(QStringLiteral("QueueChangeNotificationIndication"), change(++delta, added(call)));
        if (!waitInLoop([&] { return insertedAt >= 0; }))
            return 4;
        entering.push_back(enteringAt / 1e6);
        rows.push_back(insertedAt / 1e6);
        callServer.sendIndication(QStringLiteral("QueueChangeNotificationIndication"), change(++delta, removed(call)));
        if (!serveUntil([&] { return model->rowCount() == 0; }, 5000))
            return 5;
        // The caller gave up (reason 2): the call's window stays as a
        // missed-call window, which the user closes; the next call finds the
        // loop at rest.
        for (QWidget *callWindow : window.callWindows())
            callWindow->close();
        QElapsedTimer rest;
        rest.start();
        waitInLoop([&] { return rest.elapsed() >= 20; });
    }
    // Flat whatever the number of calls: a call window takes its pop-ups (dial
    // pad, transfer, options menu; top-level widgets too) along when closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("top-level widgets before and after %d calls: %d, %d (%d call windows left open)\n", calls,
        topLevelBefore, int(QApplication::topLevelWidgets().size()), int(window.callWindows().size()));
    const Figures inModel = report("queued call indication to the model's new row", entering);
    const Figures shown = report("... to the window's observers done with it", rows);
    std::printf("ratio of the medians: observers done / row in the model %.2f (goal: under 5 ms)\n",
        shown.median / inModel.median);

    operations->StopQueuesManagement();
    application.logout();
    serveUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }, 30000);
    return 0;
}
