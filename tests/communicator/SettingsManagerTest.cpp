/*
 * Checks that SettingsManager stores and reads settings in its three scopes: 0 is global, 1 is per
 * operator and 2 belongs to the signed-in user. Values are written through the manager and read
 * back either through it or, with Stored, by SQL straight from the global database file, which
 * shows the stored text and the number of rows. Many checks fill the output variable beforehand,
 * because a failed read must leave it as it was.
 */
#include "SettingsManager.h"

#include "CLHashMap.h"
#include "StorageFixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

namespace {

std::string Text(const CLString &text)
{
    return text.toQString().toStdString();
}

class SettingsManagerTest : public StorageFixture
{
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        // Built only after the base fixture is ready, because it is given that fixture's
        // communicator; TearDown goes the other way round for the same reason.
        m_settings.reset(new SettingsManager(&communicator()));
    }
    void TearDown() override
    {
        m_settings.reset();
        StorageFixture::TearDown();
    }

    // What the global database holds, straight from the file.
    std::string Stored(const char *sql)
    {
        sqlite3 *db = nullptr;
        const QString path = appDataDir() + QStringLiteral("/global.db3");
        // Read-only, so a missing file is not created by looking at it. A failed open is not
        // reported here but shows as "<error>", since the statement then cannot be prepared.
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            out = "<none>";
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
                out = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        }
        // The column text belongs to the statement, so it has been copied before this. The
        // statement goes before the connection, which would otherwise refuse to close; finalizing
        // a null statement does nothing.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    SettingsManager &settings() { return *m_settings; }

private:
    std::unique_ptr<SettingsManager> m_settings;
};

} // namespace

// A read succeeds when the key is there, whatever its text. Only "true", in upper or lower case,
// reads as true, and text that is not wholly a number reads as 0: "12a" gives 0, not 12.
TEST_F(SettingsManagerTest, StoresBooleansAndIntegersAsText)
{
    settings().SetInt(0, CLString(u"count"), -5);
    EXPECT_EQ(Stored("SELECT value FROM Settings WHERE key = 'count';"), "-5");
    int number = 0;
    EXPECT_TRUE(settings().GetInt(0, CLString(u"count"), &number));
    EXPECT_EQ(number, -5);

    settings().SetBool(0, CLString(u"flag"), true);
    EXPECT_EQ(Stored("SELECT value FROM Settings WHERE key = 'flag';"), "true");

    struct Case
    {
        const char16_t *text;
        bool asBool;
        int asInt;
    } cases[] = {
        {u"true", true, 0},
        {u"TRUE", true, 0},
        {u"yes", false, 0},
        {u"12a", false, 0},
        {u"42", false, 42},
        {u"-7", false, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(CLString(c.text)));
        settings().SetValue(0, CLString(u"v"), CLString(c.text));
        // Both start with values that no case expects, so a getter that returned true without
        // writing its output would be noticed.
        bool flag = !c.asBool;
        int value = -1;
        EXPECT_TRUE(settings().GetBool(0, CLString(u"v"), &flag));
        EXPECT_EQ(flag, c.asBool);
        EXPECT_TRUE(settings().GetInt(0, CLString(u"v"), &value)) << "found, whatever the text";
        EXPECT_EQ(value, c.asInt);
    }

    bool untouched = true;
    int alsoUntouched = 9;
    EXPECT_FALSE(settings().GetBool(0, CLString(u"missing"), &untouched));
    EXPECT_FALSE(settings().GetInt(0, CLString(u"missing"), &alsoUntouched));
    EXPECT_TRUE(untouched);
    EXPECT_EQ(alsoUntouched, 9);
}

