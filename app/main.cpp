#include "Communicator.h"
#include "CrashReportWriter.h"
#include "FirstRunWizard.h"
#include "IniInstallSettings.h"
#include "InstallSettings.h"
#include "IntroPage.h"
#include "LogTag.h"
#include "LoginWidget.h"
#include "LumadeskWindow.h"
#include "OrbilineApplication.h"
#include "ProgramEnd.h"
#include "ProgramStart.h"
#include "QtLogMessageHandler.h"
#include "QuitBudget.h"
#include "QuitSignalHandler.h"

#include <QCommandLineParser>
#include <QFile>
#include <QMessageBox>
#include <QSettings>

#include <string.h>

namespace {

const char kApplicationName[] = "Kestrane Lumadesk";
const char kApplicationVersion[] = "2.0.1";

const LogTag kTag(u"QB_GUI");

// How long past the quit's budget the process may take before it is ended.
constexpr int kQuitGraceMs = 250;

enum ExitCode {
    ExitStartFailed = 1,
    ExitOtherInstance = 2,
};

int writeCrashReport(int argc, char **argv)
{
    QCoreApplication report(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(kApplicationVersion));
    return CrashReportWriter::run(
        QFile::decodeName(argv[2]), QLatin1String(kApplicationName), QLatin1String(kApplicationVersion));
}

// The style-sheet folder given with "-stylesheets-dir <directory>"; other
// arguments (such as "Contacts=...") are left alone.
QString stylesheetsFolder()
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption option(QStringLiteral("stylesheets-dir"),
        QStringLiteral("Override stylesheets <directory>"), QStringLiteral("directory"));
    parser.addOption(option);
    parser.parse(QCoreApplication::arguments());
    return parser.value(option);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], SingleInstanceApp::CrashReportOption) == 0)
        return writeCrashReport(argc, argv);

    // The window draws without OpenGL. Left to itself the X11 platform loads the
    // GL driver at start (with a software renderer: a compiler library of its own)
    // and tears it down again at quit, which was most of the time quitting took.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Whatever a peer holds, a quit ends the process shortly after its budget.
    QuitBudget::EndProcessAfterOverrun(kQuitGraceMs);
    QuitBudget::SetLastStep(&OrbilineApplication::endAfterOverrun);
    QuitSignalHandler::installSignalHandlers();
    QtLogMessageHandler::install();
    qRegisterMetaType<Communicator::State>("Communicator::State");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    auto *application
        = new OrbilineApplication(argc, argv, QLatin1String(kApplicationName), QLatin1String(kApplicationVersion));
    if (application->isSecondary()) {
        delete application;
        return ExitOtherInstance;
    }
    ProgramEnd::armFromTheStart();
    auto *quitSignals = new QuitSignalHandler(application);
    QObject::connect(
        quitSignals, &QuitSignalHandler::quitRequested, application, &OrbilineApplication::exitApplication);

    const QString stylesheets = stylesheetsFolder();
    if (!stylesheets.isEmpty())
        application->setStylesheetsDir(stylesheets);

    ProgramStart programStart;
    // Without an installer's choice the user makes it, stored where the
    // installation's values are read.
    const auto firstRun = [application] {
        kTag.info(u"main", u"No operator chosen at installation: first-run wizard shown");
        FirstRunWizard wizard;
        wizard.exec();
        QSettings userInstall(IniInstallSettings::UserFile(), QSettings::IniFormat);
        const bool chosen = wizard.storeSelection(&userInstall);
        // The box that then ends the program speaks the language the wizard last showed.
        if (!chosen)
            application->previewLanguage(wizard.introPage()->activeLanguage());
        return chosen;
    };
    const QString failure = programStart.startCore(*application, *InstallSettings::Default(), firstRun);
    if (!failure.isEmpty()) {
        application->setStyleSheet(QString());
        QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), failure, QMessageBox::Ok);
        ProgramEnd::tearDownFailedStart(application, programStart);
        return ExitStartFailed;
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto *window = new LumadeskWindow();
    window->loginWidget()->loadValues();
    window->bringWindowToFront();
    kTag.info(u"main", u"Main window shown");

    const int result = application->exec();
    ProgramEnd::tearDown(application, window, programStart);
    return result;
}
