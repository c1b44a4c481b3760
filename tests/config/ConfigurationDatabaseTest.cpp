/*
 * Runs the configuration store over a DatabaseFixture and an enciphered operators file, and checks
 * what outlives a sign-out, a change of operator and a second run. SetUp writes the file with two
 * operator profiles; a test then calls StartRun with it before anything else, since the store and
 * the operator service are fetched from the fixture after that. User values are set and read
 * between SignIn and SignOut, while stored logins follow the current operator.
 */
#include "ConfigurationProperties.h"
#include "Operator.h"

#include "DatabaseFixture.h"
#include "OperatorsDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace OperatorsDocument;

namespace {

int64_t s_now = 5000;

// Moves on by one at every call, so no two readings are equal and the order of the stored logins
// does not hang on the machine's clock.
int64_t testClock()
{
    return ++s_now;
}

class ConfigurationDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removes what the surrounding environment may hold, as the operators file below is
        // enciphered with builtInKey().
        unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
        unsetenv("LUMADESK_CREDENTIALS_KEY_MATERIAL");
        ASSERT_TRUE(fixture.valid());
        ASSERT_TRUE(files.isValid());
        operatorsFile = files.filePath("operators.cfg").toStdString();
        // Only the first profile carries this realm. The second is built without one, so after the
        // change to it the realm reads "*".
        const QByteArray realm = "<sipconfig><sipprops><realm>profile-realm</realm></sipprops></sipconfig>\n";
        ASSERT_TRUE(write(QString::fromStdString(operatorsFile),
            encipher(
                document(profile("Portugal", "KS-PT", "pt_PT", realm) + profile("United Kingdom", "KS-UK", "en_GB")),
                builtInKey())));
    }

    QTemporaryDir files;
    std::string operatorsFile;
    DatabaseFixture fixture;
};

} // namespace

TEST_F(ConfigurationDatabaseTest, PersistedValuesComeBackThroughTheirLayersInTheNextRun)
{
    ASSERT_TRUE(fixture.StartRun({"-config", operatorsFile, "-opCo", "KS-PT"}).isSuccess());
    ConfigurationManager *store = fixture.configuration();
    EXPECT_EQ(fixture.value(CM_PROP_SIP_CONFIG_REALM), "profile-realm");
    store->SetIntValue(CM_PROP_CURRENT_FONTSIZE, 2, true);
    store->SetStringValue(CM_PROP_SIP_CONFIG_REALM, CLString(u"stored-realm"), true);
    // A user value before sign-in is not written anywhere lasting.
    ASSERT_TRUE(fixture.SignIn(u"alice"));
    store->SetIntValue(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME, 33, true);
    store->SetStringValue(CM_PROP_LOGIN_LAST_QUEUE_USER, CLString(u"queue-alice"), true);
    ASSERT_TRUE(fixture.SignOut());
    // Signing out drops the value from the store but not the user's row: alice reads 33 again
    // after her next sign-in.
    EXPECT_EQ(fixture.value(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "<none>");

    // The next run: the stored operator is selected again, its row over its profile.
    ASSERT_TRUE(fixture.StartRun({"-config", operatorsFile}).isSuccess());
    EXPECT_EQ(fixture.operators()->GetCurrentOperator()->GetId()->toQString(), "KS-PT");
    EXPECT_EQ(fixture.value(CM_PROP_CURRENT_FONTSIZE), "2");
    EXPECT_EQ(fixture.value(CM_PROP_SIP_CONFIG_REALM), "stored-realm");
    EXPECT_EQ(fixture.value(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "<none>");

    ASSERT_TRUE(fixture.SignIn(u"bob"));
    // bob has no row of his own, so he gets the default of 75 and not alice's 33.
    EXPECT_EQ(fixture.value(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "75");
    ASSERT_TRUE(fixture.SignOut());
    ASSERT_TRUE(fixture.SignIn(u"alice"));
    EXPECT_EQ(fixture.value(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "33");
    EXPECT_EQ(fixture.value(CM_PROP_LOGIN_LAST_QUEUE_USER), "queue-alice");

    // Another operator: its own layer, without the first one's row.
    ASSERT_TRUE(fixture.operators()->SetCurrentOperator(OperatorManager::OPCO_KS_UK));
    EXPECT_EQ(fixture.value(CM_PROP_SIP_CONFIG_REALM), "*");
    // One first selection per run, then the change.
    EXPECT_EQ(fixture.recorder.operatorEventKinds(), std::vector<int>({0, 0, 1}));
    ASSERT_TRUE(fixture.SignOut());
}

TEST_F(ConfigurationDatabaseTest, CredentialsLiveInTheLoginHistoryOfEachOperator)
{
    ASSERT_TRUE(fixture.StartRun({"-config", operatorsFile, "-opCo", "KS-PT"}).isSuccess());
    ConfigurationManager *store = fixture.configuration();
    store->SetClock(&testClock);
    ASSERT_EQ(store->StoreLoginCredentials(CLString(u"alice"), CLString(u"pässwörd")), 0);
    ASSERT_EQ(store->StoreLoginCredentials(CLString(u"bob"), CLString()), 0);
    ASSERT_EQ(store->StoreLoginCredentials(CLString(u"alice"), CLString(u"newer")), 0);
    ASSERT_TRUE(fixture.operators()->SetCurrentOperator(OperatorManager::OPCO_KS_UK));
    ASSERT_EQ(store->StoreLoginCredentials(CLString(u"alice"), CLString(u"uk")), 0);

    // Gives the logins as "login:password" in the store's order. A limit of 0 sets no bound: with
    // alice and bob stored, read(0) lists both and read(1) only the first.
    auto read = [store](int limit) {
        CLList<StoredCredential> credentials;
        EXPECT_EQ(store->GetStoredLoginCredentials(credentials, limit), 0);
        QStringList texts;
        for (StoredCredential *credential : credentials)
            texts.append(credential->login.toQString() + ":" + credential->password.toQString());
        return texts;
    };
    EXPECT_EQ(read(0), QStringList({"alice:uk"}));
    ASSERT_TRUE(fixture.operators()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
    // Three stores leave two entries: the second one for alice replaced her password and put her
    // before bob.
    EXPECT_EQ(read(0), QStringList({"alice:newer", "bob:"}));
    EXPECT_EQ(read(1), QStringList({"alice:newer"}));
    EXPECT_EQ(store->ClearStoredPassword(CLString(u"alice")), 0);
    // The result 1 tells that there is no such login. Clearing a password keeps its entry, which
    // is why alice is still listed below.
    EXPECT_EQ(store->ClearStoredPassword(CLString(u"carol")), 1);
    EXPECT_EQ(read(0), QStringList({"alice:", "bob:"}));

    // Asked to forget at shutdown: the sign-out removes this operator's logins only.
    ASSERT_TRUE(fixture.SignIn(u"alice"));
    store->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, true, true);
    ASSERT_TRUE(fixture.SignOut());
    EXPECT_TRUE(read(0).isEmpty());
    ASSERT_TRUE(fixture.operators()->SetCurrentOperator(OperatorManager::OPCO_KS_UK));
    EXPECT_EQ(read(0), QStringList({"alice:uk"}));
}
