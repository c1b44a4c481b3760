// A "KS-PT" user signed in through the program's application object on the
// loopback login platform, the line registered at a sipp network, calls a
// saved contact from the main window's contact search as a user does: the
// name typed, Down to its row, Return; and signs out and in again with a
// do-not-disturb change under way. The windows are real ones on a virtual X
// server, so that keys reach them as a user's would.

#include "LsanSuppressions.h"
#include "LumadeskWindow.h"
#include "ServiceId.h"

#include "AccountPage.h"
#include "ConfigurationTabWidget.h"
#include "ConfigurationWidget.h"
#include "LoginWidget.h"

#include "CallsController.h"
#include "CallsModel.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactOperations.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "KsptCallsService.h"
#include "LoggedInWidget.h"
#include "MakeCallWidget.h"
#include "OperatorManager.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"

#include "KsptLine.h"
#include "LoginPlatformAnswers.h"
#include "RefusingPort.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "XvfbDisplay.h"

#include <pjsua-lib/pjsua.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include <strings.h>

// Qt's X11 platform reaches the session bus through libdbus, which keeps a
// buffer for the life of the process; fontconfig keeps the pattern of the
// first font matched for drawn text in a cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

bool shows(QWidget *call, const char *button)
{
    return !call->findChild<QToolButton *>(QLatin1String(button))->isHidden();
}

// An answered call that the user holds, resumes and ends: the hold offer is
// sendonly, the resumption sendrecv.
std::string heldAndResumedCall()
{
    using namespace callscenario;
    return std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1)) + receive("request=\"ACK\"")
        + receive("request=\"INVITE\"", "a=sendonly", "held") + reply("200 OK", false, "", sdp("recvonly", 2))
        + receive("request=\"ACK\"") + receive("request=\"INVITE\"", "a=sendrecv", "resumed")
        + reply("200 OK", false, "", sdp("sendrecv", 3)) + receive("request=\"ACK\"") + receive("request=\"BYE\"")
        + reply("200 OK", false);
}

// The requests of one method in sipp's trace, one per transaction (Call-ID and
// CSeq): a retransmission over UDP on a busy machine is the same request again.
size_t countRequests(const std::string &trace, const std::string &method)
{
    std::set<std::string> transactions;
    std::istringstream lines(trace);
    std::string line;
    bool inRequest = false;
    std::string callId;
    std::string cseq;
    auto header = [&line](const char *name, const char *compact, std::string &value) {
        for (const char *prefix : {name, compact}) {
            const size_t length = std::strlen(prefix);
            if (line.size() > length && strncasecmp(line.c_str(), prefix, length) == 0) {
                value = line.substr(length);
                value.erase(0, value.find_first_not_of(" \t"));
                value.erase(value.find_last_not_of(" \t\r") + 1);
                return;
            }
        }
    };
    auto finish = [&] {
        if (inRequest)
            transactions.insert(callId + "\n" + cseq);
        inRequest = false;
    };
    while (std::getline(lines, line)) {
        if (line.rfind(method + " sip:", 0) == 0) {
            finish();
            inRequest = true;
            callId.clear();
            cseq.clear();
        } else if (inRequest && (line.empty() || line == "\r")) {
            finish();
        } else if (inRequest) {
            header("Call-ID:", "i:", callId);
            header("CSeq:", "CSeq:", cseq);
        }
    }
    finish();
    return transactions.size();
}

