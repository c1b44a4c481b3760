/*
 * Plays a real AluOcpSession against OcpPeer, a scripted call server that the fixture owns, and
 * checks the session's states, errors, requests and log. The fixture starts the peer, hooks up a
 * log sink and builds a session with short timings. A test opens it, lets the peer answer, refuse,
 * fall silent or drop the connection, and waits for a state or a reported line. What the session
 * tells its listeners is kept as text in order of arrival, and what it sent is read back from the
 * peer.
 */
#include "AluOcpSession.h"
#include "LogMsgCallback.h"
#include "OcpLog.h"
#include "OcpSession.h"

#include "DNSResolver.h"
#include "OcpPeer.h"
#include "PjprojectTsanSuppressions.h"
#include "ResolverFixture.h"
#include "SipCoordinator.h"
#include "TestCertificateAuthority.h"
#include "TlsRelay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QStringList>

using ocp::OcpSession;

namespace {

// One object takes all three listener roles, so "heard" keeps states, queues and calls in a single
// order. "states" holds the state numbers alone, for comparing whole sequences.
struct Listener : OcpSession::StateListener, OcpSession::QueuesListener, OcpSession::CallsListener
{
    void stateChanged(OcpSession::State state) override
    {
        states << state;
        heard << QStringLiteral("state %1").arg(state);
    }
    // Flags print as 0 or 1: "queue 390212300001 1 was 0 result 0" is a queue now monitored that
    // was not before, with monitoring result 0.
    void queueUpdated(const ocp::OcpQueue &queue, const ocp::OcpQueue &previous) override
    {
        heard << QStringLiteral("queue %1 %2 was %3 result %4")
                     .arg(queue.serviceNumber())
                     .arg(queue.isMonitored())
                     .arg(previous.isMonitored())
                     .arg(queue.monitoringResult());
    }
    // A call c1 made by callsInfo() is heard as "added 390212300001 c1 +390611111 0": the calling
    // party is reported with a plus that the server's XML does not have.
    void callAdded(const QString &number, const ocp::OcpCall &call) override
    {
        heard << QStringLiteral("added %1 %2 %3 %4")
                     .arg(number, call.callReference(), call.callingParty())
                     .arg(call.status());
    }
    void callUpdated(const QString &number, const ocp::OcpCall &call) override
    {
        heard << QStringLiteral("updated %1 %2 %3").arg(number, call.callReference()).arg(call.status());
    }
    void callRemoved(const QString &number, const QString &reference, int reason) override
    {
        heard << QStringLiteral("removed %1 %2 %3").arg(number, reference).arg(reason);
    }
    QList<int> states;
    QStringList heard;
};

// Keeps the text of a line and drops the number passed with it, so the tests match on wording.
struct Sink : ocp::LogMsgCallback
{
    void log(int, const QString &line) override { lines << line; }
    QStringList lines;
};

// Builds one call as the server lists it. Without an agent the element is left out altogether
// instead of being sent empty.
QString callsInfo(const QString &reference, int status, const QString &agent = QString())
{
    QString xml = QStringLiteral("<oc:callsinfo><oc:callReference>%1</oc:callReference>"
                                 "<oc:callingParty>390611111</oc:callingParty><oc:priority>10</oc:priority>"
                                 "<oc:timeInQueue>5</oc:timeInQueue><oc:status>%2</oc:status>")
                      .arg(reference)
                      .arg(status);
    if (!agent.isEmpty())
        xml += QStringLiteral("<oc:agent>%1</oc:agent>").arg(agent);
    return xml + QStringLiteral("<oc:calledParty>390212300001</oc:calledParty></oc:callsinfo>");
}

// The order of the members counts. The application comes before the peer and the session, whose Qt
// networking and timers need it, and the session comes last, so it is destroyed before the
// listener and the sink it reports to.
class AluOcpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The peer's port, needed to build the session, is read after listening has begun. The
        // sink is registered before the session exists, so its first lines are caught too.
        ASSERT_TRUE(peer.listen());
        peer.queues = QStringList {"390212300001", "390212300002"};
        ocp::registerLogMsgCallback(&sink);
        makeSession(QStringLiteral("127.0.0.1"), peer.port(), false);
    }
    void TearDown() override
    {
        // The session goes before the sink is unregistered, so whatever it logs while ending still
        // has a receiver.
        release();
        ocp::unregisterLogMsgCallback(&sink);
    }
    // Replaces the current session, so a test can call it again for another host or a fresh start.
    // An ASSERT that fails in here leaves this helper alone; the calling test runs on.
    void makeSession(const QString &host, quint16 port, bool tls)
    {
        release();
        session.reset(new ocp::AluOcpSession(QStringLiteral("0123456789abcdef0123456789abcdef"), host, port, tls));
        session->setReconnectDelay(10);
        // The login test counts exactly three requests and has no room for a keep-alive among
        // them. Tests about keep-alive and inactivity set both values themselves.
        session->setKeepAliveInterval(0);
        session->setMaxIdleTime(0);
        session->setOpeningTimeout(3000);
        session->setStateListener(&listener);
        session->setQueuesListener(&listener);
        session->setCallsListener(&listener);
        ASSERT_EQ(session->setCredentials(peer.user, peer.password), 0);
    }
    // Takes the listeners away before deleting, so the session's end adds no events to the lists
    // of the next one. Does nothing when there is no session yet.
    void release()
    {
        if (!session)
            return;
        session->setStateListener(nullptr);
        session->setQueuesListener(nullptr);
        session->setCallsListener(nullptr);
        session.reset();
    }
    // Looks at the present state, so one that was entered and left between two looks goes
    // unnoticed. Tests that care about the path compare listener.states instead.
    bool reaches(OcpSession::State state, int timeoutMs = 5000)
    {
        return OcpPeer::waitUntil([&]() { return session->state() == state; }, timeoutMs);
    }
    // When open() is refused there is no waiting: the result is false at once.
    bool openAndWait() { return session->open() == 0 && reaches(OcpSession::STATE_OPEN); }
    // Compares whole lines, and a line stays until the list is cleared. Clear "heard" first if the
    // same line could already be there from an earlier step.
    bool heardLine(const QString &line)
    {
        return OcpPeer::waitUntil([&]() { return listener.heard.contains(line); });
    }

    // QCoreApplication keeps a reference to argc, so it has to be a member that is declared before
    // the application and outlives it.
    int argc = 0;
    QCoreApplication app {argc, nullptr};
    OcpPeer peer;
    Listener listener;
    Sink sink;
    std::unique_ptr<ocp::AluOcpSession> session;
};

