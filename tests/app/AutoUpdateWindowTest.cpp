#include "LsanSuppressions.h"
#include "LumadeskWindow.h"

#include "AutoUpdateWidget.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "InstallerSigningKey.h"
#include "LoopbackHttpServer.h"
#include "ScopedEnvironment.h"
#include "TestApplication.h"
#include "TestCertificateAuthority.h"

#include "../config/FakeInstallSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// The panel's texts as the profile's catalogue gives them (Portuguese under KS-PT).
QString shown(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

// The program's data (and the downloads in it) in a folder of the test's own,
// set before the application computes its folders.
QTemporaryDir &home()
{
    static QTemporaryDir folder;
    static ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(folder.path()));
    return folder;
}

// The test account signs in with an update server on this machine that
// offers version 2.1.0 of the program, and a download server for its signed
// installer, a script that leaves a marker file.
class AutoUpdateWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home().isValid());
        TestApplication &app = application();
        FakeInstallSettings install;
        install.values.insert(QStringLiteral("InstallOperator"), QStringLiteral("0"));
        ASSERT_TRUE(app.chooseInstallOperator(install));
        ASSERT_EQ(app.communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);

        ASSERT_TRUE(folder.isValid());
        marker = folder.filePath(QStringLiteral("installed"));
        installer = "#!/bin/sh\necho installed > '" + marker.toStdString() + "'\n# " + std::string(200000, 'x') + "\n";
        const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
        ASSERT_TRUE(authority.writeCertificate(caFile.toStdString()));
        const auto issued = authority.issue("127.0.0.1", {"localhost"}, {"127.0.0.1"});
        server = std::make_unique<LoopbackHttpServer>([this](const Request &request) { return serve(request); });
        ASSERT_TRUE(server->startTls(issued.certificatePem, issued.keyPem));

        ConfigurationManager *configuration = app.communicator()->GetConfigurationManager();
        auto set = [configuration](
                       int id, const QString &value) { configuration->SetStringValue(id, CLString(value), false); };
        set(CM_PROP_NETWORK_CURL_CAINFO, caFile);
        set(CM_PROP_UPDATES_CHECK_FOR_UPDATES, QStringLiteral("true"));
        set(CM_PROP_UPDATES_TYPE, QStringLiteral("GUS"));
        set(CM_PROP_UPDATES_UPDATE_URL, QString::fromStdString(server->url("/updates/check")));

        window = std::make_unique<LumadeskWindow>();
        panel = window->findChild<AutoUpdateWidget *>();
        ASSERT_NE(panel, nullptr);
        panel->setInstallerPublicKey(key.publicKey());
    }

    void TearDown() override
    {
        OrbilineApplication &app = application();
        if (app.communicator()->GetState().state != Communicator::COMMUNICATOR_STOPPED) {
            app.logout();
            waitForState(Communicator::COMMUNICATOR_STOPPED);
        }
        window.reset();
        ConfigurationManager *configuration = app.communicator()->GetConfigurationManager();
        configuration->SetStringValue(CM_PROP_UPDATES_CHECK_FOR_UPDATES, CLString(u"false"), false);
        server.reset();
    }

    Response serve(const Request &request)
    {
        Response response;
        if (request.target == "/updates/check") {
            response.body = "<CheckUpdateResponse><Update><Available>true</Available><Mandatory>"
                + std::string(mandatory ? "true" : "false") + "</Mandatory><URL>" + server->url("/Lumadesk-2.1.0.run")
                + "</URL><Version>2.1.0</Version></Update></CheckUpdateResponse>";
        } else if (request.target == "/Lumadesk-2.1.0.run.sig") {
            response.body = key.sign(installer);
        } else if (request.target == "/Lumadesk-2.1.0.run") {
            response.body = installer;
            response.stallAfterBodyBytes = stallInstaller ? 50000 : -1;
        } else {
            response.status = 404;
        }
        return response;
    }

    // Signs the test account in and waits for the offer on the update page.
    void signInToTheOffer()
    {
        ASSERT_TRUE(application().login(QStringLiteral("plink"), QStringLiteral("secret")));
        ASSERT_TRUE(waitUntil([this] { return window->currentPage() == LumadeskWindow::PageUpdate; }));
        EXPECT_EQ(panel->state(), AutoUpdateWidget::StatePrompt);
        EXPECT_EQ(panel->isMandatory(), mandatory);
        EXPECT_TRUE(panel->promptText()->text().contains(QStringLiteral("2.1.0")));
        EXPECT_EQ(application().communicator()->GetState().state, Communicator::COMMUNICATOR_STARTING);
    }

    QTemporaryDir folder;
    QString marker;
    std::string installer;
    bool mandatory = false;
    bool stallInstaller = false;
    InstallerSigningKey key;
    TestCertificateAuthority authority;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<LumadeskWindow> window;
    AutoUpdateWidget *panel = nullptr;
};

} // namespace

// "Remind me later" lets the sign-in go on to the signed-in panel.
TEST_F(AutoUpdateWindowTest, AnOptionalUpdatePutOffLetsTheSignInGoOn)
{
    signInToTheOffer();
    EXPECT_EQ(panel->postponeButton()->text(), shown("AutoUpdateWidget", "Remind me later"));
    panel->postponeButton()->click();
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    EXPECT_TRUE(waitUntil([this] { return window->currentPage() == LumadeskWindow::PageLoggedIn; }));
    EXPECT_FALSE(QFile::exists(marker));
}