class KsptWindowCallTest : public ::testing::Test
{
protected:
    // Signs in with the network running callFlow for every call; the contact
    // "Bruno Sousa" is in the address book from then on.
    void signIn(const std::string &callFlow)
    {
        ASSERT_TRUE(m_authority.isValid());
        ASSERT_TRUE(m_folder.isValid());
        const QString caFile = m_folder.filePath(QStringLiteral("ca.pem"));
        ASSERT_TRUE(m_authority.writeCertificate(caFile.toStdString()));
        const TestCertificateAuthority::Issued issued = m_authority.issue("localhost", {"localhost"});
        // The web sign-in answers; the profile's other servers have nothing.
        m_platform.reset(new LoopbackHttpServer([](const LoopbackHttpServer::Request &request) {
            if (request.target.rfind("/ws", 0) != 0)
                return LoginPlatformAnswers::reply(404, QByteArray());
            return LoginPlatformAnswers::reply(200, LoginPlatformAnswers::loginAnswer("0", ksptline::kAccount));
        }));
        ASSERT_TRUE(m_platform->startTls(issued.certificatePem, issued.keyPem));
        network.reset(new SippPeer(callscenario::networkScenario(ksptline::networkFlow(callFlow))));
        ASSERT_TRUE(network->startServer(100, 120)) << network->diagnostics();

        static XvfbDisplay display;
        static const bool displayStarted = display.start();
        ASSERT_TRUE(displayStarted) << "Xvfb did not start";
        TestApplication &app = application();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Communicator *communicator = app.communicator();
        ASSERT_TRUE(communicator->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
        QCoreApplication::processEvents();
        ksptline::configure(
            communicator, QString::fromStdString(m_platform->url("/ws", "localhost")), caFile, network->port());
        ASSERT_NE(m_directory.port(), 0);
        ksptline::useOwnServers(
            communicator, QString::fromStdString(m_platform->url("", "localhost")), m_directory.port());
        // The user's own address book, where the contact is saved.
        communicator->GetConfigurationManager()->SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);
        window.reset(new LumadeskWindow);
        window->show();
        ASSERT_TRUE(app.login(QStringLiteral("alice"), QStringLiteral("web-pw")));
        ASSERT_TRUE(waitUntil([&] { return window->currentPage() == LumadeskWindow::PageLoggedIn; }))
            << network->diagnostics();
        m_signedIn = true;
        // The sign-in asked the test's own server for the remote settings, not the profile's port.
        const std::vector<LoopbackHttpServer::Request> asked = m_platform->requests();
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const LoopbackHttpServer::Request &request) {
            return request.target.rfind("/remote-settings/", 0) == 0;
        }));
        ASSERT_NE(dynamic_cast<KsptCallsService *>(communicator->GetCallsOperations()), nullptr);
        pjsua_set_null_snd_dev();
        model = app.callsController()->callsModel();
        search = window->loggedInWidget()->findChild<MakeCallWidget *>();
        ASSERT_NE(search, nullptr);
        // The pause after typing (over a second) is the widget's own business here.
        search->setSearchDelay(0);

        static bool saved = false;
        if (!saved) {
            CLContact contact = ksptline::calledContact();
            ASSERT_TRUE(communicator->GetContactOperations()->saveContact(contact).isSuccess());
            saved = true;
        }
    }

    void TearDown() override
    {
        if (m_signedIn) {
            EXPECT_TRUE(application().logout());
            EXPECT_TRUE(waitUntil([&] { return window->currentPage() == LumadeskWindow::PageLogin; }))
                << "state " << application().communicator()->GetState().state << ", page " << window->currentPage()
                << "\n"
                << network->diagnostics();
        }
        // The search line's clear button fades on an animation with no parent: let it end
        // before the window goes, or the leak checker sees it at exit.
        QTest::qWait(400);
        window.reset();
        network.reset();
        m_platform.reset();
    }

    // The contact's name typed in the search field, Down into the results, Return on it.
    void callFromSearch()
    {
        QTest::keyClicks(search->searchLineEdit(), QStringLiteral("Bruno"));
        ASSERT_TRUE(waitUntil([&] {
            return search->currentPage() == MakeCallWidget::SearchPage && search->searchModel()->rowCount() > 0
                && search->searchModel()->index(0, 0).data(AbstractContactsModel::VoiceNumberRole).toString()
                == QString::fromUtf16(ksptline::kDialled);
        })) << search->searchModel()->rowCount()
            << " results";
        QTest::keyClick(search->searchLineEdit(), Qt::Key_Down);
        ASSERT_TRUE(search->searchContactsView()->currentIndex().isValid());
        QTest::keyClick(search->searchContactsView(), Qt::Key_Return);
    }

    // The test signed out itself.
    void signedOut() { m_signedIn = false; }

    std::unique_ptr<SippPeer> network;
    std::unique_ptr<LumadeskWindow> window;
    CallsModel *model = nullptr;
    MakeCallWidget *search = nullptr;

private:
    TestCertificateAuthority m_authority;
    QTemporaryDir m_folder;
    std::unique_ptr<LoopbackHttpServer> m_platform;
    RefusingPort m_directory;
    bool m_signedIn = false;
};

} // namespace

// The call goes out as an INVITE for the number in the calling-line identity's
// format, opens the call window with the contact's name, and ends from the
// window's hang-up button.
TEST_F(KsptWindowCallTest, CallFromTheSearchFieldGoesOutInTheIdentityFormat)
{
    ASSERT_NO_FATAL_FAILURE(signIn(ksptline::answeredCall()));
    ASSERT_NO_FATAL_FAILURE(callFromSearch());

    ASSERT_EQ(window->callWindows().size(), 1) << network->diagnostics();
    auto *call = qobject_cast<SingleCallWidget *>(*window->callWindows().begin());
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->isVisible());
    EXPECT_EQ(call->findChild<QLabel *>(QStringLiteral("displayNameLabel"))->text(), QStringLiteral("Bruno Sousa"));
    ASSERT_TRUE(waitUntil([&] { return shows(call, "holdCheckButton"); })) << network->diagnostics();
    EXPECT_TRUE(search->searchLineEdit()->text().isEmpty()) << "the search is reset once the call is placed";

    const std::string messages = network->messages();
    const size_t invite = messages.find("INVITE sip:");
    ASSERT_NE(invite, std::string::npos) << messages;
    EXPECT_EQ(messages.substr(invite, messages.find('@', invite) - invite),
        std::string("INVITE sip:") + ksptline::kInviteUser)
        << messages.substr(invite, 200);

    // Hanging up from the window ends the call on the line.
    QTest::mouseClick(call->findChild<QToolButton *>(QStringLiteral("hangupButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return model->rowCount() == 0 && network->messages().find("BYE sip:") != std::string::npos;
    })) << network->diagnostics();
}

