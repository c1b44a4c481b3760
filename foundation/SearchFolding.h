#pragma once

#include <QString>

struct sqlite3;

// Search text without case or accents, so that "conceicao" finds "Conceição"
// and "grossmann" finds "Großmann".
//
// Address books and directory caches store their text folded: a change to the
// folding needs a schema step that folds the stored text again.
class SearchFolding
{
public:
    // Case folded as capitals write it (ß is ss), with the marks a canonical
    // decomposition splits off dropped.
    static QString fold(const QString &text);

    // A LIKE pattern (with ESCAPE '\') that finds the folded text anywhere, its
    // escape character and wildcards taken literally.
    static QString containsPattern(const QString &text);

    // Gives the connection the SQL function search_fold(text), the same folding.
    static bool install(sqlite3 *connection);
};
