/*
 * Chooses and builds the backend of a session, then forwards the session's calls to it. The
 * constructor runs createBackend, which makes the mock or gathers the connection keys, turns them
 * into CallServerParameters and hands them to the current creator function. That function is one
 * pointer for the whole program, so a replacement must be set before the session is constructed. A
 * failed build leaves a null backend; the forwarding methods use the pointer unchecked, so callers
 * must ask isValid first.
 */
#include "OcpSession.h"

#include "AluOcpSession.h"
#include "CallServerParameters.h"
#include "MockOcpSession.h"
#include "OcpConfigFile.h"
#include "OcpLog.h"
#include "OcpLogScope.h"
#include "OcpLogTag.h"
#include "TestAccount.h"

namespace ocp {

namespace {

OcpSessionBackend *createCallServerSession(const CallServerParameters &parameters)
{
    auto *session = new AluOcpSession(parameters.hostId, parameters.host, parameters.port, parameters.tls);
    // Zero is a configured value and is passed on; only the -1 of readTimer skips a setter.
    if (parameters.keepAliveInterval >= 0)
        session->setKeepAliveInterval(parameters.keepAliveInterval);
    if (parameters.maxIdleTime >= 0)
        session->setMaxIdleTime(parameters.maxIdleTime);
    if (parameters.maxReconnectionTime >= 0)
        session->setMaxReconnectionTime(parameters.maxReconnectionTime);
    session->setMessagesCompression(parameters.messagesCompression);
    session->setResolveHost(parameters.resolveHost);
    return session;
}

// The static sits inside a function so that it is initialised on first use, even if
// setCallServerBackendCreator is called while other globals are still being constructed. It is
// returned by reference because that setter assigns through it.
CallServerBackendCreator &callServerCreator()
{
    static CallServerBackendCreator creator = &createCallServerSession;
    return creator;
}

// A decimal integer of 0 or more, else -1 (the session keeps its default).
int readTimer(const QMap<QString, QString> &params, const char *key)
{
    // A missing key yields an empty text, which fails to parse like any other non-number. So "30"
    // gives 30 and "0" gives 0, while "-5", "abc", a value too large for int and a missing key all
    // give -1.
    bool ok = false;
    const int value = params.value(QLatin1String(key)).toInt(&ok, 10);
    return ok && value >= 0 ? value : -1;
}

OcpSessionBackend *createBackend(const QString &type, const QMap<QString, QString> &params)
{
    OcpLogScope scope(sessionLogTag(), QStringLiteral("create"));
    // Tested before anything else, so the mock needs neither connection keys nor a configuration
    // file.
    if (TestAccount::IsTestAccountName(type)) {
        debug(sessionLogTag(), "Created mock session");
        return new MockOcpSession();
    }
    // The loader works on a copy, as the caller's map is const. For ":raw:" the && stops before
    // loadConfigFile, so no file is read and the keys reach the parameters unchanged.
    QMap<QString, QString> connection(params);
    if (type.compare(QLatin1String(":raw:"), Qt::CaseInsensitive) != 0 && !loadConfigFile(connection))
        return nullptr;
    const CallServerBackendCreator creator = callServerCreator();
    if (!creator) {
        error(sessionLogTag(), "No call-server session is available in this program");
        return nullptr;
    }
    return creator(readCallServerParameters(connection));
}

} // namespace

void setCallServerBackendCreator(CallServerBackendCreator creator)
{
    // Null brings back the built-in creator, so the stored pointer is never null. Sessions that
    // already exist keep the backend they were built with.
    callServerCreator() = creator ? creator : &createCallServerSession;
}

CallServerParameters readCallServerParameters(const QMap<QString, QString> &params)
{
    CallServerParameters parameters;
    parameters.hostId = params.value(QStringLiteral("hostId"), QStringLiteral("GUID"));
    // The comparison is exact: "TLS" switches encryption on, while "tls" or a missing key leaves
    // it off. The "true" of resolveHost below is matched in the same way.
    parameters.tls = params.value(QStringLiteral("/ocp/@encryption")) == QLatin1String("TLS");
    parameters.port = static_cast<quint16>(params.value(QStringLiteral("/ocp/@port"), QStringLiteral("1024")).toInt());
    parameters.host = params.value(QStringLiteral("/ocp/@host"));
    parameters.keepAliveInterval = readTimer(params, "/ocp/SessionConfig/KeepAliveInterval");
    parameters.maxIdleTime = readTimer(params, "/ocp/SessionConfig/MaxIdleTime");
    parameters.maxReconnectionTime = readTimer(params, "/ocp/SessionConfig/MaxReconnectionTime");
    parameters.messagesCompression = params.value(QStringLiteral("/ocp/MessagesCompression")).toInt();
    parameters.resolveHost = params.value(QStringLiteral("resolveHost")) == QLatin1String("true");
    return parameters;
}

OcpSession::OcpSession(const QString &type, const QMap<QString, QString> &params)
    : m_backend(createBackend(type, params))
{ }

OcpSession::~OcpSession()
{
    // The session owns its backend. Deleting null does nothing, so a session that is not valid can
    // be destroyed as well.
    delete m_backend;
}

bool OcpSession::isValid() const
{
    return m_backend != nullptr;
}

int OcpSession::setCredentials(const QString &user, const QString &password)
{
    return m_backend->setCredentials(user, password);
}

OcpSessionConfig OcpSession::config() const
{
    return m_backend->config();
}

int OcpSession::open()
{
    return m_backend->open();
}

int OcpSession::close()
{
    return m_backend->close();
}

int OcpSession::changePassword(const QString &newPassword)
{
    return m_backend->changePassword(newPassword);
}

OcpSession::State OcpSession::state() const
{
    return m_backend->state();
}

QString OcpSession::stateToString() const
{
    return m_backend->stateToString();
}

OcpSession::Error OcpSession::lastError() const
{
    return m_backend->lastError();
}

QString OcpSession::errorToString() const
{
    return m_backend->errorToString();
}

void OcpSession::setStateListener(StateListener *listener)
{
    m_backend->setStateListener(listener);
}

void OcpSession::setCallsListener(CallsListener *listener)
{
    m_backend->setCallsListener(listener);
}

void OcpSession::setQueuesListener(QueuesListener *listener)
{
    m_backend->setQueuesListener(listener);
}

int OcpSession::queues(QSet<OcpQueue> &out) const
{
    return m_backend->queues(out);
}

OcpQueue OcpSession::queue(const QString &serviceNumber) const
{
    return m_backend->queue(serviceNumber);
}

int OcpSession::monitorQueue(const QString &serviceNumber, bool monitor)
{
    return m_backend->monitorQueue(serviceNumber, monitor);
}

int OcpSession::monitorQueues(const QSet<QString> &serviceNumbers, bool monitor)
{
    return m_backend->monitorQueues(serviceNumbers, monitor);
}

int OcpSession::calls(const QString &serviceNumber, QSet<OcpCall> &out) const
{
    return m_backend->calls(serviceNumber, out);
}

OcpCall OcpSession::call(const QString &serviceNumber, const QString &callReference) const
{
    return m_backend->call(serviceNumber, callReference);
}

} // namespace ocp
