/*
 * Narrows the text step by step, from the front first and then from the back.
 */
#include "ExtractNumberFromUri.h"

#include <QString>

void ExtractNumberFromUri(CLString &uri)
{
    QString text = uri.toQString();
    const int open = text.indexOf(QLatin1Char('<'));
    if (open >= 0)
        text.remove(0, open + 1);
    if (text.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        text.remove(0, 4);
    // Matches only at the very end: in "<sip:123@host>;tag=5" the bracket goes with the cut at "@"
    // instead.
    if (text.endsWith(QLatin1Char('>')))
        text.chop(1);
    const int parameters = text.indexOf(QLatin1Char(';'));
    if (parameters >= 0)
        text.truncate(parameters);
    const int at = text.indexOf(QLatin1Char('@'));
    if (at >= 0)
        text.truncate(at);
    uri = CLString(text);
}
