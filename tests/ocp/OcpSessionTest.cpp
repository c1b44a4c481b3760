/*
 * Drives an OcpSession through its public calls and compares what its listeners hear, line by line
 * and in order. The mock backend, chosen by the type "plink", reports states, queues and calls
 * before the triggering call returns, so the tests need no event loop or waiting. Other tests
 * cover the credentials rule, the choice of a backend from the type and its parameters, and the
 * log with its registered sinks. The backend creator and the log sinks are global to the process,
 * so a test that sets them has to take them back.
 */
#include "OcpSession.h"
#include "CallServerParameters.h"
#include "LogMsgCallback.h"
#include "MockOcpSession.h"
#include "OcpLog.h"
#include "OcpLogScope.h"
#include "OcpLogTag.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Writes down every listener call as one line.
struct Listener : ocp::OcpSession::StateListener, ocp::OcpSession::QueuesListener, ocp::OcpSession::CallsListener
{
    // The state is written as its number, so the expected lines depend on the order of the enum's
    // values.
    void stateChanged(ocp::OcpSession::State state) override { heard << QString("state %1").arg(state); }
    void queueUpdated(const ocp::OcpQueue &queue, const ocp::OcpQueue &previous) override
    {
        // The flags print as 1 or 0: "queue N 1 was 0" means that monitoring has just been
        // switched on.
        heard << QString("queue %1 %2 was %3")
                     .arg(queue.serviceNumber())
                     .arg(queue.isMonitored())
                     .arg(previous.isMonitored());
    }
    void callAdded(const QString &number, const ocp::OcpCall &call) override
    {
        heard << QString("added %1 %2 %3").arg(number, call.callReference(), call.calledParty());
    }
    void callUpdated(const QString &number, const ocp::OcpCall &call) override
    {
        heard << QString("updated %1 %2").arg(number, call.callReference());
    }
    void callRemoved(const QString &number, const QString &reference, int reason) override
    {
        heard << QString("removed %1 %2 %3").arg(number, reference).arg(reason);
    }
    // One list for the three listener interfaces, so the order between state, queue and call
    // events is checked too.
    QStringList heard;
};

// Keeps the lines it is given, with the level in front. The minimum is what the log asks for to
// decide which levels reach this sink.
struct Sink : ocp::LogMsgCallback
{
    explicit Sink(int minimum = 0)
        : minimum(minimum)
    { }
    void log(int level, const QString &line) override { lines << QString("%1 %2").arg(level).arg(line); }
    int minimumLevel() const override { return minimum; }
    int minimum;
    QStringList lines;
};

class MockSession : public ::testing::Test
{
protected:
    MockSession()
        : session(QStringLiteral("plink"), {})
    {
        session.setStateListener(&listener);
        session.setQueuesListener(&listener);
        session.setCallsListener(&listener);
    }
    // The listener is declared after the session and so is destroyed before it. Detaching it here
    // keeps the session from calling a dead object while it goes down.
    ~MockSession() override
    {
        session.setStateListener(nullptr);
        session.setQueuesListener(nullptr);
        session.setCallsListener(nullptr);
    }
    ocp::OcpSession session;
    Listener listener;
};

} // namespace