TEST_F(AluOcpSessionTest, ChallengeLoginListsTheQueuesAndKeepsSecretsOutOfTheLog)
{
    ASSERT_TRUE(openAndWait());
    EXPECT_EQ(listener.states,
        (QList<int> {OcpSession::STATE_OPENING, OcpSession::STATE_AUTHENTICATED, OcpSession::STATE_OPEN}));
    QSet<ocp::OcpQueue> queues;
    EXPECT_EQ(session->queues(queues), 2);

    const QList<OcpPeer::Request> &sent = peer.requests();
    // Three requests make a login: token, authentication, queue list. The authentication carries
    // no session id because the session has none yet; the queue list has to carry the one the
    // server gave.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].type, "ObtainTokenRequest");
    EXPECT_EQ(sent[0].invokeId, 1);
    EXPECT_EQ(sent[1].type, "OCAuthenticationRequest");
    EXPECT_TRUE(sent[1].sessionId.isEmpty());
    EXPECT_EQ(sent[1].field("clientHostId"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(sent[2].type, "GetServiceNumbersRequest");
    EXPECT_EQ(sent[2].sessionId, peer.sessionId);

    const QString log = sink.lines.join(QLatin1Char('\n'));
    // The digest is worked out here from the password hash and the server's nonce, so the log can
    // be searched for it as well as for the plain password.
    const QString digest = OcpPeer::digest(OcpPeer::passwordHash(peer.user, peer.password), peer.nonce);
    for (const QString &secret : {peer.password, digest, peer.nonce, peer.sessionId}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(log.contains(secret)) << log.toStdString();
    }
    // Plain TCP is worth one warning per session, not one per opening.
    ASSERT_EQ(session->close(), 0);
    ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
    ASSERT_TRUE(openAndWait());
    // Two openings by the same session, one warning.
    EXPECT_EQ(sink.lines.filter("is not encrypted").size(), 1);
}

TEST_F(AluOcpSessionTest, RefusedLoginsEndInClosedWithTheirError)
{
    struct Case
    {
        const char *name;
        const char *password;
        int authenticationStatus;
        int error;
        const char *errorText;
    };
    // The wrong password is answered with status 200, so the refusal has to be read from the
    // response itself; the other two are refused by status. Error texts are compared by their
    // ending.
    const Case cases[] = {
        {"wrong password", "wrong", 200, OcpSession::ERR_UNAUTHORIZED,
            "OcpSession::ERR_UNAUTHORIZED: AgentDN and/or password are not valid"},
        {"503 without a session", "secret", 503, OcpSession::ERR_SOCKET, "OcpSession::ERR_SOCKET: Service unavailable"},
        {"other server error", "secret", 500, 9, ": Server unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.authenticationStatus = c.authenticationStatus;
        listener.states.clear();
        makeSession(QStringLiteral("127.0.0.1"), peer.port(), false);
        // Overrides the correct password that makeSession() has just set.
        ASSERT_EQ(session->setCredentials(peer.user, QString::fromLatin1(c.password)), 0);
        ASSERT_EQ(session->open(), 0);
        // Two changes are all a refused login may report, and the second is CLOSED. A step through
        // AUTHENTICATED would make it three.
        ASSERT_TRUE(OcpPeer::waitUntil([this]() { return listener.states.size() == 2; }));
        EXPECT_EQ(listener.states.last(), OcpSession::STATE_CLOSED);
        EXPECT_EQ(session->lastError(), c.error);
        EXPECT_TRUE(session->errorToString().endsWith(QString::fromLatin1(c.errorText)))
            << session->errorToString().toStdString();
    }
}

TEST_F(AluOcpSessionTest, PasswordChangeBeforeTheQueuesAndAgainWhenOpen)
{
    // With this result the login stops and waits for a new password instead of going on to the
    // queue list.
    peer.authenticationResult = 2;
    ASSERT_EQ(session->open(), 0);
    ASSERT_TRUE(reaches(OcpSession::STATE_WAITING_PASSWORD_CHANGE));
    // The current password is turned down as a new one with 1, and the session keeps waiting.
    EXPECT_EQ(session->changePassword(peer.password), 1);
    EXPECT_EQ(session->changePassword(QStringLiteral("fresh")), 0);
    ASSERT_TRUE(reaches(OcpSession::STATE_OPEN));
    EXPECT_TRUE(listener.states.contains(OcpSession::STATE_AUTHENTICATED));
    // The first change request already carries the hash of "fresh", which shows that the attempt
    // with the old password sent nothing.
    const OcpPeer::Request change = peer.requestsOf("ChangePasswordRequest").first();
    EXPECT_EQ(change.field("newPassword"), OcpPeer::passwordHash(peer.user, "fresh"));
    EXPECT_EQ(session->config().password(), "fresh");
    // "fresh" has become the current password, so offering it again is turned down in the same
    // way.
    EXPECT_EQ(session->changePassword(QStringLiteral("fresh")), 1);

    // The server refuses the next change: the session closes as unauthorised.
    peer.script = [](OcpPeer &server, const OcpPeer::Request &request) {
        // Returning false leaves a request to the peer's usual answers; returning true means the
        // script has dealt with it.
        if (request.type != "ChangePasswordRequest")
            return false;
        // The status is 200 and the refusal sits in the result element, so looking at the status
        // alone would take this for a success.
        server.sendResponse(request.invokeId, 200, "ChangePasswordResponse", "<oc:result>1</oc:result>");
        return true;
    };
    EXPECT_EQ(session->changePassword(QStringLiteral("another")), 0);
    ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
    EXPECT_EQ(session->lastError(), OcpSession::ERR_UNAUTHORIZED);
    // A closed session answers 2, unlike the 1 for an unchanged password.
    EXPECT_EQ(session->changePassword(QStringLiteral("again")), 2);
}

TEST_F(AluOcpSessionTest, KeepAliveHoldsTheSessionAndSilenceDropsIt)
{
    // Ten keep-alives 40 ms apart take about 400 ms, more than the 300 ms of allowed silence. The
    // connection lasts that long because the server's answers count as activity.
    session->setKeepAliveInterval(40);
    session->setMaxIdleTime(300);
    ASSERT_TRUE(openAndWait());
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return peer.requestsOf("KeepAliveRequest").size() >= 10; }));
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(session->state(), OcpSession::STATE_OPEN);

    // The server stops answering: the session notices, reconnects and resumes its session.
    peer.silent = true;
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return peer.connections() == 2; }));
    EXPECT_TRUE(sink.lines.join('\n').contains("Session inactivity detected..."));
    // The peer speaks again once the second connection is counted, and by then the first request
    // on it may already be lost.
    peer.silent = false;
    // A token request the silent server swallowed is bounded by the opening time.
    session->setOpeningTimeout(200);
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return peer.requestsOf("OCReAuthenticationRequest").size() == 1; }));
    ASSERT_TRUE(reaches(OcpSession::STATE_OPEN));
    // Sending the earlier session id is what makes this a resumption and not a new login.
    EXPECT_EQ(peer.requestsOf("OCReAuthenticationRequest").first().sessionId, peer.sessionId);
}

