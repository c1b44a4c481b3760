#pragma once

#include <QString>

// Characters that would break a line apart or change how it reads: controls,
// format and direction marks, line and paragraph separators, lone surrogates.
// Outside text holding them is escaped before it reaches a log, and refused
// where it would be dialled.
class HiddenCharacters
{
public:
    static bool isHidden(uint codePoint);
    static bool holdsAny(const QString &text);
};
