/*
 * Turns status codes into sentences for the user and packs the error log and log files into a zip
 * archive. Status texts come from a static table searched by code and category together, with
 * general sentences for what it does not list. The export gathers its files in a temporary folder,
 * zips that folder into the target, and reports a failure as an empty path plus a reason. The
 * controller also owns the error-log model, which the export writes out as CSV.
 */
#include "ErrorLogController.h"

#include "CLStatusCode.h"
#include "CSVWriter.h"
#include "Communicator.h"
#include "CommunicatorCLStatusCategory.h"
#include "ConnectivityManagerCategory.h"
#include "ErrorLogModel.h"
#include "LoginManagerCategory.h"
#include "OperatorManagerCategory.h"
#include "ZbrpCLStatusCategory.h"
#include "ZipHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtDebug>

namespace {

// One table row. The code alone is not unique, so a row matches only together with its category:
// -1 stands in the table for the communicator, connectivity and login categories, with a different
// text for each.
struct StatusText
{
    int code;
    // A function instead of a pointer, so that the table needs no category object while static
    // data is being set up; the getter runs at lookup.
    const CLStatusCategory *(*category)();
    // Passed on to statusMessage's caller: true where the user's credentials or account are at
    // fault.
    bool credentialsProblem;
    const char *text;
};

// This and the getters below give the table functions of one exact type, each returning the base
// class pointer.
const CLStatusCategory *defaultCategory()
{
    return defaultStatusCategory();
}
const CLStatusCategory *communicatorCategory()
{
    return fnk::CommunicatorCLStatusCategory::instance();
}
const CLStatusCategory *connectivityCategory()
{
    return fnk::manager_sc::ConnectivityManagerCategory::instance();
}
const CLStatusCategory *loginCategory()
{
    return fnk::manager_sc::LoginManagerCategory::instance();
}
const CLStatusCategory *operatorCategory()
{
    return fnk::manager_sc::OperatorManagerCategory::instance();
}
const CLStatusCategory *zbrpCategory()
{
    return Orbiline::ZbrpCLStatusCategory::instance();
}

// The texts are only marked for translation here; statusMessage translates them at lookup, so a
// change of language needs no new table. The context string must stay "ErrorLogController" in both
// places or the translation is not found. The first matching row wins, so a second row with the
// same code and category would never be reached.
const StatusText kStatusTexts[] = {
    {11, defaultCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "An update is required. Install it, then sign in again.")},
    {-13, communicatorCategory, false, QT_TRANSLATE_NOOP("ErrorLogController", "The directory server failed")},
    {-12, communicatorCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "The directory server's name could not be found")},
    {-11, communicatorCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "The server's domain could not be found")},
    {-10, communicatorCategory, false, QT_TRANSLATE_NOOP("ErrorLogController", "The name server failed")},
    {-9, communicatorCategory, false, QT_TRANSLATE_NOOP("ErrorLogController", "Invalid configuration")},
    {-8, communicatorCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "The service is unavailable for now. Try again in a few minutes.")},
    {-7, communicatorCategory, false,
        QT_TRANSLATE_NOOP(
            "ErrorLogController", "The sign-in service is unavailable for now. Try again in a few minutes.")},
    {-6, communicatorCategory, true,
        QT_TRANSLATE_NOOP("ErrorLogController", "This account is disabled. Ask your administrator to enable it.")},
    {-5, communicatorCategory, true,
        QT_TRANSLATE_NOOP("ErrorLogController", "Wrong credentials. Please verify your username and password.")},
    {-4, communicatorCategory, true,
        QT_TRANSLATE_NOOP(
            "ErrorLogController", "The sign-in was refused. Check your username and password and try again.")},
    {-3, communicatorCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "An internal error stopped the sign-in. Try again.")},
    {-2, communicatorCategory, false,
        QT_TRANSLATE_NOOP(
            "ErrorLogController", "The server cannot be reached. Check your network connection and try again.")},
    {-1, communicatorCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "The sign-in failed for an unknown reason. Try again later.")},
    {5, communicatorCategory, false, QT_TRANSLATE_NOOP("ErrorLogController", "Update is available")},
    // No adapter carries the default route: most often no network at all.
    {-1, connectivityCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController",
            "Could not find the network adapter of the default route. Please check the network connection.")},
    {-3, connectivityCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController",
            "The server's name could not be looked up. Check your network connection and try again.")},
    {-3, loginCategory, false, QT_TRANSLATE_NOOP("ErrorLogController", "LOGIN_ERR_SERVICE_UNAVAILABLE")},
    {-1, loginCategory, true, QT_TRANSLATE_NOOP("ErrorLogController", "LOGIN_ERR_INVALID_CREDENTIALS")},
    {-2, operatorCategory, false, QT_TRANSLATE_NOOP("ErrorLogController", "OPERATOR_ERR_INVALID_CONFIG")},
    {1, zbrpCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "The sign-in server's answer could not be read. Try again later.")},
    {100, zbrpCategory, true,
        QT_TRANSLATE_NOOP("ErrorLogController", "Wrong credentials. Please verify your username and password.")},
    {101, zbrpCategory, true,
        QT_TRANSLATE_NOOP("ErrorLogController", "Wrong credentials. Please verify your username and password.")},
    {103, zbrpCategory, true,
        QT_TRANSLATE_NOOP(
            "ErrorLogController", "Your password has expired. Change it with your operator and sign in again.")},
    {105, zbrpCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController",
            "This account cannot be used from a computer. Ask your administrator for an account that can.")},
    {106, zbrpCategory, true,
        QT_TRANSLATE_NOOP("ErrorLogController", "Wrong credentials. Please verify your username and password.")},
    {118, zbrpCategory, false,
        QT_TRANSLATE_NOOP("ErrorLogController", "The account is locked. Ask your administrator to unlock it.")},
};

} // namespace

