/*
 * Every row of the table is judged twice with the same expected answer: by a substring test on the
 * two folded strings in C++, and by SQLite running LIKE over search_fold. The fixture gives each
 * test its own in-memory database and installs the SQL function there, which must happen before a
 * statement naming search_fold can be prepared.
 */
#include "SearchFolding.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// Whether a stored text is found by a typed one, in C++ (as the contact lists
// filter) and in SQL (the stored folded text against the search's pattern).
class SearchFoldingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        ASSERT_TRUE(SearchFolding::install(m_db));
    }
    void TearDown() override { sqlite3_close(m_db); }

    // -1 when the statement fails.
    int foundInSql(const QString &stored, const QString &typed)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT search_fold(?1) LIKE ?2 ESCAPE '\\'", -1, &statement, nullptr)
            != SQLITE_OK)
            return -1;
        // The stored text is folded inside SQL, but the typed text is turned into a finished
        // pattern here, so its wildcards must already be escaped with the backslash that the
        // ESCAPE clause names.
        const QString pattern = SearchFolding::containsPattern(typed);
        // The length is in bytes while QString counts UTF-16 units, so "Ana" passes 6.
        sqlite3_bind_text16(statement, 1, stored.utf16(), stored.size() * 2, SQLITE_TRANSIENT);
        sqlite3_bind_text16(statement, 2, pattern.utf16(), pattern.size() * 2, SQLITE_TRANSIENT);
        const int found = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return found;
    }

    sqlite3 *m_db = nullptr;
};

} // namespace

TEST_F(SearchFoldingTest, SharpSAccentsAndCaseFoldAsCapitalsWriteThem)
{
    const struct
    {
        QString stored;
        QString typed;
        bool found;
    } cases[] = {
        {"Gro\u00DFmann", "GROSSMANN", true},
        {"GROSSMANN", "Gro\u00DFmann", true},
        {"Stra\u00DFer", "STRASSER", true},
        {"Stra\u00DFer", "strasser", true},
        {"STRA\u1E9EER", "stra\u00DFer", true}, // the capital sharp s
        {"STRA\u1E9EER", "strasser", true},
        {"Gro\u00DFmann", "gross", true},
        {"Gro\u00DFmann", "gro\u00DF", true},
        {"Gro\u00DFmann", "grosm", false},
        {"Concei\u00E7\u00E3o", "conceicao", true},
        {"conceicao", "CONCEI\u00C7\u00C3O", true},
        {"Jose\u0301", "jos\u00E9", true}, // decomposed
        {"\u00C5ngstr\u00F6m", "angstrom", true},
        {"M\u00DCLLER", "muller", true},
        {"Ana", "ANA", true},
        {"Ana", "Anna", false},
        {"50% off", "50%", true},
        {"5000 off", "50%", false},
        {"a_b", "a_b", true},
        {"axb", "a_b", false},
        {"C:\\temp", "C:\\t", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.stored + QStringLiteral(" / ") + c.typed).toStdString());
        // The false rows guard the escaping: left as a wildcard, the % in "50%" would match "5000
        // off", and the _ in "a_b" would match "axb".
        EXPECT_EQ(SearchFolding::fold(c.stored).contains(SearchFolding::fold(c.typed)), c.found);
        // A failed statement gives -1, which equals neither 1 nor 0, so it cannot pass for "not
        // found".
        EXPECT_EQ(foundInSql(c.stored, c.typed), c.found ? 1 : 0);
    }
    EXPECT_EQ(SearchFolding::fold(QStringLiteral("Stra\u00DFe")), QStringLiteral("strasse"));
}
