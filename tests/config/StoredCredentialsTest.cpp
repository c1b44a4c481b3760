/*
 * Exercises how ConfigurationManager stores, lists, clears and deletes login credentials, checking
 * both the return codes and the raw rows left in the fixture's storage. A test stores logins
 * through the fixture's helpers, switches the current operator to move between separate sets of
 * rows, then compares read() with the expected "login:password" texts. A fake clock shared by the
 * tests supplies the login dates, which decide the newest-first order. Later tests change the
 * installation key or attach a secret store, which moves the password out of the row or, when it
 * refuses, leaves it there enciphered.
 */
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "SecretStore.h"

#include "ConfigurationFixture.h"
#include "MemorySecretStore.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

// File-level state because the clock is handed over as a plain function pointer, which cannot
// carry a fixture object. SetUp() resets it, since it outlives each test.
int64_t s_now = 1000;

int64_t testClock()
{
    return s_now;
}

class StoredCredentialsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A value inherited from the shell that runs the tests must not take part in them.
        unsetenv("LUMADESK_CREDENTIALS_KEY_MATERIAL");
        s_now = 1000;
        // Seeded before Initialize(), so the manager starts with an operator selected. Without
        // one, storing returns 3 and the other tests could not begin.
        fixture.storage.settings[CM_SCOPE_GLOBAL]["CM_PROP_CURRENT_OPERATOR"] = "KS-PT";
        ASSERT_TRUE(fixture.Initialize().isSuccess());
        store()->SetClock(&testClock);
    }

    ConfigurationManager *store() { return fixture.configuration(); }

    int store(const char16_t *login, const char16_t *password)
    {
        // Each store gets its own second-to-none tick: the first one in a test is dated 1001, the
        // next 1002. With equal dates the newest-first order would be undefined and the list
        // comparisons could fail at random.
        ++s_now;
        return store()->StoreLoginCredentials(CLString(login), CLString(password));
    }

    // "login:password" of the stored credentials, in the order given.
    QStringList read(int limit)
    {
        CLList<StoredCredential> credentials;
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a list. After a failure the list is simply whatever was filled
        // in.
        EXPECT_EQ(store()->GetStoredLoginCredentials(credentials, limit), 0);
        QStringList texts;
        for (StoredCredential *credential : credentials)
            texts.append(credential->login.toQString() + ":" + credential->password.toQString());
        return texts;
    }

    // Later store, read and delete calls work on the rows of the operator selected here, so a test
    // must switch back before it checks the first operator again.
    void selectOperator(const char16_t *id) { store()->SetStringValue(CM_PROP_CURRENT_OPERATOR, CLString(id), false); }

    ConfigurationFixture fixture;
};

} // namespace

TEST_F(StoredCredentialsTest, EveryStoreDrawsAFreshSaltAndKeepsOneRowPerLogin)
{
    ASSERT_EQ(store(u"alice", u"same password"), 0);
    // value(0) gives an empty row when none exists, so a missing row fails the size check below
    // instead of reading out of range.
    const QByteArray first = fixture.storage.rowsOf("KS-PT").value(0).value("password").toByteArray();
    ASSERT_EQ(store(u"alice", u"same password"), 0);
    const QVector<MemoryConfigurationStorage::TableRow> rows = fixture.storage.rowsOf("KS-PT");
    ASSERT_EQ(rows.size(), 1);
    const QByteArray second = rows[0].value("password").toByteArray();
    // The second store replaced the row and its date: the clock went 1000, 1001, 1002, and 1002 is
    // expected here.
    EXPECT_EQ(rows[0].value("login_date").toLongLong(), s_now);

    // 16 salt characters, then whole cipher blocks; the plain text appears nowhere.
    for (const QByteArray &blob : {first, second}) {
        // "same password" has 13 characters and fits one 16-byte cipher block, which with the 16
        // salt characters makes 32 bytes.
        ASSERT_EQ(blob.size(), 16 + 16);
        for (char salt : blob.left(16))
            EXPECT_TRUE(QChar(salt).isLetterOrNumber() && salt < 0x7f) << int(salt);
        EXPECT_FALSE(blob.contains("same password"));
    }
    EXPECT_NE(first.left(16), second.left(16));
    // The login and password are the same both times, so only the new salt can make the enciphered
    // part differ.
    EXPECT_NE(first.mid(16), second.mid(16));
    EXPECT_EQ(read(0), QStringList({"alice:same password"}));
}

