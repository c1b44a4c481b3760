#include "CallUri.h"

#include "HiddenCharacters.h"

#include <QRegularExpression>
#include <QUrl>

bool CallUri::dialableNumber(const QString &uri, QString *number, QString *scheme)
{
    const QUrl url(uri, QUrl::TolerantMode);
    number->clear();
    scheme->clear();
    if (!url.isValid())
        return false;
    if (url.scheme() != QLatin1String("tel") && url.scheme() != QLatin1String("callto")) {
        *scheme = url.scheme();
        return false;
    }
    static const QRegularExpression separators(QStringLiteral("[-.()]"));
    *number = url.path(QUrl::FullyDecoded);
    const int parameters = number->indexOf(QLatin1Char(';'));
    if (parameters >= 0)
        number->truncate(parameters);
    number->remove(separators);
    return true;
}

bool CallUri::holdsHiddenCharacters(const QString &uri)
{
    return HiddenCharacters::holdsAny(QUrl::fromPercentEncoding(uri.toUtf8()));
}
