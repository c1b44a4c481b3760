// The program's quit while a "KS-PT" line's REGISTER goes unanswered, timed over
// the application object's whole life after the quit: the core's stop, its
// services and the SIP stack's teardown.

#include "OrbilineApplication.h"

#include "Communicator.h"
#include "OperatorManager.h"
#include "SingleInstanceApp.h"
#include "TestApplication.h"

#include "KsptLine.h"
#include "LoginPlatformAnswers.h"
#include "LoopbackHttpServer.h"
#include "RefusingPort.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// A SIP proxy on 127.0.0.1 that takes every datagram and answers none.
class SilentProxy
{
public:
    SilentProxy()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentProxy()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    int port() const { return m_port; }
    // True once a datagram has come.
    bool received() const
    {
        pollfd entry = {m_socket, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// True when the single-instance channel takes a connection.
bool channelAnswers(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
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

// Quit while the REGISTER waits for an answer that never comes: the window's
// wait, the core's stop, the un-REGISTER and the SIP stack's teardown end
// within a few seconds in all, and the single-instance channel still answers
// when the event loop has ended.
TEST(QuitTest, AQuitWhileTheRegisterGoesUnansweredEndsWithinSeconds)
{
    SilentProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    TestCertificateAuthority authority;
    QTemporaryDir folder;
    ASSERT_TRUE(authority.isValid());
    ASSERT_TRUE(folder.isValid());
    const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
    ASSERT_TRUE(authority.writeCertificate(caFile.toStdString()));
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    LoopbackHttpServer platform([](const LoopbackHttpServer::Request &request) {
        if (request.target.rfind("/ws", 0) != 0)
            return LoginPlatformAnswers::reply(404, QByteArray());
        return LoginPlatformAnswers::reply(200, LoginPlatformAnswers::loginAnswer("0", ksptline::kAccount));
    });
    ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));

    TestApplication &app = application();
    Communicator *communicator = app.communicator();
    ASSERT_TRUE(communicator->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
    QCoreApplication::processEvents();
    ksptline::configure(communicator, QString::fromStdString(platform.url("/ws", "localhost")), caFile, proxy.port());
    RefusingPort directory;
    ASSERT_NE(directory.port(), 0);
    ksptline::useOwnServers(communicator, QString::fromStdString(platform.url("", "localhost")), directory.port());
    ASSERT_TRUE(app.login(QStringLiteral("alice"), QStringLiteral("web-pw")));
    ASSERT_TRUE(waitUntil([&] { return proxy.received(); })) << "no REGISTER reached the proxy";
    ASSERT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_STARTING);

    QElapsedTimer quit;
    quit.start();
    QTimer::singleShot(0, &app, &OrbilineApplication::exitApplication);
    EXPECT_EQ(runUntilQuit(app), 0);
    EXPECT_TRUE(channelAnswers(SingleInstanceApp::channelPath()));
    // As the test environment does: Qt 5's offscreen platform drops its screens without freeing them.
    static auto *screens = new std::vector<QScreen *>();
    for (QScreen *screen : QGuiApplication::screens())
        screens->push_back(screen);
    delete g_application;
    g_application = nullptr;
    EXPECT_LT(quit.elapsed(), OrbilineApplication::QuitTimeoutMs + 2000);
}
