// The program's quit while its peers stay silent. In the application object,
// while a "KS-PT" line's REGISTER goes unanswered, timed over the object's whole
// life after the quit: the core's stop, its services and the SIP stack's
// teardown. In the whole program, signed in on loopback peers that never answer
// (a registrar, an ldaps:// directory, a name server), timed from the quit to
// the end of the process.

#include "OrbilineApplication.h"

#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "LumadeskWindow.h"
#include "OperatorManager.h"
#include "SingleInstanceApp.h"
#include "SocketPathAlias.h"
#include "StoredCredential.h"
#include "TestApplication.h"

#include "CallScenario.h"
#include "HeldRegistrar.h"
#include "KsptLine.h"
#include "LoginPlatformAnswers.h"
#include "LoopbackHttpServer.h"
#include "ProgramProcess.h"
#include "ProgramSettings.h"
#include "RefusingPort.h"
#include "ResolverFixture.h"
#include "ScopedEnvironment.h"
#include "SilentTcpListener.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The "KS-PT" login platform on loopback over TLS, with the test CA's file in a
// folder of the test's own; every sign-in is accepted.
struct LoginPlatform
{
    bool start()
    {
        if (!authority.isValid() || !folder.isValid())
            return false;
        caFile = folder.filePath(QStringLiteral("ca.pem"));
        if (!authority.writeCertificate(caFile.toStdString()))
            return false;
        const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
        return server.startTls(issued.certificatePem, issued.keyPem);
    }

    TestCertificateAuthority authority;
    QTemporaryDir folder;
    QString caFile;
    LoopbackHttpServer server {[](const LoopbackHttpServer::Request &request) {
        if (request.target.rfind("/ws", 0) != 0)
            return LoginPlatformAnswers::reply(404, QByteArray());
        return LoginPlatformAnswers::reply(200, LoginPlatformAnswers::loginAnswer("0", ksptline::kAccount));
    }};
};

// True when the single-instance channel takes a connection.
bool channelAnswers(const QString &path)
{
    const SocketPathAlias alias(path);
    const QByteArray name = QFile::encodeName(alias.path());
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = client >= 0 && connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (client >= 0)
        close(client);
    return connected;
}

} // namespace

// The process's end may come this long after the quit's budget.
constexpr int kExitMarginMs = 1000;

// Quit from the window's menu (its Quit closes the window, and the user
// confirms) while the REGISTER waits for an answer that never comes: the
// window's wait, the core's stop, the un-REGISTER and the SIP stack's teardown
// end within the quit's budget, and the single-instance channel still answers
// when the event loop has ended.
TEST(QuitTest, AQuitWhileTheRegisterGoesUnansweredEndsWithinTheBudget)
{
    SilentNameServer proxy; // a socket that never reads: here a registrar
    ASSERT_NE(proxy.port(), 0);
    LoginPlatform login;
    ASSERT_TRUE(login.start());
    const QString &caFile = login.caFile;
    LoopbackHttpServer &platform = login.server;

    TestApplication &app = application();
    Communicator *communicator = app.communicator();
    ASSERT_TRUE(communicator->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
    QCoreApplication::processEvents();
    ksptline::configure(communicator, QString::fromStdString(platform.url("/ws", "localhost")), caFile, proxy.port());
    RefusingPort directory;
    ASSERT_NE(directory.port(), 0);
    ksptline::useOwnServers(communicator, QString::fromStdString(platform.url("", "localhost")), directory.port());
    ASSERT_TRUE(app.login(QStringLiteral("alice"), QStringLiteral("web-pw")));
    ASSERT_TRUE(waitUntil([&] { return proxy.asked(); })) << "no REGISTER reached the proxy";
    ASSERT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_STARTING);

    auto *window = new LumadeskWindow;
    window->show();
    QTimer confirm;
    QObject::connect(&confirm, &QTimer::timeout, [] {
        if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            question->button(QMessageBox::Ok)->click();
    });
    confirm.start(10);
    QElapsedTimer quit;
    quit.start();
    QTimer::singleShot(0, window, &QWidget::close);
    EXPECT_EQ(runUntilQuit(app), 0);
    const qint64 loopMs = quit.elapsed();
    confirm.stop();
    EXPECT_TRUE(channelAnswers(SingleInstanceApp::channelPath()));
    delete window;
    // As the test environment does: Qt 5's offscreen platform drops its screens without freeing them.
    static auto *screens = new std::vector<QScreen *>();
    for (QScreen *screen : QGuiApplication::screens())
        screens->push_back(screen);
    delete g_application;
    g_application = nullptr;
    const qint64 tookMs = quit.elapsed();
    std::printf("[ measure  ] the event loop ended %lld ms and the application object %lld ms after the quit\n",
        static_cast<long long>(loopMs), static_cast<long long>(tookMs));
    EXPECT_LT(tookMs, OrbilineApplication::QuitTimeoutMs + kExitMarginMs);
}

