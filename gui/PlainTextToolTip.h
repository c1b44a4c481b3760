#pragma once

#include <QString>
#include <QTextDocument>

// A tooltip text that shows text exactly as written. Qt renders a tooltip
// that looks like markup as rich text; names and numbers from the network
// ("<img src=...>") must stay literal, so such text is escaped into markup
// that shows it verbatim. Other text is returned unchanged.
inline QString plainTextToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