// The cases mark the bounds of a user number: 4 and 16 digits fail, 5 and 15 pass. A plus sign, a
// letter, a row of zeros or an empty password fails as well. The user "plink" is accepted in
// either case although it is no number.
TEST(OcpSessionConfigTest, CredentialsRule)
{
    struct Case
    {
        const char *user;
        const char *password;
        bool valid;
    } cases[] = {
        {"1234", "pw", false},
        {"1234567890123456", "pw", false},
        {"12345", "", false},
        {"+12345", "pw", false},
        {"0000000", "pw", false},
        {"12a45", "pw", false},
        {"12345", "pw", true},
        {"123456789012345", "pw", true},
        {"plink", "anything", true},
        {"PLINK", "x", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        ocp::OcpSessionConfig config(QStringLiteral("h"), 1, false);
        config.setUser(QString::fromLatin1(c.user));
        config.setPassword(QString::fromLatin1(c.password));
        EXPECT_EQ(config.hasValidCredentials(), c.valid);
    }
    EXPECT_FALSE(ocp::OcpSessionConfig().hasValidCredentials());
    ocp::OcpSessionConfig config(QStringLiteral("h"), 1, false);
    config.setUser(QStringLiteral("12345"));
    config.setPassword(QStringLiteral("old"));
    // The password already in use gives a null configuration, which tells the caller that nothing
    // changes. A new one gives a changed copy and leaves the original as it was.
    EXPECT_TRUE(config.withPassword(QStringLiteral("old")).isNull());
    EXPECT_EQ(config.withPassword(QStringLiteral("new")).password(), "new");
    EXPECT_EQ(config.password(), "old");
}

TEST(OcpSessionFactoryTest, TypeChoosesTheBackendAndReadsTheConnection)
{
    EXPECT_TRUE(ocp::OcpSession(QStringLiteral("PLINK"), {}).isValid());
    // The call server's backend is built in.
    EXPECT_TRUE(ocp::OcpSession(QStringLiteral(":RAW:"), {{"/ocp/@host", "h"}}).isValid());

    // Static, so that the lambda below can fill it without a capture.
    static ocp::CallServerParameters seen;
    ocp::setCallServerBackendCreator([](const ocp::CallServerParameters &parameters) -> ocp::OcpSessionBackend * {
        seen = parameters;
        return new ocp::MockOcpSession();
    });
    Sink sink;
    ocp::registerLogMsgCallback(&sink);
    // ":raw:" in capitals skips the configuration file.
    EXPECT_TRUE(ocp::OcpSession(QStringLiteral(":RAW:"),
        {{"/ocp/@host", "10.0.0.1"}, {"/ocp/@port", "70000"}, {"/ocp/@encryption", "tls"},
            {"/ocp/SessionConfig/KeepAliveInterval", "0"}, {"/ocp/SessionConfig/MaxIdleTime", "-5"},
            {"/ocp/SessionConfig/MaxReconnectionTime", "x"}, {"/ocp/MessagesCompression", "3"}})
                    .isValid());
    EXPECT_EQ(seen.hostId, "GUID");
    EXPECT_EQ(seen.host, "10.0.0.1");
    // The port is cut to 16 bits and not refused: 70000 - 65536 = 4464.
    EXPECT_EQ(seen.port, 70000 & 0xffff);
    EXPECT_FALSE(seen.tls) << "only \"TLS\" asks for TLS";
    // Zero is kept as a value of its own, while a negative number and a text that is no number
    // both become -1.
    EXPECT_EQ(seen.keepAliveInterval, 0);
    EXPECT_EQ(seen.maxIdleTime, -1);
    EXPECT_EQ(seen.maxReconnectionTime, -1);
    EXPECT_EQ(seen.messagesCompression, 3);
    // Any other type reads the file first; its failure is logged in the factory's scope.
    EXPECT_FALSE(ocp::OcpSession(QStringLiteral("ocp-config"), {{"configFile", "/nonexistent/ocp.cfg"}}).isValid());
    EXPECT_TRUE(sink.lines.contains("3 OcpSession  | create | Configuration file not found '/nonexistent/ocp.cfg'"))
        << sink.lines.join('\n').toStdString();
    // The sink lives on this test's stack and the creator is global, so both are taken back before
    // the test ends.
    ocp::unregisterLogMsgCallback(&sink);
    ocp::setCallServerBackendCreator(nullptr);
}

TEST_F(MockSession, OpenMonitorAndCloseAsTheListenersHearIt)
{
    EXPECT_EQ(session.open(), 0) << "credentials are not needed by the mock's open";
    session.close();
    // Drops the states of the trial open above, so that the next comparison sees one open.
    listener.heard.clear();
    ASSERT_EQ(session.setCredentials(QStringLiteral("plink"), QStringLiteral("secret")), 0);
    ASSERT_EQ(session.open(), 0);
    EXPECT_EQ(listener.heard, QStringList({"state 1", "state 5"}));
    // The refused call must leave the stored user alone, which the next line checks.
    EXPECT_EQ(session.setCredentials(QStringLiteral("12345"), QStringLiteral("x")), 2) << "only while closed";
    EXPECT_EQ(session.config().user(), "plink");
    QSet<ocp::OcpQueue> queues;
    EXPECT_EQ(session.queues(queues), 2);
    EXPECT_TRUE(session.queue(QStringLiteral("000")).isNull());
    QSet<ocp::OcpCall> calls;
    EXPECT_EQ(session.calls(QStringLiteral("000"), calls), 0);

    listener.heard.clear();
    EXPECT_EQ(session.monitorQueue(QStringLiteral("000"), true), 0);
    EXPECT_TRUE(listener.heard.isEmpty()) << "numbers that are not cached are ignored";
    const QString a = ocp::MockOcpSession::QueueA;
    ASSERT_EQ(session.monitorQueue(a, true), 0);
    ASSERT_EQ(session.monitorQueue(a, true), 0);
    ASSERT_EQ(session.monitorQueue(a, false), 0);
    // The first call gives the first two lines. Switching on a monitored queue again repeats the
    // update as "1 was 1", then removes and adds its call anew, which makes three lines. Switching
    // off gives the last two. The removals carry reason 4.
    EXPECT_EQ(listener.heard,
        QStringList({"queue " + a + " 1 was 0", "added " + a + " 123 " + a, "queue " + a + " 1 was 1",
            "removed " + a + " 123 4", "added " + a + " 123 " + a, "queue " + a + " 0 was 1",
            "removed " + a + " 123 4"}));

    listener.heard.clear();
    EXPECT_EQ(session.close(), 0);
    EXPECT_EQ(listener.heard, QStringList("state 0"));
    // The queues go with the connection: the same call counted 2 while the session was open.
    EXPECT_EQ(session.queues(queues), 0);
    EXPECT_EQ(session.errorToString(), "OcpSession::ERR_NONE");
}

TEST_F(MockSession, FixedPasswordsTakeTheOtherPaths)
{
    ASSERT_EQ(session.setCredentials(QStringLiteral("plink"), QStringLiteral("tavel")), 0);
    // open() returns 0 even though the sign-in is refused. The refusal shows in the state going
    // back to 0 and in lastError().
    ASSERT_EQ(session.open(), 0);
    EXPECT_EQ(listener.heard, QStringList({"state 1", "state 0"}));
    EXPECT_EQ(session.lastError(), ocp::OcpSession::ERR_UNAUTHORIZED);
    EXPECT_EQ(session.errorToString(), "OcpSession::ERR_UNAUTHORIZED");

    ASSERT_EQ(session.setCredentials(QStringLiteral("plink"), QStringLiteral("fizzled")), 0);
    ASSERT_EQ(session.open(), 0);
    EXPECT_EQ(session.state(), ocp::OcpSession::STATE_WAITING_PASSWORD_CHANGE);
    // While the session waits for a new password, close() is refused with 2. The old password is
    // refused with 1, and a different one both opens the session and replaces the stored password.
    EXPECT_EQ(session.close(), 2);
    EXPECT_EQ(session.changePassword(QStringLiteral("fizzled")), 1);
    EXPECT_EQ(session.changePassword(QStringLiteral("fresh")), 0);
    EXPECT_EQ(session.config().password(), "fresh");
    EXPECT_EQ(session.state(), ocp::OcpSession::STATE_OPEN);
    EXPECT_EQ(session.stateToString(), "OcpSession::STATE_OPEN");
    QSet<ocp::OcpQueue> queues;
    EXPECT_EQ(session.queues(queues), 2);
}

TEST(OcpLogTest, SinksLevelsScopesAndMaskedSecrets)
{
    static const ocp::OcpLogTag tag("TlvSocket");
    // No sink: the arguments are not even read.
    ocp::error(tag, "%s", reinterpret_cast<const char *>(0x1));

    Sink all;
    Sink important(2);
    ocp::registerLogMsgCallback(&all);
    // Registered twice on purpose: the expected list holds each line once, and one unregister call
    // is enough at the end.
    ocp::registerLogMsgCallback(&all);
    ocp::registerLogMsgCallback(&important);
    ocp::debug(tag, "d %d", 1);
    ocp::warning(tag, "w");
    ocp::logMessage(tag, 5, "never");
    {
        // The scope's name stands between tag and message until the block ends, so the info line
        // after the block has none.
        ocp::OcpLogScope scope(tag, QStringLiteral("create"));
        ocp::info(tag, "<oc:password>hunter2</oc:password><sessionId>S-42</sessionId> agentDN=\"12345\"");
    }
    ocp::info(tag, "<header version=\"1.0\" sessionId=\"S-42\"/> after");
    ocp::unregisterLogMsgCallback(&all);
    ocp::unregisterLogMsgCallback(&important);

    // Tags are padded to 12 characters: "TlvSocket" has 9 and gets three spaces. The session id is
    // masked both as an element and as an attribute, while agentDN stays readable. The level 5
    // message reaches neither sink.
    EXPECT_EQ(all.lines,
        QStringList({"0 TlvSocket   | d 1", "2 TlvSocket   | w",
            "1 TlvSocket   | create | <oc:password>***</oc:password><sessionId>***</sessionId> "
            "agentDN=\"12345\"",
            "1 TlvSocket   | <header version=\"1.0\" sessionId=\"***\"/> after"}));
    EXPECT_EQ(important.lines, QStringList("2 TlvSocket   | w"));
}