namespace {

// Where the sign-in stands, held by a silent peer, when the quit comes.
enum class HeldBy { Registrar, Directory, NameServer };

constexpr int kSignInTimeoutMs = 60000;

// The loopback peers of a "KS-PT" profile besides its login platform.
struct Peers
{
    QString route; // the SIP proxy's host
    int sipPort = 0;
    int nameServerPort = 0;
    int directoryPort = 0; // an ldaps:// directory
};

// A home in which the program signs in automatically as "alice" on the login
// platform and the peers; forgetAtQuit: the choice to forget the credentials
// at shutdown, made in an earlier run.
::testing::AssertionResult prepareAutomaticSignIn(
    const QString &home, const LoginPlatform &login, const Peers &peers, bool forgetAtQuit)
{
    ProgramSettings settings(home);
    if (!settings.ready())
        return ::testing::AssertionFailure() << "the settings of " << home.toStdString() << " are not ready";
    const QString origin = QString::fromStdString(login.server.url("", "localhost"));
    ConfigurationManager *configuration = settings.configuration();
    const auto text
        = [configuration](int id, const QString &value) { configuration->SetStringValue(id, CLString(value), true); };
    text(CM_PROP_NETWORK_CURL_CAINFO, login.caFile);
    text(CM_PROP_CENTREX_WS_URL, origin + QStringLiteral("/ws"));
    text(CM_PROP_CENTREX_OPCODE, QStringLiteral("PT01"));
    text(CM_PROP_REMOTE_SETTINGS_URL, origin + QStringLiteral("/remote-settings/"));
    text(CM_PROP_OTHER_SETTINGS_HELP_LOCATION, origin + QStringLiteral("/help/pt/"));
    text(CM_PROP_UPDATES_UPDATE_URL, origin + QStringLiteral("/updates/check"));
    text(CM_PROP_SIP_CONFIG_DOMAIN, QStringLiteral("lumadesk.test"));
    text(CM_PROP_SIP_CONFIG_ROUTE, peers.route);
    configuration->SetIntValue(CM_PROP_SIP_CONFIG_PORT, peers.sipPort, true);
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 2, true);
    text(CM_PROP_DNS_PRIMARY_ADDRESS, QStringLiteral("127.0.0.1"));
    configuration->SetIntValue(CM_PROP_DNS_PRIMARY_PORT, peers.nameServerPort, true);
    text(CM_PROP_LDAP_SERVER_ADDRESS, QStringLiteral("127.0.0.1"));
    configuration->SetIntValue(CM_PROP_LDAP_SERVER_PORT, peers.directoryPort, true);
    configuration->SetBoolValue(CM_PROP_LDAP_SERVER_SECURE, true, true);
    configuration->SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, false, true);
    if (configuration->StoreLoginCredentials(CLString(u"alice"), CLString(u"web-pw")) != 0)
        return ::testing::AssertionFailure() << "the credentials were not stored";
    configuration->SetBoolValue(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, true, true);
    configuration->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, forgetAtQuit, true);
    return ::testing::AssertionSuccess();
}

} // namespace