// The model subscribes to the communicator's events as it is built, so communicator must not be
// null and must outlive this object.
ErrorLogController::ErrorLogController(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , m_communicator(communicator)
    , m_model(new ErrorLogModel(communicator))
{ }

ErrorLogController::~ErrorLogController()
{
    // The model was made without a QObject parent, so nothing else deletes it. Pointers handed out
    // by errorLogModel end here too.
    delete m_model;
}

ErrorLogModel *ErrorLogController::errorLogModel() const
{
    return m_model;
}

QString ErrorLogController::statusMessage(const CLStatusCode &status, bool *credentialsProblem)
{
    // Cleared first, so that the success and fallback paths below leave a defined value.
    if (credentialsProblem)
        *credentialsProblem = false;
    if (status == CLStatusCode())
        return QString();
    // Categories are compared by address. Code -3 of the login category, for example, passes over
    // the communicator and connectivity rows with -3 and stops at the login row.
    for (const StatusText &row : kStatusTexts) {
        if (row.code == status.code() && row.category() == status.category()) {
            if (credentialsProblem)
                *credentialsProblem = row.credentialsProblem;
            return QCoreApplication::translate("ErrorLogController", row.text);
        }
    }
    // Anything else reads as what happened; its code is for the log only.
    if (status.category() == zbrpCategory())
        return QCoreApplication::translate(
            "ErrorLogController", "The sign-in server refused the sign-in. Try again later.");
    // Reached by unlisted codes outside the sign-in server's category, such as 7 of the default
    // category; an unlisted 102 of that server takes the sentence above.
    return QCoreApplication::translate("ErrorLogController", "An unexpected error occurred. Try again.");
}

// Works in order: check the target, write the CSV, copy the logs beside it, zip the folder. Each
// failure that stops the export leaves through fail, so the caller can test the returned path
// alone.
QString ErrorLogController::exportDiagnosticsData(const QDir &target, QString *failure) const
{
    // Stores the reason if the caller wants one and returns the empty string that means failure,
    // so a failing step needs a single return.
    const auto fail = [failure](const QString &reason) {
        if (failure)
            *failure = reason;
        return QString();
    };
    if (!target.exists())
        return fail(tr("The folder %1 does not exist. Choose another folder and export again.")
                        .arg(QDir::toNativeSeparators(target.absolutePath())));
    // Shared by the two steps that can fail in the temporary folder: making it and writing the
    // CSV.
    const QString noRoom = tr("The error log could not be written to a temporary file. Check that the disk has room "
                              "and export again.");
    // Deletes itself and its files when the function returns, on failure as well as success; the
    // archive therefore goes to target, not in here.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        qWarning() << "Failed to make a temporary folder:" << folder.errorString();
        return fail(noRoom);
    }
    const QString csvPath = folder.path() + QDir::separator() + QStringLiteral("errorLog.csv");
    const CLStatusCode written = CSVWriter().write(csvPath, m_model);
    if (!written.isSuccess()) {
        qWarning() << "Failed to write" << csvPath;
        return fail(noRoom);
    }
    const QDir appData(m_communicator->GetAppDataDir().toQString());
    // Takes the log files directly in the data folder, not those in subfolders. A log that cannot
    // be copied does not stop the export.
    for (const QString &name : appData.entryList(QStringList(QStringLiteral("*.log")), QDir::Files))
        QFile::copy(appData.filePath(name), QDir(folder.path()).filePath(name));
    // Named by UTC seconds since 1970, so later exports do not replace earlier ones: an export at
    // second 1700000000 ends in "-1700000000.zip".
    const QString archive = target.filePath(QStringLiteral("lumadesk_diagnostics-")
        + QString::number(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()) + QStringLiteral(".zip"));
    QFileDevice::FileError error = QFileDevice::NoError;
    if (!zipFolder(folder.path(), archive, {QStringLiteral("*.log"), QStringLiteral("*.csv")}, false, &error)) {
        qWarning() << "Failed to write" << archive
                   << (error == QFileDevice::OpenError ? "(it could not be made)" : "(it could not be written whole)");
        // With an open error no archive was made, so there is nothing to remove and the advice is
        // to pick another folder. Other errors may leave a partial file, which is deleted below.
        if (error == QFileDevice::OpenError)
            return fail(tr("The archive could not be saved in that folder. Choose a folder you can write to and "
                           "export again."));
        // A broken archive must not pass for one.
        QFile::remove(archive);
        return fail(tr("The archive could not be written whole. Check that the disk has room and export again."));
    }
    return archive;
}
