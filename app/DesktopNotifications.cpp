/*
 * Talks to two desktop services over the D-Bus session bus. Both calls first make sure that a bus
 * is there and that the wanted service has an owner on it, then send one message without waiting
 * for a reply, so true means the request went out, not that it was carried out. The file reveal
 * also has a fallback, the desktop's URL handler.
 */
#include "DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace {

const char kNotificationsService[] = "org.freedesktop.Notifications";
const char kFileManagerService[] = "org.freedesktop.FileManager1";

// Only an existing session bus: asking for one without it would have libdbus
// try to launch a bus of its own.
bool sessionBusExists()
{
    // With XDG_RUNTIME_DIR at /run/user/1000, an existing /run/user/1000/bus counts as a bus.
    // Whether anything answers there is left to serviceRegistered().
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
            && QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")));
}

bool serviceRegistered(const QDBusConnection &bus, const char *service)
{
    // A service that could be started on demand but is not running counts as absent, and an error
    // reply reads as false.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QLatin1String(service)).value();
}

} // namespace

bool DesktopNotifications::notify(const QString &title, const QString &message, bool warning, int timeoutMs)
{
    if (!sessionBusExists())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!serviceRegistered(bus, kNotificationsService))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kNotificationsService),
        QStringLiteral("/org/freedesktop/Notifications"), QLatin1String(kNotificationsService),
        QStringLiteral("Notify"));
    QVariantMap hints;
    // The urgency hint must travel as a D-Bus byte, hence uchar: 2 is critical, 1 normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(warning ? 2 : 1)));
    // Order and types must match the Notify signature; the 0 asks for a new notice instead of
    // replacing one.
    call << QCoreApplication::applicationName() << uint(0)
         << QString::fromLatin1(warning ? "dialog-warning" : "dialog-information") << title << message << QStringList()
         << hints << timeoutMs;
    return bus.send(call);
}

bool DesktopNotifications::showInFileManager(const QString &path)
{
    const QFileInfo file(path);
    QDBusConnection bus = sessionBusExists() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    if (serviceRegistered(bus, kFileManagerService)) {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kFileManagerService),
            QStringLiteral("/org/freedesktop/FileManager1"), QLatin1String(kFileManagerService),
            QStringLiteral("ShowItems"));
        call << QStringList(QUrl::fromLocalFile(file.absoluteFilePath()).toString()) << QString();
        if (bus.send(call))
            return true;
    }
    // Opens the folder, not the file, which would start the file's own program: /tmp/a.csv opens
    // /tmp.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}