// The whole program, signed in on a "KS-PT" profile whose registrar, ldaps://
// directory and name server are loopback peers that never answer, ends within
// the quit's budget and a small margin whichever of them holds the sign-in (or
// the sign-out) when the quit comes, by SIGTERM or by Ctrl-C (both quit as the menu does).
TEST(QuitTest, TheWholeProgramEndsWithinTheBudgetWhateverSilentPeersHold)
{
    struct Case
    {
        const char *name;
        HeldBy heldBy;
        int quitSignal;
    };
    const Case cases[] = {
        {"REGISTER unanswered, SIGTERM", HeldBy::Registrar, SIGTERM},
        {"REGISTER unanswered, Ctrl-C", HeldBy::Registrar, SIGINT},
        {"ldaps handshake unanswered, SIGTERM", HeldBy::Directory, SIGTERM},
        {"name lookup unanswered, SIGTERM", HeldBy::NameServer, SIGTERM},
    };
    LoginPlatform login;
    ASSERT_TRUE(login.start());
    QTemporaryDir &folder = login.folder;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SilentNameServer registrar; // takes datagrams, answers none
        SilentNameServer nameServer;
        SilentTcpListener directory;
        ASSERT_NE(registrar.port(), 0);
        ASSERT_NE(nameServer.port(), 0);
        ASSERT_NE(directory.port(), 0);
        // For the directory's refresh the line must register: there a registrar answers.
        std::unique_ptr<SippPeer> network;
        if (c.heldBy == HeldBy::Directory) {
            network.reset(new SippPeer(callscenario::networkScenario(ksptline::networkFlow())));
            ASSERT_TRUE(network->startServer(100, 120)) << network->diagnostics();
        }

        QTemporaryDir home(folder.filePath(QStringLiteral("home-XXXXXX")));
        ASSERT_TRUE(home.isValid());
        Peers peers;
        // A name only the name server could turn into an address.
        peers.route
            = c.heldBy == HeldBy::NameServer ? QStringLiteral("sip.lumadesk.test") : QStringLiteral("127.0.0.1");
        peers.sipPort = network ? network->port() : registrar.port();
        peers.nameServerPort = nameServer.port();
        peers.directoryPort = directory.port();
        ASSERT_TRUE(prepareAutomaticSignIn(home.path(), login, peers, false));

        ProgramProcess program(home.path());
        program.answerNetworkFromFixture();
        // The sanitizer's leak check at the exit is no part of the quit (the
        // smoke test checks the program's leaks); its time is left out.
        program.setVariable(QStringLiteral("ASAN_OPTIONS"),
            QStringLiteral("halt_on_error=1:detect_leaks=0:allocator_may_return_null=1"));
        ASSERT_TRUE(program.start({QStringLiteral("-config"), QStringLiteral(LUMADESK_OPERATORS_FILE)}));
        const auto held = [&] {
            switch (c.heldBy) {
            case HeldBy::Registrar:
                return registrar.asked();
            case HeldBy::Directory:
                return directory.connected();
            case HeldBy::NameServer:
                return nameServer.asked();
            }
            return false;
        };
        QElapsedTimer signIn;
        signIn.start();
        while (!held() && program.isRunning() && signIn.elapsed() < kSignInTimeoutMs)
            program.waitForExit(50);
        ASSERT_TRUE(held()) << "the sign-in never reached the silent peer\n"
                            << program.logText().right(4000).toStdString() << program.errors().constData();

        QElapsedTimer quit;
        quit.start();
        program.signal(c.quitSignal);
        const bool ended = program.waitForExit(30000);
        const qint64 tookMs = quit.elapsed();
        const bool overran = program.logText().contains(QStringLiteral("The quit overran its time"));
        std::printf("[ measure  ] %s: the process ended %lld ms after the quit%s\n", c.name,
            static_cast<long long>(tookMs), overran ? " (ended by the budget's grace)" : "");
        ASSERT_TRUE(ended);
        const QByteArray errors = program.errors();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << errors.constData();
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
        EXPECT_LT(tookMs, OrbilineApplication::QuitTimeoutMs + kExitMarginMs)
            << program.logText().right(6000).toStdString();
        // A name lookup ends with the quit's stop: the core stops in order, not by the grace.
        if (c.heldBy == HeldBy::NameServer) {
            EXPECT_FALSE(overran) << program.logText().right(6000).toStdString();
        }
    }
}