// A call the network refuses at once leaves no call behind: however soon the
// refusal comes, the call's row goes and the contact can be called again.
TEST_F(KsptWindowCallTest, CallRefusedAtOnceCanBeMadeAgain)
{
    ASSERT_NO_FATAL_FAILURE(signIn(ksptline::refusedCall()));
    constexpr size_t kAttempts = 20;
    for (size_t attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_NO_FATAL_FAILURE(callFromSearch());
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return model->rowCount() == 0 && pjsua_call_get_count() == 0;
        })) << model->rowCount()
            << " calls left\n"
            << network->diagnostics();
        for (QWidget *open : window->callWindows())
            open->close();
    }
    // Every Return put its own INVITE on the wire (sipp writes its trace late).
    EXPECT_TRUE(waitUntil([&] { return countRequests(network->messages(), "INVITE") == kAttempts; }))
        << countRequests(network->messages(), "INVITE") << " INVITEs";
}

// A call the network turns away (486) says why in its window for a few
// seconds before the window closes, and stays in the history.
TEST_F(KsptWindowCallTest, RefusedCallShowsWhyThenClosesAndStaysInTheHistory)
{
    ASSERT_NO_FATAL_FAILURE(signIn(ksptline::refusedCall()));
    ASSERT_NO_FATAL_FAILURE(callFromSearch());
    ASSERT_EQ(window->callWindows().size(), 1) << network->diagnostics();
    QPointer<QWidget> call = *window->callWindows().begin();
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 0; })) << network->diagnostics();
    ASSERT_FALSE(call.isNull());
    EXPECT_TRUE(call->isVisible());
    // In the profile's language, Portuguese.
    EXPECT_EQ(call->windowTitle(), QStringLiteral("Desligada: destinatário ocupado"));

    HistoryManager *history = application().communicator()->GetService<HistoryManager>(kHistoryServiceId);
    ASSERT_NE(history, nullptr);
    QStringList numbers;
    CLList<CLInteger> ids;
    ASSERT_TRUE(history->FindEntries(ids));
    for (CLInteger *id : ids) {
        if (const HistoryEntry *entry = history->GetEntry(*id))
            numbers << entry->GetFromNumber().toQString();
    }
    EXPECT_TRUE(numbers.contains(QString::fromUtf16(ksptline::kDialled)))
        << numbers.join(QLatin1Char(' ')).toStdString();

    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return call.isNull() || !call->isVisible();
    })) << "closes after a few seconds";
}

// The call window's keys work on the window as shown, also after its texts
// are set again for a new language: Ctrl+Shift+H holds and resumes the call
// (re-INVITEs on the line), Escape hangs up (a BYE), and the window stays
// until the call has ended.
TEST_F(KsptWindowCallTest, TheCallWindowsKeysHoldResumeAndHangUp)
{
    ASSERT_NO_FATAL_FAILURE(signIn(heldAndResumedCall()));
    ASSERT_NO_FATAL_FAILURE(callFromSearch());
    ASSERT_EQ(window->callWindows().size(), 1) << network->diagnostics();
    auto *call = qobject_cast<SingleCallWidget *>(*window->callWindows().begin());
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shows(call, "holdCheckButton"); })) << network->diagnostics();
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(call, &languageChange);
    call->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(call));
    const QPersistentModelIndex row = model->index(0, 0);

    struct Step
    {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        int state;
        size_t invites;
    };
    const Step steps[] = {
        {"hold", Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, CallsModel::CALL_STATE_HOLD, 2},
        {"resume", Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, CallsModel::CALL_STATE_CONNECTED, 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : call, Qt::Key(step.key), step.modifiers);
        ASSERT_TRUE(waitUntil([&] {
            return model->callState(row) == step.state && countRequests(network->messages(), "INVITE") == step.invites;
        })) << model->callState(row)
            << "\n"
            << network->diagnostics();
    }

    QPointer<SingleCallWidget> watched(call);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : call, Qt::Key_Escape);
    EXPECT_TRUE(call->isVisible()) << "the window waits for its call to end";
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return model->rowCount() == 0 && network->messages().find("BYE sip:") != std::string::npos && !watched;
    })) << network->diagnostics();
}

