#include "ProgramStart.h"

#include "LogTag.h"
#include "OrbilineApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

namespace {

const LogTag kTag(u"QB_GUI");
const char kSplashImage[] = ":/images/v2/Splash/splash.png";
const QSize kPlainSplashSize(420, 260);

// The splash image, or a plain card with the program's name when the image is
// not part of the resources.
QPixmap splashPixmap()
{
    // Asked first: a missing image would make the icon try every image plugin.
    const QList<QSize> sizes = QFile::exists(QString::fromLatin1(kSplashImage))
        ? QIcon(QString::fromLatin1(kSplashImage)).availableSizes(QIcon::Normal, QIcon::Off)
        : QList<QSize>();
    const QIcon icon(QString::fromLatin1(kSplashImage));
    if (!sizes.isEmpty())
        return icon.pixmap(sizes.first(), QIcon::Normal, QIcon::Off);
    QPixmap plain(kPlainSplashSize);
    plain.fill(QColor(0x1f, 0x2a, 0x44));
    QPainter painter(&plain);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(font.pointSize() * 2);
    painter.setFont(font);
    painter.drawText(plain.rect(), Qt::AlignCenter, QCoreApplication::applicationName());
    return plain;
}

// The installer's step done by the user: the splash steps aside meanwhile.
bool askFirstRun(QSplashScreen *splash, const ProgramStart::FirstRunStep &firstRun)
{
    if (!firstRun)
        return false;
    splash->hide();
    const bool chosen = firstRun();
    splash->show();
    return chosen;
}

} // namespace

ProgramStart::~ProgramStart()
{
    closeSplash();
}

void ProgramStart::closeSplash()
{
    delete m_splash;
}

int ProgramStart::splashDelayAfter(int elapsedMs)
{
    return elapsedMs >= QuickStartMs ? 0 : SplashMinimumMs - elapsedMs;
}

QString ProgramStart::startCore(
    OrbilineApplication &application, const InstallSettings &install, const FirstRunStep &firstRun)
{
    auto *splash = new QSplashScreen(splashPixmap());
    m_splash = splash;
    splash->setObjectName(QStringLiteral("startupSplash"));
    splash->setWindowFlags(splash->windowFlags() | Qt::WindowStaysOnTopHint);
    splash->showMessage(QCoreApplication::applicationVersion(), Qt::AlignBottom | Qt::AlignRight, Qt::white);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    QElapsedTimer elapsed;
    elapsed.start();

    const CLStatusCode status = application.start();
    QString failure;
    if (!status.isSuccess()) {
        // The user reads a sentence; the code that tells the cause goes to the log.
        kTag.error(u"ProgramStart::startCore", CLString(QStringLiteral("Start failed: %1").arg(status.message())));
        failure = QCoreApplication::translate("ProgramStart",
            "The program could not start. Start it again; if it fails again, send its log to your administrator.");
    } else if (!application.chooseInstallOperator(install) && !askFirstRun(splash, firstRun)) {
        // Its catalogues give the sentence this name stands for.
        failure = QCoreApplication::translate("ProgramStart", "Missing OpCo configuration");
    }
    if (!failure.isEmpty()) {
        closeSplash();
        return failure;
    }

    const int delay = splashDelayAfter(int(elapsed.elapsed()));
    if (delay == 0)
        splash->close();
    else
        QTimer::singleShot(delay, splash, &QSplashScreen::close);
    return QString();
}