namespace {

// A home signed in automatically, with the choice to forget the credentials at
// shutdown, on loopback peers whose registrar keeps its answers back when held.
struct HeldSignOut
{
    ::testing::AssertionResult prepare()
    {
        if (!login.start() || !registrar.start() || nameServer.port() == 0 || directory.port() == 0)
            return ::testing::AssertionFailure() << "the loopback peers did not start";
        home = std::make_unique<QTemporaryDir>(login.folder.filePath(QStringLiteral("home-XXXXXX")));
        if (!home->isValid())
            return ::testing::AssertionFailure() << "no home";
        Peers peers;
        peers.route = QStringLiteral("127.0.0.1");
        peers.sipPort = registrar.port();
        peers.nameServerPort = nameServer.port();
        peers.directoryPort = directory.port();
        return prepareAutomaticSignIn(home->path(), login, peers, true);
    }

    LoginPlatform login;
    HeldRegistrar registrar;
    SilentNameServer nameServer;
    RefusingPort directory;
    std::unique_ptr<QTemporaryDir> home;
};

} // namespace

// The whole program on an X server of its own, signed in with the choice to
// forget the credentials at shutdown: the user quits, the registrar keeps the
// un-REGISTER's answer back so that the sign-out outlasts the event loop, and
// the X server stops as the loop gives up waiting. The program ends within a
// few seconds (by the loss met in the teardown, or cleanly when it was done
// first), the credentials are forgotten either way, and the next start opens
// its window without signing in.
TEST(QuitTest, TheDisplayGoingDuringTheQuitEndsTheProgramWithTheCredentialsForgotten)
{
    HeldSignOut platform;
    ASSERT_TRUE(platform.prepare());
    HeldRegistrar &registrar = platform.registrar;
    const QTemporaryDir &home = *platform.home;

    auto display = std::make_unique<XvfbDisplay>();
    ASSERT_TRUE(display->start()) << "Xvfb did not start";
    const QStringList arguments = {QStringLiteral("-config"), QStringLiteral(LUMADESK_OPERATORS_FILE)};
    {
        ProgramProcess program(home.path());
        program.answerNetworkFromFixture();
        program.setVariable(QStringLiteral("DISPLAY"), QString::fromLatin1(display->display()));
        program.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ASSERT_TRUE(program.start(arguments));
        ASSERT_TRUE(program.waitForLog(QStringLiteral("state changed to STATE_STARTED"), kSignInTimeoutMs))
            << program.logText().right(4000).toStdString() << program.errors().constData();

        registrar.hold();
        program.signal(SIGTERM);
        ASSERT_TRUE(program.waitForLog(QStringLiteral("Graceful logout timed out"), kSignInTimeoutMs))
            << program.logText().right(4000).toStdString() << program.errors().constData();
        display.reset();
        QElapsedTimer lost;
        lost.start();
        ASSERT_TRUE(program.waitForExit(10000)) << "still running after its display went";
        const bool metTheLoss = program.logText().contains(QStringLiteral("ending without a quit"));
        std::printf("[ measure  ] the program ended %lld ms after its display went%s\n",
            static_cast<long long>(lost.elapsed()), metTheLoss ? ", by the loss" : ", before it noticed the loss");
        const QByteArray errors = program.errors();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), metTheLoss ? 1 : 0) << errors.constData();
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
    }
    registrar.release();

    {
        ProgramSettings settings(home.path());
        ASSERT_TRUE(settings.ready());
        CLList<StoredCredential> credentials;
        ASSERT_EQ(settings.configuration()->GetStoredLoginCredentials(credentials, 0), 0);
        EXPECT_EQ(credentials.count(), 0);
        EXPECT_FALSE(settings.configuration()->GetBool(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, false, nullptr));
    }
    ProgramProcess next(home.path());
    QFile::remove(next.logPath());
    next.answerNetworkFromFixture();
    ASSERT_TRUE(next.start(arguments));
    ASSERT_TRUE(next.waitForLog(QStringLiteral("Main window shown"), kSignInTimeoutMs))
        << "exit code " << next.exitCode() << "\n"
        << next.errors().constData();
    next.signal(SIGTERM);
    ASSERT_TRUE(next.waitForExit(30000));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_FALSE(next.logText().contains(QStringLiteral("Performing graceful logout...")));
}