// The quote in the key shows that keys reach the database intact. Writing again under the same
// key, or the same key and operator, replaces the row.
TEST_F(SettingsManagerTest, KeepsOneRowPerKeyAndPerOperator)
{
    settings().SetValue(0, CLString(u"it's"), CLString(u"first"));
    settings().SetValue(0, CLString(u"it's"), CLString(u"second"));
    EXPECT_EQ(Stored("SELECT count(*) || ':' || value FROM Settings WHERE key = 'it''s';"), "1:second");

    settings().SetOperatorValue(1, CLString(u"CM_PROP_LOG_LEVEL"), CLString(u"KS-PT"), CLString(u"31"));
    settings().SetOperatorValue(1, CLString(u"CM_PROP_LOG_LEVEL"), CLString(u"KS-UK"), CLString(u"7"));
    settings().SetOperatorInt(1, CLString(u"CM_PROP_LOG_LEVEL"), CLString(u"KS-PT"), 15);
    // Three writes but two rows: the second write for KS-PT replaced 31 by 15.
    EXPECT_EQ(Stored("SELECT count(*) FROM OPERATOR_SETTINGS;"), "2");

    CLHashMap<CLString> values;
    values.put(CLString(u"before"), new CLString(u"kept"));
    ASSERT_TRUE(settings().LoadOperatorValues(1, values, CLString(u"KS-PT")));
    EXPECT_EQ(values.count(), 2) << "not emptied first";
    EXPECT_EQ(Text(*values.get(CLString(u"CM_PROP_LOG_LEVEL"))), "15");
    int level = 0;
    EXPECT_TRUE(settings().GetOperatorInt(1, CLString(u"CM_PROP_LOG_LEVEL"), CLString(u"KS-UK"), &level));
    EXPECT_EQ(level, 7);
    EXPECT_TRUE(settings().HasOperatorValue(1, CLString(u"CM_PROP_LOG_LEVEL"), CLString(u"KS-UK")));
    EXPECT_FALSE(settings().HasOperatorValue(1, CLString(u"CM_PROP_LOG_LEVEL"), CLString(u"DI-DI")));

    EXPECT_TRUE(settings().RemoveOperatorValue(1, CLString(u"CM_PROP_LOG_LEVEL"), CLString(u"KS-UK")));
    EXPECT_EQ(Stored("SELECT group_concat(OPERATOR_ID) FROM OPERATOR_SETTINGS;"), "KS-PT");
    // Removing a key that was never stored still succeeds; the return value does not tell whether
    // a row was there.
    EXPECT_TRUE(settings().RemoveValue(0, CLString(u"never stored")));
    EXPECT_TRUE(settings().RemoveValue(0, CLString(u"it's")));
    EXPECT_FALSE(settings().HasValue(0, CLString(u"it's")));
}

// Before sign-in and after the storage has stopped, reads in scope 2 fail and leave map and value
// alone.
TEST_F(SettingsManagerTest, UserScopeWorksOnlyWhileSignedIn)
{
    CLHashMap<CLString> values;
    values.put(CLString(u"x"), new CLString(u"y"));
    EXPECT_FALSE(settings().LoadValues(2, values));
    EXPECT_EQ(values.count(), 1);
    settings().SetValue(2, CLString(u"lost"), CLString(u"v")); // silently not stored

    ASSERT_TRUE(SignIn(CLString(u"erin")).isSuccess());
    settings().SetValue(2, CLString(u"CM_PROP_USER_CLIP_ID"), CLString(u"PC"));
    settings().SetBool(2, CLString(u"CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE"), false);
    ASSERT_TRUE(settings().LoadValues(2, values));
    // The entry put in beforehand plus the two stored after sign-in; the write made before sign-in
    // was not kept for later.
    EXPECT_EQ(values.count(), 3);
    EXPECT_EQ(values.get(CLString(u"lost")), nullptr);
    EXPECT_EQ(Text(*values.get(CLString(u"CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE"))), "false");
    EXPECT_FALSE(settings().HasValue(0, CLString(u"CM_PROP_USER_CLIP_ID"))) << "scopes are separate tables";
    ASSERT_TRUE(storage().Stop().isSuccess());

    CLString value(u"unchanged");
    EXPECT_FALSE(settings().GetValue(2, CLString(u"CM_PROP_USER_CLIP_ID"), value));
    EXPECT_EQ(Text(value), "unchanged");
}

TEST_F(SettingsManagerTest, NullValueIsThereButHasNoText)
{
    CLObjectHashMap row;
    // The row names only the key, so its value column is NULL. GetValue and HasValue then
    // disagree: the first returns false, the second true, and LoadValues gives no text for the
    // key.
    row.put(CLString(u"key"), new CLString(u"empty"));
    ASSERT_TRUE(storage().InsertOrReplace(StorageManager::TABLE_GLOBAL_SETTINGS, row));
    CLString value(u"unchanged");
    EXPECT_FALSE(settings().GetValue(0, CLString(u"empty"), value));
    EXPECT_EQ(Text(value), "unchanged");
    EXPECT_TRUE(settings().HasValue(0, CLString(u"empty")));
    CLHashMap<CLString> values;
    ASSERT_TRUE(settings().LoadValues(0, values));
    EXPECT_EQ(values.get(CLString(u"empty")), nullptr);

    settings().SetValue(0, CLString(u"empty"), CLString(u"now"));
    EXPECT_TRUE(settings().GetValue(0, CLString(u"empty"), value));
    EXPECT_EQ(Text(value), "now");
}

// Here RemoveValue returns false, unlike removing an absent key from a known scope. The last check
// makes sure that the write to scope 3 did not end up in the global one.
TEST_F(SettingsManagerTest, UnknownScopeReadsAndWritesNothing)
{
    settings().SetValue(3, CLString(u"k"), CLString(u"v"));
    CLString value;
    CLHashMap<CLString> values;
    EXPECT_FALSE(settings().GetValue(3, CLString(u"k"), value));
    EXPECT_FALSE(settings().HasValue(-1, CLString(u"k")));
    EXPECT_FALSE(settings().RemoveValue(3, CLString(u"k")));
    EXPECT_FALSE(settings().LoadValues(3, values));
    EXPECT_FALSE(settings().HasValue(0, CLString(u"k")));
}
