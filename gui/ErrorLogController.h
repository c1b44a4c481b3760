#pragma once

#include <QObject>
#include <QString>

class CLStatusCode;
class Communicator;
class ErrorLogModel;

// Owns the error-log model and turns statuses into the texts the user reads.
//
// Threads: GUI thread only.
class ErrorLogController : public QObject
{
    Q_OBJECT

public:
    explicit ErrorLogController(Communicator *communicator, QObject *parent = nullptr);
    ~ErrorLogController() override;

    ErrorLogModel *errorLogModel() const { return m_model; }

    // Empty for a success; otherwise the status's own text. credentialsProblem
    // (may be null) is set when the failure lies in the user's credentials.
    static QString statusMessage(const CLStatusCode &status, bool *credentialsProblem = nullptr);

private:
    ErrorLogModel *m_model;
};