namespace {

// True once process pid has path open (bounded wait).
bool waitForOpenFile(qint64 pid, const QByteArray &path)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kSignInTimeoutMs) {
        for (const QFileInfo &descriptor :
            descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::encodeName(descriptor.symLinkTarget()) == path)
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

} // namespace

// The whole program signed in with the choice to forget the credentials. A
// start before the quit is handed over. The user quits and the registrar keeps
// the un-REGISTER's answer back, so that the quit lasts its budget; a start is
// deciding just then (this test holds the decision lock until the quit has
// begun). It is not handed to the ending process but waits for its end and
// opens its own window, signed out as the quit left it.
TEST(QuitTest, AStartDuringTheQuitOpensItsOwnWindowOnceTheQuitHasEnded)
{
    HeldSignOut platform;
    ASSERT_TRUE(platform.prepare());
    HeldRegistrar &registrar = platform.registrar;
    const QTemporaryDir &home = *platform.home;
    const QStringList arguments = {QStringLiteral("-config"), QStringLiteral(LUMADESK_OPERATORS_FILE)};
    // Both programs write one log: each line counts once per program.
    const QString windowShown = QStringLiteral("Main window shown");
    const QString signOut = QStringLiteral("Performing graceful logout...");

    ProgramProcess program(home.path());
    program.answerNetworkFromFixture();
    // Its leak check at the exit would only lengthen its end (the smoke test checks the leaks).
    program.setVariable(
        QStringLiteral("ASAN_OPTIONS"), QStringLiteral("halt_on_error=1:detect_leaks=0:allocator_may_return_null=1"));
    ASSERT_TRUE(program.start(arguments));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("state changed to STATE_STARTED"), kSignInTimeoutMs))
        << program.logText().right(4000).toStdString() << program.errors().constData();
    {
        ProgramProcess before(home.path());
        ASSERT_TRUE(before.start());
        ASSERT_TRUE(before.waitForExit(kSignInTimeoutMs));
        EXPECT_EQ(before.exitCode(), 2) << before.errors().constData();
        EXPECT_TRUE(program.waitForLog(QStringLiteral("A later instance was launched"), kSignInTimeoutMs));
    }

    registrar.hold();
    // The first start made the decision lock, beside its channel.
    const QFileInfoList locks = QDir(home.filePath(QStringLiteral("runtime/lumadesk")))
                                    .entryInfoList({QStringLiteral("*.lock")}, QDir::Files);
    ASSERT_EQ(locks.size(), 1);
    const QByteArray lockPath = QFile::encodeName(locks.first().absoluteFilePath());
    const int lock = open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    ProgramProcess during(home.path());
    during.answerNetworkFromFixture();
    ASSERT_TRUE(during.start(arguments));
    const bool deciding = waitForOpenFile(during.processId(), lockPath);
    program.signal(SIGTERM);
    const bool quitting = program.waitForLog(signOut, kSignInTimeoutMs);
    close(lock);
    ASSERT_TRUE(deciding) << "never opened " << lockPath.constData() << "\n" << during.errors().constData();
    ASSERT_TRUE(quitting) << program.logText().right(4000).toStdString() << program.errors().constData();
    ASSERT_TRUE(program.waitForExit(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.errors().constData();
    EXPECT_EQ(program.logText().count(windowShown), 1) << "a window showed before the quit had ended";

    QElapsedTimer elapsed;
    elapsed.start();
    while (during.isRunning() && program.logText().count(windowShown) < 2 && elapsed.elapsed() < kSignInTimeoutMs)
        during.waitForExit(50);
    ASSERT_TRUE(during.isRunning()) << "the start during the quit ended with code " << during.exitCode() << "\n"
                                    << during.errors().constData();
    ASSERT_EQ(program.logText().count(windowShown), 2) << program.logText().right(4000).toStdString();
    registrar.release();
    during.signal(SIGTERM);
    ASSERT_TRUE(during.waitForExit(30000));
    EXPECT_EQ(during.exitCode(), 0) << during.errors().constData();
    // The credentials were forgotten: the start did not sign in, so its quit signs nobody out.
    EXPECT_EQ(during.logText().count(signOut), 1) << during.logText().right(4000).toStdString();
}
