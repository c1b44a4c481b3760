#pragma once

#include <QLocale>
#include <QString>

// The order of names in the contact lists: the collation of the window's
// language, which may differ from the system's locale.
class ContactCollator
{
public:
    // Until set, the default locale's.
    static void setLanguage(const QLocale &language);
    static QLocale language();

    // Safe from any thread: each thread compares with a collator of its own.
    static int compare(const QString &a, const QString &b);
};