TEST_F(AluOcpSessionTest, AnInactivityLimitShorterThanTheKeepAliveHoldsAServerThatSendsNone)
{
    // A keep-alive each 1000 ms would come too late for a limit of 600 ms. Five of them on one
    // connection show that the session sends them early enough for the limit, while
    // keepAliveInterval() still reports the configured 1000.
    session->setKeepAliveInterval(1000);
    session->setMaxIdleTime(600);
    ASSERT_TRUE(openAndWait());
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return peer.requestsOf("KeepAliveRequest").size() >= 5; }));
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(session->state(), OcpSession::STATE_OPEN);
    EXPECT_FALSE(sink.lines.join('\n').contains("Session inactivity detected..."));
    EXPECT_EQ(session->keepAliveInterval(), 1000);
}

TEST_F(AluOcpSessionTest, LostConnectionIsRetriedWithBackOffUntilExhausted)
{
    ASSERT_TRUE(openAndWait());
    listener.states.clear();
    peer.dropConnection();
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return listener.states.size() >= 2; }));
    ASSERT_TRUE(reaches(OcpSession::STATE_OPEN));
    // A resumed session goes from OPENING straight to OPEN, without the AUTHENTICATED of a full
    // login.
    EXPECT_EQ(listener.states, (QList<int> {OcpSession::STATE_OPENING, OcpSession::STATE_OPEN}));
    EXPECT_EQ(session->lastError(), OcpSession::ERR_SESSION_EXPIRED);
    EXPECT_EQ(peer.requestsOf("OCReAuthenticationRequest").size(), 1);

    // Nobody answers any more: five retries (10 to 160 ms apart), and the sixth loss ends it.
    listener.states.clear();
    // Listening stops before the connection is dropped; the other way round, the first retry could
    // still get through.
    peer.stopListening();
    peer.dropConnection();
    // The waits double: 10, 20, 40, 80 and 160 ms, 310 ms together, well inside the ten seconds
    // allowed here.
    ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED, 10000));
    const QList<int> expected {OcpSession::STATE_OPENING, OcpSession::STATE_OPENING, OcpSession::STATE_OPENING,
        OcpSession::STATE_OPENING, OcpSession::STATE_OPENING, OcpSession::STATE_CLOSED};
    EXPECT_EQ(listener.states, expected);
    EXPECT_EQ(session->lastError(), OcpSession::ERR_SESSION_EXPIRED);
    EXPECT_TRUE(sink.lines.join('\n').contains("Reconnect attempts exausted..."));
}

