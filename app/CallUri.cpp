#include "CallUri.h"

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
    const QString decoded = QUrl::fromPercentEncoding(uri.toUtf8());
    for (const uint codePoint : decoded.toUcs4()) {
        switch (QChar::category(codePoint)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}
