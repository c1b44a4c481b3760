#pragma once

#include <QString>

// Notices and file reveals through the desktop's own services, for desktops
// where the tray cannot show a balloon.
class DesktopNotifications
{
public:
    // A notice through org.freedesktop.Notifications on the session bus;
    // false when no notification service answers.
    static bool notify(const QString &title, const QString &message, bool warning, int timeoutMs);

    // Opens the file manager with the file selected (org.freedesktop.FileManager1),
    // else opens the file's folder; false when neither could be asked for.
    static bool showInFileManager(const QString &path);
};