TEST_F(AluOcpSessionTest, ServiceUnavailableAtReAuthenticationRetriesOnceMore)
{
    ASSERT_TRUE(openAndWait());
    int refusals = 1;
    peer.script = [&refusals](OcpPeer &server, const OcpPeer::Request &request) {
        // The counter is touched for re-authentications alone, since the type is compared first.
        // The first one finds 1 and is refused with 503; the second finds 0 and gets the peer's
        // usual answer.
        if (request.type != "OCReAuthenticationRequest" || refusals-- <= 0)
            return false;
        server.sendResponse(request.invokeId, 503, QString(), QString());
        return true;
    };
    peer.sendIndication("ForceReAuthenticationIndication", QString());
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return peer.requestsOf("OCReAuthenticationRequest").size() == 2; }));
    ASSERT_TRUE(reaches(OcpSession::STATE_OPEN));
    // One connection for the login, one after the server's indication and one after the 503.
    EXPECT_EQ(peer.connections(), 3);
    EXPECT_EQ(peer.requestsOf("response 200 ForceReAuthenticationConfirmation").size(), 1);
}

TEST_F(AluOcpSessionTest, MonitoredQueuesFollowTheirCalls)
{
    const QString queue = "390212300001";
    // The second entry has nothing but a reference. It must not keep the complete call c1 before
    // it from being reported.
    peer.monitoringCalls.insert(queue,
        "<oc:deltaId>7</oc:deltaId><oc:callsadded>" + callsInfo("c1", 0)
            + "<oc:callsinfo><oc:callReference>bad</oc:callReference></oc:callsinfo></oc:callsadded>");
    peer.monitoringCodes.insert("390212300002", 503);
    ASSERT_TRUE(openAndWait());
    // The server does not list "999" among the agent's queues, yet the request as a whole still
    // returns 0.
    EXPECT_EQ(session->monitorQueues({queue, "390212300002", "999"}, true), 0);
    ASSERT_TRUE(heardLine("added 390212300001 c1 +390611111 0"));
    EXPECT_TRUE(listener.heard.contains("queue 390212300001 1 was 0 result 0"));
    EXPECT_TRUE(listener.heard.contains("queue 390212300002 0 was 0 result 503"));
    EXPECT_TRUE(sink.lines.join('\n').contains("Queue '390212300002' monitoring failed: Queue busy"));
    EXPECT_EQ(session->monitorQueues({queue}, true), 0) << "already monitored: nothing sent";
    // One request covers the queues of the first call, and the repeated call adds none.
    EXPECT_EQ(peer.requestsOf("StartMonitoringRequest").size(), 1);

    // A delta that follows the held one applies as it is.
    listener.heard.clear();
    // The session holds delta 7 and this one names 7 as its predecessor, so no full list is
    // needed. c1 is known and counts as updated, c2 is new, and c0 is reported as removed although
    // it was never added.
    peer.sendIndication("QueueChangeNotificationIndication",
        "<oc:serviceNumber>" + queue
            + "</oc:serviceNumber><oc:changes><oc:deltaId>8</oc:deltaId><oc:previousDeltaId>7</oc:previousDeltaId>"
              "<oc:callsadded>"
            + callsInfo("c1", 1) + callsInfo("c2", 0)
            + "</oc:callsadded><oc:callsremoved><oc:callsremoved><oc:callReference>c0</oc:callReference>"
              "<oc:reason>2</oc:reason></oc:callsremoved></oc:callsremoved></oc:changes>",
        57);
    ASSERT_TRUE(heardLine("added 390212300001 c2 +390611111 0"));
    EXPECT_TRUE(listener.heard.contains("updated 390212300001 c1 1"));
    EXPECT_TRUE(listener.heard.contains("removed 390212300001 c0 2"));
    ASSERT_TRUE(OcpPeer::waitUntil(
        [this]() { return !peer.requestsOf("response 200 QueueChangeNotificationConfirmation").isEmpty(); }));
    // The confirmation has to repeat the invoke id of the indication it answers.
    EXPECT_EQ(peer.requestsOf("response 200 QueueChangeNotificationConfirmation").first().invokeId, 57);
    EXPECT_TRUE(peer.requestsOf("GetCallsForServiceNumberRequest").isEmpty());

    // A gap: the delta applies and the full list is fetched.
    peer.monitoringCalls.insert(
        queue, "<oc:deltaId>12</oc:deltaId><oc:callsadded>" + callsInfo("c3", 2, peer.user) + "</oc:callsadded>");
    // The session holds delta 8 but this one follows 10, so changes were lost in between. The
    // fetched list names c3 alone, which is why c1 is reported as removed, with reason 0.
    peer.sendIndication("QueueChangeNotificationIndication",
        "<oc:serviceNumber>" + queue
            + "</oc:serviceNumber><oc:changes><oc:deltaId>11</oc:deltaId><oc:previousDeltaId>10</oc:previousDeltaId>"
              "</oc:changes>",
        30);
    ASSERT_TRUE(heardLine("added 390212300001 c3 +390611111 2"));
    EXPECT_TRUE(listener.heard.contains("removed 390212300001 c1 0"));
    // The indication with id 57 moved the session's counter, so its next request is 58. The later
    // indication with id 30 does not pull it back.
    EXPECT_EQ(peer.requestsOf("GetCallsForServiceNumberRequest").first().invokeId, 58)
        << "the server's invoke id moves the counter on";
    QSet<ocp::OcpCall> calls;
    // The fetched list replaces what was held: c1 and c2 are gone and c3 is left.
    EXPECT_EQ(session->calls(queue, calls), 1);

    // Queue state changes: known, unknown, incomplete.
    peer.sendIndication("QueueStateChangeNotificationIndication",
        "<oc:serviceNumber>" + queue + "</oc:serviceNumber><oc:oldState>0</oc:oldState><oc:newState>1</oc:newState>");
    peer.sendIndication("QueueStateChangeNotificationIndication",
        "<oc:serviceNumber>123</oc:serviceNumber><oc:newState>1</oc:newState>");
    // This one has no new state and is answered with 400, the unknown queue 123 with 404, and the
    // complete one for a known queue with 200.
    peer.sendIndication("QueueStateChangeNotificationIndication", "<oc:serviceNumber>" + queue + "</oc:serviceNumber>");
    // The change to state 1 also empties the queue: its last call is reported as removed, with
    // reason 4.
    ASSERT_TRUE(heardLine("removed 390212300001 c3 4"));
    ASSERT_TRUE(OcpPeer::waitUntil([this]() {
        return peer.requestsOf("response 200 QueueStateChangeNotificationConfirmation").size() == 1
            && peer.requestsOf("response 404").size() == 1 && peer.requestsOf("response 400").size() == 1;
    }));
    EXPECT_EQ(session->queue(queue).state(), 1);

    // Monitoring off.
    listener.heard.clear();
    EXPECT_EQ(session->monitorQueue(queue, false), 0);
    ASSERT_TRUE(heardLine("queue 390212300001 0 was 1 result 0"));
    // Ending the monitoring also puts the queue's state back from 1 to 0.
    EXPECT_EQ(session->queue(queue).state(), 0);
}