TEST_F(StoredCredentialsTest, EachOperatorSeesItsOwnNewestLoginsFirst)
{
    ASSERT_EQ(store(u"alice", u"a-pass"), 0);
    ASSERT_EQ(store(u"bob", u"b-pass"), 0);
    ASSERT_EQ(store(u"carol", u""), 0);
    selectOperator(u"KS-UK");
    ASSERT_EQ(store(u"alice", u"uk-pass"), 0);
    EXPECT_EQ(read(0), QStringList({"alice:uk-pass"}));

    selectOperator(u"KS-PT");
    // The dates are alice 1001, bob 1002 and carol 1003, so the list runs backwards through them.
    // The store for KS-UK at 1004 must not show up.
    EXPECT_EQ(read(0), QStringList({"carol:", "bob:b-pass", "alice:a-pass"}));
    EXPECT_EQ(read(1), QStringList({"carol:"}));
    // A limit of zero or below means no limit, while 1 and 2 cut the list after the newest logins.
    EXPECT_EQ(read(-1).size(), 3);
    // Storing again makes a login the newest; the other operator's row stays as it was.
    ASSERT_EQ(store(u"alice", u"a-pass-2"), 0);
    EXPECT_EQ(read(2), QStringList({"alice:a-pass-2", "carol:"}));
    EXPECT_EQ(fixture.storage.rowsOf("KS-UK").size(), 1);
    EXPECT_EQ(fixture.storage.rowsOf("KS-PT").size(), 3);
    // An empty password is a zero-length blob.
    for (const auto &row : fixture.storage.rowsOf("KS-PT")) {
        if (row.value("login") == "carol") {
            EXPECT_TRUE(row.value("password").toByteArray().isEmpty());
        }
    }
}

TEST_F(StoredCredentialsTest, PasswordsOutsideAsciiComeBackUnchanged)
{
    // The last two sit on either side of a cipher block's edge: 15 characters leave one byte of
    // the block free, 16 fill it exactly, so padding that is wrongly added or stripped shows up
    // here.
    const char16_t *passwords[] = {u"pässwörd", u"密码ｷｰ", u"exactly-15-char", u"exactly-16-chars"};
    for (const char16_t *password : passwords) {
        SCOPED_TRACE(QString::fromUtf16(password).toStdString());
        ASSERT_EQ(store(u"user", password), 0);
        // All passwords go to the same login, so each round overwrites the row of the one before.
        EXPECT_EQ(read(1), QStringList({QStringLiteral("user:") + QString::fromUtf16(password)}));
    }
}

TEST_F(StoredCredentialsTest, ForgettingLoginsAndPasswords)
{
    ASSERT_EQ(store(u"alice", u"a-pass"), 0);
    ASSERT_EQ(store(u"bob", u"b-pass"), 0);
    selectOperator(u"KS-UK");
    ASSERT_EQ(store(u"alice", u"uk-pass"), 0);
    selectOperator(u"KS-PT");

    const int64_t storedAt = fixture.storage.rowsOf("KS-PT")[0].value("login_date").toLongLong();
    EXPECT_EQ(store()->ClearStoredPassword(CLString(u"alice")), 0);
    // Clearing an unknown login is reported with 1, whereas deleting an unknown login below counts
    // as success.
    EXPECT_EQ(store()->ClearStoredPassword(CLString(u"nobody")), 1);
    // Clearing keeps the login and its date, so alice stays behind bob instead of moving to the
    // front.
    EXPECT_EQ(read(0), QStringList({"bob:b-pass", "alice:"}));
    EXPECT_EQ(fixture.storage.rowsOf("KS-PT")[0].value("login_date").toLongLong(), storedAt);

    EXPECT_EQ(store()->DeleteLoginCredentials(CLString(u"bob")), 0);
    EXPECT_EQ(store()->DeleteLoginCredentials(CLString(u"nobody")), 0);
    EXPECT_EQ(read(0), QStringList({"alice:"}));
    EXPECT_EQ(store()->DeleteAllLoginCredentials(), 0);
    EXPECT_TRUE(read(0).isEmpty());
    EXPECT_EQ(fixture.storage.rowsOf("KS-UK").size(), 1);
}

TEST_F(StoredCredentialsTest, NoOperatorGivesThreeAndAFailingTableFour)
{
    ASSERT_EQ(store(u"alice", u"a-pass"), 0);
    CLList<StoredCredential> credentials;
    // A marker entry: the failing reads below must leave the caller's list as it was, neither
    // emptied nor extended.
    credentials.add(new StoredCredential {CLString(u"kept"), CLString()});

    // Covers an operator that is unset and one that is set but empty; both give 3. The cast is
    // needed because the elements of a braced list in a range-for must share one type.
    for (const char16_t *id : {static_cast<const char16_t *>(nullptr), u""}) {
        if (id)
            selectOperator(id);
        else
            store()->UnsetValue(CM_PROP_CURRENT_OPERATOR, false);
        EXPECT_EQ(store()->StoreLoginCredentials(CLString(u"bob"), CLString(u"b")), 3);
        EXPECT_EQ(store()->GetStoredLoginCredentials(credentials, 0), 3);
        EXPECT_EQ(store()->DeleteLoginCredentials(CLString(u"alice")), 3);
        EXPECT_EQ(store()->DeleteAllLoginCredentials(), 3);
        EXPECT_EQ(store()->ClearStoredPassword(CLString(u"alice")), 3);
    }
    EXPECT_EQ(fixture.storage.rowsOf("KS-PT").size(), 1);

    selectOperator(u"KS-PT");
    fixture.storage.failTable = true;
    EXPECT_EQ(store()->StoreLoginCredentials(CLString(u"bob"), CLString(u"b")), 4);
    EXPECT_EQ(store()->GetStoredLoginCredentials(credentials, 0), 4);
    EXPECT_EQ(store()->DeleteLoginCredentials(CLString(u"alice")), 4);
    EXPECT_EQ(store()->DeleteAllLoginCredentials(), 4);
    // Without a readable row there is no login to clear.
    EXPECT_EQ(store()->ClearStoredPassword(CLString(u"alice")), 1);
    ASSERT_EQ(credentials.count(), 1);
    EXPECT_EQ(credentials.get(0)->login, CLString(u"kept"));
}

