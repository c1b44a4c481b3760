/*
 * Imitates a call server: the password in the stored credentials decides how an open ends, and
 * canned queues and calls fill the cache. Outcomes travel through state changes, errors and cache
 * updates, while open and close return 0 when the request is taken and 2 in the wrong state.
 * Monitoring looks its queues up in the cache that opening fills, so a successful open has to come
 * first.
 */
#include "MockOcpSession.h"

#include "TestAccount.h"

#include <QDateTime>

namespace ocp {

namespace {

constexpr bool kNotify = true;
constexpr int kCannedPriority = 10;
constexpr int kCannedCallAgeSeconds = 5;

} // namespace

const QString MockOcpSession::QueueA = QStringLiteral("390612345671");
const QString MockOcpSession::QueueB = QStringLiteral("390612345670");
const QString MockOcpSession::CannedCallReference = QStringLiteral("123");
const QString MockOcpSession::CannedCallingParty = QStringLiteral("0612345678");
const QString MockOcpSession::PasswordChangePassword = QStringLiteral("fizzled");
const QString MockOcpSession::RefusedPassword = QString::fromUtf16(TestAccount::FailurePassword());

MockOcpSession::MockOcpSession() = default;
MockOcpSession::~MockOcpSession() = default;

int MockOcpSession::setCredentials(const QString &user, const QString &password)
{
    OcpSessionConfig candidate(QStringLiteral("hostname"), 1234, false);
    candidate.setUser(user);
    candidate.setPassword(password);
    return acceptCredentials(candidate);
}

void MockOcpSession::loadCannedQueues()
{
    updateQueues(QSet<OcpQueue> {OcpQueue(QueueA), OcpQueue(QueueB)});
}

int MockOcpSession::open()
{
    if (state() != OcpSession::STATE_CLOSED)
        return 2;
    // The opening state is announced first, so it is notified even though the outcome follows
    // within this same call. A refused login also returns 0 and shows up only through the error
    // set below.
    setState(OcpSession::STATE_OPENING, kNotify);
    const QString password = m_config.password();
    if (password == PasswordChangePassword) {
        setState(OcpSession::STATE_WAITING_PASSWORD_CHANGE, kNotify);
    } else if (password == RefusedPassword) {
        setError(OcpSession::ERR_UNAUTHORIZED, QString(), OcpSession::STATE_CLOSED, kNotify);
    } else {
        // The queues go in before the open state is announced, so that whoever reacts to it
        // already finds them cached.
        loadCannedQueues();
        setState(OcpSession::STATE_OPEN, kNotify);
    }
    return 0;
}

int MockOcpSession::close()
{
    if (state() != OcpSession::STATE_OPEN)
        return 2;
    setState(OcpSession::STATE_CLOSED, kNotify);
    return 0;
}

int MockOcpSession::changePassword(const QString &newPassword)
{
    const int result = acceptNewPassword(newPassword);
    // Only a change that open asked for completes the login here; in another state this method
    // just passes the result on.
    if (result == 0 && state() == OcpSession::STATE_WAITING_PASSWORD_CHANGE) {
        loadCannedQueues();
        setState(OcpSession::STATE_OPEN, kNotify);
    }
    return result;
}

int MockOcpSession::monitorQueues(const QSet<QString> &serviceNumbers, bool monitor)
{
    for (const QString &serviceNumber : serviceNumbers) {
        OcpQueue cached = queue(serviceNumber);
        // An unknown service number is passed over and does not make the request fail.
        if (cached.isNull())
            continue;
        OcpQueue changed(cached);
        changed.setMonitored(monitor);
        updateQueue(changed);
        if (!monitor)
            continue;
        OcpCall canned(CannedCallReference);
        canned.setCallingParty(CannedCallingParty);
        canned.setCalledParty(serviceNumber);
        canned.setPriority(kCannedPriority);
        canned.setStatus(0);
        // At clock second 1000 the call gets entry time 995, as if it had been waiting for five
        // seconds.
        canned.setQueueEntryTime(static_cast<int>(QDateTime::currentSecsSinceEpoch() - kCannedCallAgeSeconds));
        replaceCalls(serviceNumber, 0, QSet<OcpCall> {canned});
    }
    return 0;
}

} // namespace ocp