TEST_F(AluOcpSessionTest, EndOfSessionFromEitherSide)
{
    ASSERT_TRUE(openAndWait());
    listener.states.clear();
    EXPECT_EQ(session->close(), 0);
    // close() returns before the server has answered, so the session is still CLOSING here and
    // CLOSED has to be waited for.
    EXPECT_EQ(session->state(), OcpSession::STATE_CLOSING);
    ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
    EXPECT_EQ(peer.requestsOf("EndSessionRequest").size(), 1);
    QSet<ocp::OcpQueue> queues;
    // The queue list does not outlive the session: the two queues of the login are gone.
    EXPECT_EQ(session->queues(queues), 0);

    ASSERT_TRUE(openAndWait());
    listener.states.clear();
    peer.sendIndication("EndSessionIndication", QString());
    ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
    // An end asked for by the server takes the same two steps as close() and leaves no error
    // behind.
    EXPECT_EQ(listener.states, (QList<int> {OcpSession::STATE_CLOSING, OcpSession::STATE_CLOSED}));
    EXPECT_EQ(session->lastError(), OcpSession::ERR_NONE);

    // A server that never answers the end of session does not hold the session in closing.
    session->setTransactionTimeout(100);
    peer.answerEndSession = false;
    ASSERT_TRUE(openAndWait());
    EXPECT_EQ(session->close(), 0);
    ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
}

