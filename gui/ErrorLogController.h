#pragma once

#include <QObject>
#include <QString>

class CLStatusCode;
class Communicator;
class ErrorLogModel;
class QDir;

// Owns the error-log model, turns statuses into the texts the user reads and
// writes the diagnostics archive.
//
// Threads: GUI thread only; statusMessage reads static data and may be called anywhere.
class ErrorLogController : public QObject
{
    Q_OBJECT

public:
    explicit ErrorLogController(Communicator *communicator, QObject *parent = nullptr);
    ~ErrorLogController() override;

    ErrorLogModel *errorLogModel() const;

    // Empty for the default category's success; the table's text for the
    // statuses it knows, else a general text without the status's code (which
    // the caller logs where it shows the text). credentialsProblem
    // (may be null) is set when the failure lies in the user's credentials.
    static QString statusMessage(const CLStatusCode &status, bool *credentialsProblem = nullptr);

    // Zips the error log as "errorLog.csv" and the program's log files into
    // target; the archive's path, or empty on any failure. failure (may be null)
    // is then set to a sentence for the user saying why and what to do; the
    // system's details go to the log.
    QString exportDiagnosticsData(const QDir &target, QString *failure = nullptr) const;

private:
    Communicator *m_communicator;
    ErrorLogModel *m_model;
};
