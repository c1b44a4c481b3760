// Return on a contact search result to the INVITE handed to the SIP transport,
// signed in with a "KS-PT" account (the SIP call back-end) through the
// program's own application object and main window, on a loopback HTTPS login
// platform and a sipp network (registrar; every INVITE answered 486). For each
// call, in turn on the same line:
// - GUI: the saved contact's name typed in the logged-in panel's search field,
//   Down to its row, then Return (the panel's makeCallTriggered, the main
//   window's call path: calls model, call window) until the INVITE's stamp;
// - model: CallsModel::makeCall alone until the stamp;
// - back-end: CallsOperations::MakeCall alone until the stamp.
// The clock starts after the search has shown its result. Each call is
// refused by the network and its window closed before the next one.
// Figures: medians and 90th percentiles in milliseconds, and their ratios.
//
// Usage: ks_call_click_bench [calls]   (from a release tree, sipp on the PATH)

#include "BenchApplication.h"
#include "InviteStamp.h"
#include "SignedInBench.h"

#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ContactOperations.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "LoggedInWidget.h"
#include "LumadeskWindow.h"
#include "MakeCallWidget.h"
#include "OperatorManager.h"

#include "KsptLine.h"
#include "LoginPlatformAnswers.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Milliseconds from startNs to the INVITE's stamp, serving events meanwhile; -1 without one.
double untilInvite(long long startNs)
{
    serveUntil([] { return invitestamp::sentAt() != 0; }, 2000);
    const long long sent = invitestamp::sentAt();
    return sent ? (sent - startNs) / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    BenchHome home;
    static char name[] = "ks_call_click_bench";
    static char configOption[] = "-config";
    static char configPath[] = LUMADESK_OPERATORS_FILE;
    static char *arguments[] = {name, configOption, configPath, nullptr};
    int count = 3;
    BenchApplication application(count, arguments, QLatin1String("Kestrane Lumadesk"), QLatin1String("2.0.1"));
    if (!application.start().isSuccess())
        return 1;
    Communicator *communicator = application.communicator();
    if (!communicator->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT))
        return 1;
    QCoreApplication::processEvents();

    QTemporaryDir folder;
    TestCertificateAuthority authority;
    const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
    if (!folder.isValid() || !authority.isValid() || !authority.writeCertificate(caFile.toStdString()))
        return 1;
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    LoopbackHttpServer platform([](const LoopbackHttpServer::Request &) {
        return LoginPlatformAnswers::reply(200, LoginPlatformAnswers::loginAnswer("0", ksptline::kAccount));
    });
    SippPeer network(callscenario::networkScenario(ksptline::networkFlow(ksptline::refusedCall())));
    if (!platform.startTls(issued.certificatePem, issued.keyPem) || !network.startServer(3 * calls + 20, 600))
        return 1;
    ksptline::configure(communicator, QString::fromStdString(platform.url("/ws", "localhost")), caFile, network.port());
    communicator->GetConfigurationManager()->SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);

    LumadeskWindow window;
    window.show();
    if (!application.login(QStringLiteral("alice"), QStringLiteral("web-pw"))
        || !serveUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }, 30000)) {
        std::fprintf(stderr, "not signed in\n%s\n", network.diagnostics().c_str());
        return 2;
    }
    if (pjsua_set_null_snd_dev() != PJ_SUCCESS || !invitestamp::registerModule())
        return 2;

    const QString number = QString::fromUtf16(ksptline::kDialled);
    CLContact contact = ksptline::calledContact();
    if (!communicator->GetContactOperations()->saveContact(contact).isSuccess())
        return 2;

    auto *search = window.loggedInWidget()->findChild<MakeCallWidget *>();
    CallsModel *model = application.callsController()->callsModel();
    CallsOperations *operations = communicator->GetCallsOperations();
    if (!search || !operations)
        return 2;
    // The clock starts after the results show: the pause after typing only slows the run.
    search->setSearchDelay(0);
    // The network refuses the call; its window stays for the user to close.
    auto endCall = [&] {
        const bool ended = serveUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                for (QWidget *open : window.callWindows())
                    open->close();
                return pjsua_call_get_count() == 0 && model->rowCount() == 0 && window.callWindows().isEmpty();
            },
            5000);
        // A closed media socket's slot in the stack's I/O queue is free again only
        // after a delay; calls in a quicker row would run out of slots.
        QTest::qWait(20);
        return ended;
    };

    std::vector<double> gui, modelOnly, backEndOnly;
    for (int i = 0; i < calls; ++i) {
        QTest::keyClicks(search->searchLineEdit(), QStringLiteral("Bruno"));
        if (!serveUntil(
                [&] {
                    return search->currentPage() == MakeCallWidget::SearchPage && search->searchModel()->rowCount() > 0;
                },
                5000))
            return 3;
        QTest::keyClick(search->searchLineEdit(), Qt::Key_Down);
        invitestamp::sentAt() = 0;
        long long start = invitestamp::nowNs();
        QTest::keyClick(search->searchContactsView(), Qt::Key_Return);
        gui.push_back(untilInvite(start));
        if (gui.back() < 0 || !endCall()) {
            std::fprintf(stderr,
                "call %d from the search: %.3f ms to the INVITE; %d rows, %d windows, %d stack calls\n", i, gui.back(),
                model->rowCount(), int(window.callWindows().size()), int(pjsua_call_get_count()));
            return 4;
        }

        invitestamp::sentAt() = 0;
        start = invitestamp::nowNs();
        const bool modelPlaced = model->makeCall(number).isValid();
        modelOnly.push_back(untilInvite(start));
        if (!modelPlaced || modelOnly.back() < 0 || !endCall())
            return 5;

        invitestamp::sentAt() = 0;
        start = invitestamp::nowNs();
        const bool placed = operations->MakeCall(CLString(number), 0);
        backEndOnly.push_back(untilInvite(start));
        if (!placed || backEndOnly.back() < 0 || !endCall())
            return 6;
    }
    const Figures click = report("Return on the search result to the INVITE", gui);
    const Figures modelFigures = report("CallsModel::makeCall to the INVITE", modelOnly);
    const Figures backEnd = report("CallsOperations::MakeCall to the INVITE", backEndOnly);
    std::printf("ratios of the medians: search result / model %.2f, model / back-end %.2f, search result / "
                "back-end %.2f (goal: search result under 10 ms)\n",
        click.median / modelFigures.median, modelFigures.median / backEnd.median, click.median / backEnd.median);

    application.logout();
    serveUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }, 30000);
    return 0;
}