// A do-not-disturb change still waiting for the server when the session ends
// (the network here never runs the feature subscription), and one refused
// because the sign-out has stopped the calls service, leave the next sign-in's
// footer and tray entry as the first sign-in's; the waiting change's timer
// goes with its session and never fires in the next.
TEST_F(KsptWindowCallTest, ADoNotDisturbChangeEndsWithItsSession)
{
    ASSERT_NO_FATAL_FAILURE(signIn(ksptline::answeredCall()));
    QToolButton *dnd = window->loggedInWidget()->dndButton();
    QAction *trayEntry = window->dndAction();
    auto *timer = model->findChild<QTimer *>(QStringLiteral("dndConfirmationTimer"));
    ASSERT_NE(timer, nullptr);
    const auto look = [&] {
        const QList<QAction *> choices = trayEntry->menu()->actions();
        return QStringList {dnd->text(), dnd->isChecked() ? "checked" : "unchecked",
            dnd->isEnabled() ? "enabled" : "disabled", trayEntry->isEnabled() ? "tray enabled" : "tray disabled",
            choices.value(0)->isChecked() ? "tray on" : "-", choices.value(1)->isChecked() ? "tray off" : "-",
            QStringLiteral("state %1").arg(model->dndState())}
            .join(QStringLiteral(", "))
            .toStdString();
    };
    const std::string firstSignIn = look();
    EXPECT_EQ(firstSignIn, "Não incomodar: inativo, unchecked, enabled, tray disabled, -, -, state 0")
        << "no state from the server yet";
    Communicator *communicator = application().communicator();

    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "pending at the sign-out" : "refused during the sign-out");
        if (pending) {
            dnd->click();
            ASSERT_EQ(model->dndState(), CallsModel::DND_STATE_ON | CallsModel::DND_STATE_PENDING);
            ASSERT_TRUE(timer->isActive());
            ASSERT_TRUE(application().logout());
        } else {
            ASSERT_TRUE(application().logout());
            // The click lands before the window has heard of the sign-out.
            QElapsedTimer stopping;
            stopping.start();
            while (communicator->GetCallsOperations() && stopping.elapsed() < 20000)
                QThread::msleep(1);
            ASSERT_EQ(communicator->GetCallsOperations(), nullptr);
            dnd->click();
            EXPECT_EQ(dnd->text(), QStringLiteral("Não incomodar: erro")) << "refused";
        }
        ASSERT_TRUE(waitUntil([&] { return window->currentPage() == LumadeskWindow::PageLogin; }))
            << network->diagnostics();
        EXPECT_EQ(model->dndState(), CallsModel::DND_STATE_ERROR);
        EXPECT_FALSE(timer->isActive());
        // Had it kept running, the old session's timer would now fire within the next session.
        timer->setInterval(1);
        ASSERT_TRUE(application().login(QStringLiteral("alice"), QStringLiteral("web-pw")));
        ASSERT_TRUE(waitUntil([&] { return window->currentPage() == LumadeskWindow::PageLoggedIn; }))
            << network->diagnostics();
        bool later = false;
        QTimer::singleShot(10, [&] { later = true; });
        ASSERT_TRUE(waitUntil([&] { return later; }));
        EXPECT_EQ(look(), firstSignIn);
        timer->setInterval(CallsModel::DndConfirmationTimeoutMs);
    }
}

// Signing out from the settings dialog's Account page ends the registration:
// the un-REGISTER reaches the network and the window shows the login page.
TEST_F(KsptWindowCallTest, SignOutFromTheSettingsUnregistersTheLine)
{
    signIn(ksptline::answeredCall());
    ASSERT_FALSE(HasFatalFailure());
    auto registers = [&] {
        const std::string messages = network->messages();
        return countRequests(messages, "REGISTER");
    };
    ASSERT_TRUE(waitUntil([&] { return registers() >= 1; })) << network->diagnostics();
    window->settingsAction()->trigger();
    auto *dialog = qobject_cast<ConfigurationWidget *>(window->settingsDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->tabs()->selectTab(ConfigurationWidget::PageAccount);
    auto *account = qobject_cast<AccountPage *>(dialog->tabs()->page(ConfigurationWidget::PageAccount));
    auto *signOut = account->loginWidget()->findChild<QPushButton *>(QStringLiteral("signOutButton"));
    ASSERT_TRUE(signOut && signOut->isVisible());
    QTest::mouseClick(signOut, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->currentPage() == LumadeskWindow::PageLogin; }))
        << network->diagnostics();
    signedOut();
    EXPECT_EQ(application().communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_TRUE(waitUntil([&] { return registers() >= 2; })) << network->diagnostics();
    EXPECT_FALSE(dialog->isVisible());
}