// "Download and Update" shows the download's progress to its end, and
// "Launch installer" starts the verified installer and leaves the program
// for it.
TEST_F(AutoUpdateWindowTest, DownloadingShowsTheProgressAndLaunchesTheVerifiedInstaller)
{
    signInToTheOffer();
    panel->downloadButton()->click();
    EXPECT_EQ(panel->state(), AutoUpdateWidget::StateDownloading);
    EXPECT_EQ(panel->cancelButton()->text(), shown("AutoUpdateWidget", "Cancel download"));
    ASSERT_TRUE(waitUntil([this] { return panel->state() == AutoUpdateWidget::StateComplete; }));
    const int size = static_cast<int>(installer.size());
    EXPECT_EQ(panel->progressBar()->maximum(), size);
    EXPECT_EQ(panel->progressBar()->value(), size);
    EXPECT_EQ(panel->finishHeading()->text(), shown("AutoUpdateWidgetImpl", "Download complete"));
    EXPECT_EQ(panel->finishButton()->text(), shown("AutoUpdateWidgetImpl", "Launch installer"));

    panel->finishButton()->click();
    EXPECT_EQ(runUntilQuit(application()), 0);
    EXPECT_TRUE(waitUntil([this] { return QFile::exists(marker); }));
    EXPECT_EQ(application().communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(application().communicator()->GetResult(), makeStatusCode(SC_UPDATE_REQUIRED));
}

// A cancelled optional download offers to go on with the sign-in.
TEST_F(AutoUpdateWindowTest, ACancelledOptionalDownloadContinuesTheSignIn)
{
    stallInstaller = true;
    signInToTheOffer();
    panel->downloadButton()->click();
    ASSERT_EQ(panel->state(), AutoUpdateWidget::StateDownloading);
    ASSERT_TRUE(waitUntil([this] { return panel->progressBar()->value() > 0; }));
    EXPECT_EQ(panel->progressBar()->maximum(), static_cast<int>(installer.size()));
    panel->cancelButton()->click();
    EXPECT_EQ(panel->state(), AutoUpdateWidget::StateCancelled);
    EXPECT_EQ(panel->finishHeading()->text(), shown("AutoUpdateWidgetImpl", "Download cancelled"));
    EXPECT_EQ(panel->finishButton()->text(), shown("AutoUpdateWidgetImpl", "Continue"));

    panel->finishButton()->click();
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    EXPECT_TRUE(waitUntil([this] { return window->currentPage() == LumadeskWindow::PageLoggedIn; }));
    EXPECT_FALSE(QFile::exists(marker));
}

// Signing out during a download ends it; the download of the next sign-in
// hears nothing of it and completes.
TEST_F(AutoUpdateWindowTest, SigningOutEndsTheDownloadAndTheNextOneIsNotDisturbed)
{
    mandatory = true;
    stallInstaller = true;
    signInToTheOffer();
    panel->downloadButton()->click();
    ASSERT_TRUE(waitUntil([this] { return panel->progressBar()->value() > 0; }));
    application().logout();
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
    // The window hears of the stop after the core has stopped, the panel first.
    ASSERT_TRUE(waitUntil([this] { return window->currentPage() == LumadeskWindow::PageLogin; }));
    EXPECT_EQ(panel->state(), AutoUpdateWidget::StatePrompt);

    stallInstaller = false;
    signInToTheOffer();
    panel->downloadButton()->click();
    ASSERT_TRUE(waitUntil([this] { return panel->state() != AutoUpdateWidget::StateDownloading; }));
    EXPECT_EQ(panel->state(), AutoUpdateWidget::StateComplete);
    EXPECT_EQ(panel->finishHeading()->text(), shown("AutoUpdateWidgetImpl", "Download complete"));
}

// A mandatory update that the user refuses ends the sign-in with
// "SC_UPDATE_REQUIRED", and the program quits.
TEST_F(AutoUpdateWindowTest, AMandatoryUpdateRefusedQuitsTheProgram)
{
    mandatory = true;
    signInToTheOffer();
    EXPECT_EQ(panel->postponeButton()->text(), shown("AutoUpdateWidget", "Exit application"));
    panel->postponeButton()->click();
    EXPECT_EQ(runUntilQuit(application()), 0);
    EXPECT_EQ(application().communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(application().communicator()->GetResult(), makeStatusCode(SC_UPDATE_REQUIRED));
    EXPECT_FALSE(QFile::exists(marker));
}

// The offered version comes from the update server: it is shown as text,
// shortened and set apart from the sentence around it, never as markup.
TEST_F(AutoUpdateWindowTest, TheOfferedVersionIsShownAsPlainText)
{
    panel->onUpdateAvailable(QStringLiteral("<img src=x>2.1") + QChar(0x202E) + QString(100, QLatin1Char('9')), true);
    const QString text = panel->promptText()->text();
    EXPECT_FALSE(text.contains(QLatin1String("<img")));
    EXPECT_TRUE(text.contains(QLatin1String("&lt;img src=x&gt;2.1")));
    EXPECT_FALSE(text.contains(QString(40, QLatin1Char('9'))));
    const int isolate = text.indexOf(QChar(0x2068));
    ASSERT_GE(isolate, 0);
    EXPECT_GT(text.indexOf(QChar(0x2069)), text.indexOf(QChar(0x202E)));
    EXPECT_LT(isolate, text.indexOf(QChar(0x202E)));
    EXPECT_EQ(panel->postponeButton()->text(), shown("AutoUpdateWidget", "Exit application"));
}
