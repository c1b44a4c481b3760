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
    // Decoded here once and never again: what is checked is what is dialled. A "%"
    // left after it would be decoded by the SIP layer, an "@" would name a host.
    static const QRegularExpression dialable(QStringLiteral("^\\+?[0-9*# ]*[0-9*#][0-9*# ]*$"));
    QString path = url.path(QUrl::FullyDecoded);
    const int parameters = path.indexOf(QLatin1Char(';'));
    if (parameters >= 0)
        path.truncate(parameters);
    path.remove(separators);
    if (!dialable.match(path).hasMatch()) {
        *scheme = url.scheme();
        return false;
    }
    *number = path;
    return true;
}

bool CallUri::holdsHiddenCharacters(const QString &uri)
{
    return HiddenCharacters::holdsAny(QUrl::fromPercentEncoding(uri.toUtf8()));
}
