/*
 * Reduces text to a form without case or accents, so that stored text and search words can be
 * compared. fold() does the work, containsPattern() builds a LIKE pattern on it, and install()
 * offers it to SQL through foldFunction(). Both sides of a comparison must have gone through the
 * same folding.
 */
#include "SearchFolding.h"

#include <sqlite3.h>

namespace {

void foldFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its size: the fetch converts the value to UTF-16, and the byte
    // count then matches it. Three letters give 6 bytes, so 3 units.
    const auto *units = static_cast<const ushort *>(sqlite3_value_text16(arguments[0]));
    const int bytes = sqlite3_value_bytes16(arguments[0]);
    const QString folded = SearchFolding::fold(QString::fromUtf16(units, bytes / 2));
    sqlite3_result_text16(context, folded.utf16(), folded.size() * 2, SQLITE_TRANSIENT);
}

} // namespace

QString SearchFolding::fold(const QString &text)
{
    // Splits "ç" into "c" and a combining cedilla, which the loop below can then drop.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar unit : decomposed) {
        if (unit.category() != QChar::Mark_NonSpacing)
            out.append(unit);
    }
    out = out.toCaseFolded();
    // Simple case folding keeps ß (and ẞ, or turns it into ß); capitals write both SS.
    out.replace(QChar(0x00DF), QLatin1String("ss"));
    out.replace(QChar(0x1E9E), QLatin1String("ss"));
    return out;
}

QString SearchFolding::containsPattern(const QString &text)
{
    const QString folded = fold(text);
    QString escaped;
    escaped.reserve(folded.size() + 8);
    escaped.append(QLatin1Char('%'));
    // Escapes after folding, so the added backslashes are not folded themselves: "50%" becomes
    // "%50\%%".
    for (const QChar unit : folded) {
        if (unit == QLatin1Char('\\') || unit == QLatin1Char('%') || unit == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(unit);
    }
    escaped.append(QLatin1Char('%'));
    return escaped;
}

bool SearchFolding::install(sqlite3 *connection)
{
    return connection
        && sqlite3_create_function_v2(connection, "search_fold", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
               foldFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}
