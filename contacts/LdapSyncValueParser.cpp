/*
 * Tracks the greatest update value met during a search and how often it occurred: an incoming
 * value is compared with the one held through the caller's string pointer, as numbers if both are
 * numbers, then as timestamps, then as plain text.
 */
#include "LdapSyncValueParser.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// An unsigned decimal number without leading zeros, for comparison by length first.
bool asNumber(const QString &text, QString &digits)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (QChar unit : text) {
        if (!unit.isDigit() || unit.unicode() > 0x7f)
            return false;
    }
    int first = 0;
    // Stops before the last digit, so "007" becomes "7" and "000" becomes "0", not an empty text.
    while (first < text.size() - 1 && text.at(first) == QLatin1Char('0'))
        ++first;
    digits = text.mid(first);
    return true;
}

// GeneralizedTime: "YYYYMMDDHH[MM[SS]][.fraction](Z|+hhmm|-hhmm)".
bool asInstant(const QString &text, qint64 &milliseconds)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})?(\\d{2})?(?:[.,](\\d{1,9}))?(Z|[+-]\\d{4})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Groups left out of the text read as 0. The fraction is padded and cut to milliseconds: "5"
    // gives 500, "123456" gives 123.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
        match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt());
    if (!date.isValid() || !time.isValid())
        return false;
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        offsetSeconds = zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offsetSeconds = -offsetSeconds;
    }
    milliseconds = QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toMSecsSinceEpoch();
    return true;
}

} // namespace

int LdapSyncValueParser::compare(const QString &a, const QString &b)
{
    QString digitsA;
    QString digitsB;
    if (asNumber(a, digitsA) && asNumber(b, digitsB)) {
        if (digitsA.size() != digitsB.size())
            return digitsA.size() < digitsB.size() ? -1 : 1;
        return digitsA.compare(digitsB);
    }
    qint64 instantA = 0;
    qint64 instantB = 0;
    // Equal instants go on to the text comparison, so timestamps give 0 just when they are spelled
    // alike.
    if (asInstant(a, instantA) && asInstant(b, instantB) && instantA != instantB)
        return instantA < instantB ? -1 : 1;
    return a.compare(b);
}

void LdapSyncValueParser::onAttributeValue(const QString &, const QByteArray &value)
{
    const QString text = QString::fromUtf8(value);
    // An empty held value gives way to whatever arrives. The values 5, 7, 7, 6 leave 7 with a
    // count of 2: the first 7 resets the count to 1, the second raises it.
    const int order = m_syncValue->isEmpty() ? 1 : compare(text, *m_syncValue);
    if (order > 0) {
        *m_syncValue = text;
        m_greatestCount = 1;
    } else if (order == 0) {
        ++m_greatestCount;
    }
}
