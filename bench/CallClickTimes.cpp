// Click on "Call" to the call being placed, signed in with the test account
// (mock call back-end), through the program's own application object and main
// window. For each of 200 calls:
// - GUI: a mouse click on the calls tab's numpad "Call" button, through the
//   main window's call path (calls model, call window), until the call's row
//   exists ("Calling...") and until its call window is shown;
// - model: CallsModel::makeCall alone, until it returns the row;
// - back-end: CallsOperations::MakeCall alone.
// Each call is hung up and the service's reports served before the next one.
// The figures are medians and 95th percentiles in microseconds. The SIP
// back-end's click-to-INVITE is ks_call_click_bench.
//
// Run from a release tree: build/release/bench/call_click_bench

#include "SignedInBench.h"
#include "CallsController.h"
#include "CallsListWidget.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "LumadeskWindow.h"
#include "OperatorManager.h"
#include "OrbilineApplication.h"
#include "RecentCallsModel.h"
#include "SingleCallWidget.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kCalls = 200;

class BenchApplication : public OrbilineApplication
{
public:
    using OrbilineApplication::OrbilineApplication;
    CLStatusCode start() { return initialize(); }
};

void report(const char *what, std::vector<qint64> &micros)
{
    std::sort(micros.begin(), micros.end());
    std::printf("%-44s median %6lld us, p95 %6lld us (%zu calls)\n", what,
        static_cast<long long>(micros[micros.size() / 2]), static_cast<long long>(micros[micros.size() * 95 / 100]),
        micros.size());
}

} // namespace

int main(int argc, char **argv)
{
    BenchHome home;
    static char name[] = "call_click_bench";
    static char configOption[] = "-config";
    static char configPath[] = LUMADESK_OPERATORS_FILE;
    static char *arguments[] = {name, configOption, configPath, nullptr};
    int count = 3;
    BenchApplication application(count, arguments, QLatin1String("Kestrane Lumadesk"), QLatin1String("2.0.1"));
    if (!application.start().isSuccess())
        return 1;
    if (!application.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_DI_DI))
        return 1;
    QCoreApplication::processEvents();
    LumadeskWindow window;
    if (!application.login(QStringLiteral("plink"), QStringLiteral("secret"))
        || !serveUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }))
        return 2;
    CallsModel *model = application.callsController()->callsModel();
    CallsOperations *calls = application.communicator()->GetCallsOperations();
    CallsListWidget callsTab(application.callsController()->recentCallsModel(), application.communicator());
    QObject::connect(&callsTab, &CallsListWidget::phoneNumberDialed, &window, &LumadeskWindow::lyncMakeCall);
    callsTab.show();
    auto hangUpAll = [&] {
        // A row has its call id once the service has reported the call.
        serveUntil([&] {
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->callId(model->index(row, 0)).isEmpty())
                    return false;
            return true;
        });
        for (int row = model->rowCount() - 1; row >= 0; --row)
            calls->HangUpCall(model->callId(model->index(row, 0)));
        return serveUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return model->rowCount() == 0 && window.callWindows().isEmpty();
        });
    };

    std::vector<qint64> toRow, toWindow, modelOnly, backEndOnly;
    QElapsedTimer clock;
    for (int i = 0; i < kCalls; ++i) {
        const QString number = QStringLiteral("55501%1").arg(i, 3, 10, QLatin1Char('0'));
        QTest::mouseClick(callsTab.findChild<QToolButton *>(QStringLiteral("showDialpadButton")), Qt::LeftButton);
        QWidget *popup = callsTab.findChild<QWidget *>(QStringLiteral("numpadPopup"));
        QTest::keyClicks(popup->focusProxy()->focusProxy(), number);
        QPushButton *callButton = popup->findChild<QPushButton *>(QStringLiteral("callButton"));
        qint64 rowAt = -1;
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &window, [&] {
            if (rowAt < 0)
                rowAt = clock.nsecsElapsed();
        });
        clock.start();
        QTest::mouseClick(callButton, Qt::LeftButton);
        const qint64 windowAt = window.callWindows().size() == 1 && (*window.callWindows().begin())->isVisible()
            ? clock.nsecsElapsed()
            : -1;
        QObject::disconnect(model, &QAbstractItemModel::rowsInserted, &window, nullptr);
        if (rowAt < 0 || windowAt < 0)
            return 3;
        toRow.push_back(rowAt / 1000);
        toWindow.push_back(windowAt / 1000);
        if (!hangUpAll()) {
            std::fprintf(
                stderr, "still %d calls and %d windows\n", model->rowCount(), int(window.callWindows().size()));
            return 4;
        }

        clock.start();
        const QModelIndex row = model->makeCall(number);
        modelOnly.push_back(clock.nsecsElapsed() / 1000);
        if (!row.isValid() || !hangUpAll())
            return 5;

        clock.start();
        const bool placed = calls->MakeCall(CLString(number), 0);
        backEndOnly.push_back(clock.nsecsElapsed() / 1000);
        if (!placed || !hangUpAll())
            return 6;
    }
    report("click on Call to the call's row", toRow);
    report("click on Call to its call window shown", toWindow);
    report("CallsModel::makeCall", modelOnly);
    report("CallsOperations::MakeCall (mock back-end)", backEndOnly);

    application.logout();
    serveUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; });
    return 0;
}
