#pragma once

#include <QString>

// Reads the contact URI a later launch hands over ("Contacts=" argument).
class CallUri
{
public:
    // True for a valid "tel" or "callto" URI (case-sensitive schemes) with a
    // number, put in *number: the path decoded once, up to the first ';',
    // without "-", ".", "(" and ")", holding only digits, "*", "#", blanks and
    // a leading "+". Otherwise false, with the scheme of a valid URI in
    // *scheme (empty for an invalid one): "tel" or "callto" for a number that
    // holds anything else (such as "@" or "%").
    static bool dialableNumber(const QString &uri, QString *number, QString *scheme);

    // True when the URI, percent-decoded, holds characters that are never part
    // of a number or a name but change what is dialled or shown: controls
    // (such as a line break or NUL), format and direction marks (such as
    // U+202E), and line or paragraph separators. Such a URI is refused.
    static bool holdsHiddenCharacters(const QString &uri);
};
