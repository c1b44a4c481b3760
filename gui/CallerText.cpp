/*
 * Filters or wraps remote text for display; both functions build a new string and keep no state
 * between calls.
 */
#include "CallerText.h"

namespace {

constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopDirectionalIsolate(0x2069);

bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool breaksLine(const QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

QString CallerText::oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (isDirectionControl(c.unicode()))
            continue;
        // A break becomes a space instead of vanishing, so "a", newline, "b" gives "a b" and not
        // "ab".
        line.append(breaksLine(c) ? QChar(' ') : c);
    }
    return line;
}

QString CallerText::isolated(const QString &text)
{
    return kFirstStrongIsolate + text + kPopDirectionalIsolate;
}
