/*
 * Decides by its form alone whether a text from a settings document is usable; nothing is looked
 * up or contacted. IsValid trims the text and hands it to the check of its kind. IsHost and
 * IsAddress do not trim, so a direct caller must.
 */
#include "RemoteSettingValue.h"

#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>

namespace RemoteSettingValue {

namespace {

bool isNumberWithin(const QString &value, qlonglong lowest, qlonglong highest)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    // Ten digits at most keep toLongLong from overflowing. A sign or an inner blank fails here,
    // while leading zeros pass: "0080" counts as 80.
    if (!digits.match(value).hasMatch())
        return false;
    const qlonglong number = value.toLongLong();
    return number >= lowest && number <= highest;
}

} // namespace

bool IsAddress(const QString &value)
{
    const QByteArray text = value.toLatin1();
    // toLatin1 replaces characters it cannot hold, so converting back and comparing rejects such a
    // text before inet_pton sees it.
    if (text.isEmpty() || text.size() > 45 || QString::fromLatin1(text) != value)
        return false;
    unsigned char address[16];
    return inet_pton(AF_INET, text.constData(), address) == 1 || inet_pton(AF_INET6, text.constData(), address) == 1;
}

bool IsHost(const QString &value)
{
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return IsAddress(value) || (value.size() <= 253 && name.match(value).hasMatch());
}

bool IsWebAddress(const QString &value)
{
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool IsValid(Kind kind, const QString &value)
{
    const QString trimmed = value.trimmed();
    switch (kind) {
    case Text:
        return true;
    case Number:
        return isNumberWithin(trimmed, 0, 0x7FFFFFFF);
    case Port:
        return isNumberWithin(trimmed, 1, 65535);
    case Flag:
        return trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    case Host:
        return IsHost(trimmed);
    case WebAddress:
        return IsWebAddress(trimmed);
    }
    // Reached only with a kind outside the enum.
    return false;
}

} // namespace RemoteSettingValue
