#pragma once

#include "AbstractOcpSession.h"

#include <QObject>

namespace ocp {

// The offline backend: answers every operation at once, inside the call, with
// two canned queues and one canned call per monitored queue. Two passwords
// make it report the other paths: "fizzled" asks for a password change at
// open, "tavel" refuses the login. Same thread rules as OcpSession.
class MockOcpSession : public QObject, public AbstractOcpSession
{
    Q_OBJECT

public:
    // The canned queues' service numbers: A ends in 1, B in 0.
    static const QString QueueA;
    static const QString QueueB;
    // The canned call waiting in every monitored queue.
    static const QString CannedCallReference;
    static const QString CannedCallingParty;
    static const QString PasswordChangePassword;
    static const QString RefusedPassword;

    MockOcpSession();
    ~MockOcpSession() override;

    int setCredentials(const QString &user, const QString &password) override;
    int open() override;
    int close() override;
    int changePassword(const QString &newPassword) override;
    int monitorQueues(const QSet<QString> &serviceNumbers, bool monitor) override;

private:
    void loadCannedQueues();
};

} // namespace ocp