TEST_F(AluOcpSessionTest, CallsOfQueuesThatAreNotTheAgentsAreIgnored)
{
    ASSERT_TRUE(openAndWait());
    // Starts with the closing tag of the service number, so a sender puts just the opening tag and
    // a number in front.
    const QString changes = "</oc:serviceNumber><oc:changes><oc:deltaId>1</oc:deltaId><oc:callsadded>"
        + callsInfo("c1", 0) + callsInfo("c2", 0) + "</oc:callsadded></oc:changes>";
    for (const char *stranger : {"390299900001", "390299900002"})
        peer.sendIndication("QueueChangeNotificationIndication",
            QStringLiteral("<oc:serviceNumber>") + QLatin1String(stranger) + changes);
    // Sent last, for a queue the agent does have. Once its c2 is heard, the two indications sent
    // before it have been dealt with and their absence can be checked.
    peer.sendIndication("QueueChangeNotificationIndication", "<oc:serviceNumber>390212300001" + changes);
    ASSERT_TRUE(heardLine("added 390212300001 c2 +390611111 0"));
    // These two are c1 and c2 of the agent's own queue; had the strangers counted, there would be
    // six.
    EXPECT_EQ(listener.heard.filter("added").size(), 2) << listener.heard.join('\n').toStdString();
    QSet<ocp::OcpCall> calls;
    EXPECT_EQ(session->calls("390299900001", calls), 0);
    // Two foreign queues, one line in the log: the message is not repeated for the second.
    EXPECT_EQ(sink.lines.filter("not one of the agent's queues").size(), 1);
}

