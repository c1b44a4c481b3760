/*
 * Decides by Unicode category which characters are hidden, and checks a text code point by code
 * point.
 */
#include "HiddenCharacters.h"

#include <QVector>

#include <algorithm>

bool HiddenCharacters::isHidden(uint codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool HiddenCharacters::holdsAny(const QString &text)
{
    // toUcs4() joins surrogate pairs, so an emoji is judged as one character, not as two
    // surrogates.
    const QVector<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), isHidden);
}
