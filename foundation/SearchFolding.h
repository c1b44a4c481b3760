#pragma once

#include <QString>

struct sqlite3;

// Search text without case or accents, so that "conceicao" finds "Conceição".
class SearchFolding
{
public:
    // Case folded, with the marks a canonical decomposition splits off dropped.
    static QString fold(const QString &text);

    // Gives the connection the SQL function search_fold(text), the same folding.
    static bool install(sqlite3 *connection);
};