TEST_F(AluOcpSessionTest, UnansweredOpeningAndRequestsAreBounded)
{
    struct Case
    {
        const char *name;
        QString silencedType;
    };
    const Case cases[] = {
        {"token request never answered", "ObtainTokenRequest"},
        {"login never answered", "OCAuthenticationRequest"},
        {"queue list never answered", "GetServiceNumbersRequest"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeSession(QStringLiteral("127.0.0.1"), peer.port(), false);
        session->setOpeningTimeout(300);
        session->setTransactionTimeout(200);
        const QString silenced = c.silencedType;
        // Claims the request without sending an answer, so the peer stays quiet on that one type.
        // The name is captured by value because the script stays with the peer after this round of
        // the loop.
        peer.script = [silenced](OcpPeer &, const OcpPeer::Request &request) { return request.type == silenced; };
        ASSERT_EQ(session->open(), 0);
        ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
    }
    // A host that never completes the connection (a black-holed address).
    makeSession(QStringLiteral("192.0.2.1"), 9, false);
    // Replaces the 3000 ms that makeSession() has set, so this connection attempt is given up
    // after 200 ms.
    session->setOpeningTimeout(200);
    ASSERT_EQ(session->open(), 0);
    ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
    EXPECT_EQ(session->lastError(), OcpSession::ERR_SESSION_EXPIRED);
}

TEST_F(AluOcpSessionTest, HostileDocumentsAreDroppedAndTheSessionGoesOn)
{
    ASSERT_TRUE(openAndWait());
    // An element nested 3000 levels deep, sent once inside a response and once inside an
    // indication.
    const QString deep = QString("<oc:x>").repeated(3000) + QString("</oc:x>").repeated(3000);
    QString manyCalls;
    for (int i = 0; i < 200; ++i)
        manyCalls += callsInfo(QStringLiteral("m%1").arg(i), 0);
    // In order: text that is not XML, a foreign root element, an invoke id that is no number, and
    // a deeply nested response to a request with an id the session has not used.
    const QString documents[] = {
        "not xml at all",
        "<other xmlns=\"urn:x\"/>",
        "<oc:OCDocument xmlns:oc=\"" + OcpPeer::Namespace
            + "\"><oc:header><oc:invokeId>x</oc:invokeId></oc:header></oc:OCDocument>",
        "<oc:OCDocument xmlns:oc=\"" + OcpPeer::Namespace
            + "\"><oc:header><oc:invokeId>999</oc:invokeId><oc:sessionId>S-1</oc:sessionId></"
              "oc:header><oc:body><oc:response>"
            + deep + "</oc:response></oc:body></oc:OCDocument>",
    };
    for (const QString &document : documents)
        peer.sendDocument(document);
    peer.sendIndication("UnknownThingIndication", deep);
    // A valid but large change comes last. All 200 calls have to be kept, which shows that the
    // documents before it did not harm the session.
    peer.sendIndication("QueueChangeNotificationIndication",
        "<oc:serviceNumber>390212300002</oc:serviceNumber><oc:changes><oc:deltaId>1</oc:deltaId><oc:callsadded>"
            + manyCalls + "</oc:callsadded></oc:changes>");
    // The unknown indication is answered with 501 and the large change with 200. Both answers come
    // after the bad documents, so those have been handled by then.
    ASSERT_TRUE(OcpPeer::waitUntil([this]() {
        return peer.requestsOf("response 501").size() == 1
            && peer.requestsOf("response 200 QueueChangeNotificationConfirmation").size() == 1;
    }));
    QSet<ocp::OcpCall> calls;
    EXPECT_EQ(session->calls("390212300002", calls), 200);
    EXPECT_EQ(session->state(), OcpSession::STATE_OPEN);
    EXPECT_TRUE(sink.lines.join('\n').contains("Dropped TLV packet due to bad content"));
}

TEST_F(AluOcpSessionTest, TlsLoginWithTheTestAuthorityAndRefusalWithAnother)
{
    TestCertificateAuthority authority;
    TestCertificateAuthority stranger("Someone Else CA");
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    // The relay offers TLS with the issued certificate in front of the peer's plain port, so the
    // peer itself needs no change.
    TlsRelay relay({issued.certificatePem, issued.keyPem}, peer.port());
    ASSERT_TRUE(relay.start());
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    for (const TestCertificateAuthority *trusted : {&authority, &stranger}) {
        SCOPED_TRACE(trusted == &authority ? "test authority" : "another authority");
        QSslConfiguration configuration = original;
        configuration.setCaCertificates(
            QSslCertificate::fromData(QByteArray::fromStdString(trusted->certificatePem()), QSsl::Pem));
        // The default configuration belongs to the whole process. It is set before the session is
        // made, and the original is put back after the loop so that later tests do not inherit the
        // test authority.
        QSslConfiguration::setDefaultConfiguration(configuration);
        sink.lines.clear();
        // The host has to be the name the certificate was issued for.
        makeSession(QStringLiteral("localhost"), quint16(relay.port()), true);
        ASSERT_EQ(session->open(), 0);
        if (trusted == &authority) {
            ASSERT_TRUE(reaches(OcpSession::STATE_OPEN));
            EXPECT_TRUE(sink.lines.filter("is not encrypted").isEmpty());
        } else {
            ASSERT_TRUE(reaches(OcpSession::STATE_CLOSED));
            // A certificate from an unknown authority ends with the same error as a server that
            // cannot be reached, not with one of its own.
            EXPECT_EQ(session->lastError(), OcpSession::ERR_SESSION_EXPIRED);
        }
    }
    QSslConfiguration::setDefaultConfiguration(original);
}

// With the operator's name servers the host is looked up on a thread of its
// own: found, the session opens at its address; a session deleted while the
// lookup waits for a silent name server returns at once, and the lookup's
// thread ends by itself soon after.
TEST_F(AluOcpSessionTest, HostLookupNeverHoldsTheSessionsThread)
{
    ASSERT_NE(SipCoordinator::Initialize(true, nullptr), nullptr);
    // Its destructor cleans up on each way out of the test, including a failed ASSERT. Lookups
    // still under way are waited for first, because the resolver and the coordinator are put away
    // after that.
    struct Stack
    {
        ~Stack()
        {
            OcpPeer::waitUntil([] { return ocp::AluOcpSession::hostLookupsUnderWay() == 0; }, 3000);
            DNSResolver::SetUseSystemResolver(1);
            SipCoordinator::DeleteInstance();
        }
    } stack;
    // Two seconds times five tries. The limits of 250 ms and 2000 ms further down are far below
    // that, so a lookup that ran its full time would miss them.
    setResolverRetries(2000, 5); // ten seconds for a silent server, as in use
    DNSResolver::SetUseSystemResolver(0);
    const QString host = QStringLiteral("callserver.lumadesk.test");

    LoopbackDnsServer answering;
    answering.addAnswer(LoopbackDnsServer::a(host.toStdString(), "127.0.0.1"));
    ASSERT_TRUE(answering.start());
    ASSERT_TRUE(useLoopbackNameServer(portOf(answering)));
    makeSession(host, peer.port(), false);
    session->setResolveHost(true);
    ASSERT_TRUE(openAndWait());
    // The name was really asked for, and just once, so the session did open at the address this
    // name server gave.
    EXPECT_EQ(answering.questions(host.toStdString(), LoopbackDnsServer::TypeA), 1);

    SilentNameServer silent;
    ASSERT_TRUE(useLoopbackNameServer(silent.port()));
    makeSession(host, peer.port(), false);
    session->setResolveHost(true);
    ASSERT_EQ(session->open(), 0);
    // The question has to have arrived before the session is deleted; otherwise there might be no
    // lookup under way to interrupt.
    ASSERT_TRUE(OcpPeer::waitUntil([&] { return silent.asked(); }));
    QElapsedTimer clock;
    clock.start();
    release();
    // Deleting the session must not wait for the lookup, which has most of its ten seconds still
    // ahead.
    EXPECT_LT(clock.elapsed(), 250);
    EXPECT_TRUE(OcpPeer::waitUntil([] { return ocp::AluOcpSession::hostLookupsUnderWay() == 0; }, 2000))
        << "the cancelled lookup ends by itself";
}

TEST(AluOcpSessionFactoryTest, RealConfigurationsGetTheCallServerSession)
{
    // Builds the session from a map of settings, without the fixture, and never opens it. The port
    // arrives as the text "1" and is read back as a number, and with no TLS setting in the map,
    // tls() is false.
    ocp::OcpSession session(QStringLiteral(":raw:"),
        {{"hostId", "0123456789012345678901234567890123456789"}, {"/ocp/@host", "127.0.0.1"}, {"/ocp/@port", "1"},
            {"/ocp/SessionConfig/KeepAliveInterval", "1500"}});
    ASSERT_TRUE(session.isValid());
    EXPECT_EQ(session.config().host(), "127.0.0.1");
    EXPECT_EQ(session.config().port(), 1);
    EXPECT_FALSE(session.config().tls());
}

} // namespace