TEST_F(StoredCredentialsTest, PasswordsFollowTheInstallationKey)
{
    ASSERT_EQ(store(u"alice", u"a-pass"), 0);
    // Another installation key reads no usable password from the same row.
    fixture.install.values["CredentialsKeyMaterial"]
        = "084836065170661206718068110691107013071130721407311074316707521707615077180781607912080015";
    // The read itself still succeeds and lists the login; only the password is unusable. The
    // changed key takes effect without a new Initialize(), so it is not held from the first store.
    QStringList texts = read(0);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_NE(texts[0], "alice:a-pass");
    ASSERT_EQ(store(u"bob", u"b-pass"), 0);
    EXPECT_EQ(read(1), QStringList({"bob:b-pass"}));
}

// With a keyring the password lives there and the database holds none; a keyring that
// refuses leaves it enciphered in the database, as without one. Deleting or clearing
// the stored login forgets the keyring's copy too.
TEST_F(StoredCredentialsTest, PasswordsGoToTheKeyringWhenOneTakesThem)
{
    auto keyring = std::make_shared<MemorySecretStore>();
    store()->SetSecretStore(keyring);
    // Returns a marker text for a missing row, so that a lost row cannot pass for the empty blob
    // expected when the keyring holds the password.
    auto blobOf = [this](const QString &login) {
        for (const MemoryConfigurationStorage::TableRow &row : fixture.storage.rowsOf("KS-PT")) {
            if (row.value("login").toString() == login)
                return row.value("password").toByteArray();
        }
        return QByteArray("<no row>");
    };

    ASSERT_EQ(store(u"alice", u"in the keyring"), 0);
    // Secrets are filed under operator and login joined by a slash, which keeps the same login of
    // two operators apart.
    EXPECT_EQ(keyring->secrets[QStringLiteral("KS-PT/alice")], QStringLiteral("in the keyring"));
    EXPECT_TRUE(blobOf(QStringLiteral("alice")).isEmpty());

    keyring->available = false;
    ASSERT_EQ(store(u"bob", u"in the file"), 0);
    EXPECT_EQ(keyring->secrets.count(QStringLiteral("KS-PT/bob")), 0u);
    EXPECT_EQ(blobOf(QStringLiteral("bob")).size(), 32);
    // While the keyring is unavailable, alice is still listed with an empty password and the read
    // returns 0. Her password comes back once the keyring does.
    EXPECT_EQ(read(0), QStringList({"bob:in the file", "alice:"}));

    keyring->available = true;
    EXPECT_EQ(read(0), QStringList({"bob:in the file", "alice:in the keyring"}));
    ASSERT_EQ(store()->ClearStoredPassword(CLString(u"alice")), 0);
    EXPECT_EQ(keyring->secrets.count(QStringLiteral("KS-PT/alice")), 0u);
    ASSERT_EQ(store(u"alice", u"again"), 0);
    ASSERT_EQ(store()->DeleteLoginCredentials(CLString(u"alice")), 0);
    EXPECT_TRUE(keyring->secrets.empty());
    EXPECT_EQ(read(0), QStringList({"bob:in the file"}));
}

// The desktop's keyring is asked only over a session bus; one that cannot be reached
// leaves the password enciphered in the database.
TEST_F(StoredCredentialsTest, AnUnreachableKeyringLeavesThePasswordInTheDatabase)
{
    {
        // The block ends this override before the next one of the same variable begins.
        ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        EXPECT_EQ(SecretStore::System(), nullptr);
    }
    ScopedEnvironment deadBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumadesk-bus");
    std::shared_ptr<SecretStore> keyring = SecretStore::System();
    ASSERT_NE(keyring, nullptr);
    store()->SetSecretStore(keyring);
    ASSERT_EQ(store(u"alice", u"kept here"), 0);
    // 32 bytes are the salt and one cipher block, so the failed keyring call fell back to the row.
    EXPECT_EQ(fixture.storage.rowsOf("KS-PT").value(0).value("password").toByteArray().size(), 32);
    EXPECT_EQ(read(0), QStringList({"alice:kept here"}));
    // The keyring's copy cannot be reached either, yet deleting the login still succeeds.
    EXPECT_EQ(store()->DeleteLoginCredentials(CLString(u"alice")), 0);
}
