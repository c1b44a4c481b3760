/*
 * Checks the ConfigurationManager over in-memory storage and fake install settings: how its
 * global, operator and user layers build up and fall away, what it writes and announces, how texts
 * become numbers and booleans, and when a login is forgotten. Setup brings defaults and global
 * rows, ReloadOperatorProperties the operator's values, and Start and Stop bound the time in which
 * user values exist. Results are read from three places: the property values, the recorded events
 * and the list of storage writes. Where a test needs a store outside a Communicator, it builds one
 * by hand and calls these steps itself.
 */
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"

#include "ConfigurationFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A new object is built for every TEST_F, so no row, event or property value carries over from one
// test to the next.
class ConfigurationManagerTest : public ::testing::Test
{
protected:
    // Usable only after fixture.Initialize(), which creates the Communicator that the manager is
    // fetched from. The same holds for value() and events() gives an empty list until then.
    ConfigurationManager *store() { return fixture.configuration(); }
    QString value(int id) { return fixture.value(id); }
    std::vector<ConfigurationManagerEvent> events() { return fixture.recorder.configurationEvents(); }

    // The returned map lives until the end of the full expression, so a call such as
    // ReloadOperatorProperties(*profile({...})) can read it, but nothing may keep a reference to
    // it afterwards.
    static std::unique_ptr<ConfigurationManager::PropertyMap> profile(
        std::initializer_list<std::pair<int, const char16_t *>> values)
    {
        auto map = std::make_unique<ConfigurationManager::PropertyMap>(16, 0.75f);
        for (const auto &entry : values)
            map->put(CLInteger(entry.first), new CLString(entry.second));
        return map;
    }

    ConfigurationFixture fixture;
};

} // namespace

TEST_F(ConfigurationManagerTest, LayersBuildUpAcrossSetupOperatorReloadStartAndStop)
{
    MemoryConfigurationStorage &storage = fixture.storage;
    // The rows must be in place before Initialize, as setup reads the global table. The unknown
    // name at the end must not make that load fail.
    storage.settings[CM_SCOPE_GLOBAL] = {
        {"CM_PROP_CURRENT_FONTSIZE", "2"},
        {"CM_PROP_CURRENT_OPERATOR", "KS-PT"},
        {"CM_PROP_DNS_UI_CONFIGURABLE", "true"},
        {"CM_PROP_SIP_CONFIG_PORT", "5070"}, // an operator-scope id in the global table still loads
        {"CM_PROP_NOT_A_PROPERTY", "x"},
    };
    // The current operator in the global rows, KS-PT, decides which of these two sets is read, so
    // "other-operator" must not show up.
    storage.operatorSettings["KS-PT"] = {{"CM_PROP_SIP_CONFIG_REALM", "stored-realm"}};
    storage.operatorSettings["KS-UK"] = {{"CM_PROP_SIP_CONFIG_REALM", "other-operator"}};
    storage.settings[CM_SCOPE_USER] = {{"CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME", "40"}};

    ASSERT_TRUE(fixture.Initialize().isSuccess());
    EXPECT_EQ(value(CM_PROP_CONFIG_FILE), "${AppInstallDir}/operators.cfg");
    EXPECT_EQ(value(CM_PROP_CURRENT_FONTSIZE), "2");
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_PORT), "5070");
    // The operator's stored row is not read by setup. Until the reload below the default "*"
    // stands, though the current operator is already known.
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_REALM), "*");
    EXPECT_EQ(value(CM_PROP_NETWORK_PROXY_TYPE_UI), "-1");
    // No user value before the first sign-in.
    EXPECT_EQ(value(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "<none>");
    // These properties have no default and read as absent, which is different from holding an
    // empty text.
    for (int id : {CM_PROP_INSTALATION_UUID, CM_PROP_LOGIN_LAST_LOGIN, CM_PROP_DIAGNOSTICS_REPORT_EMAIL_RCPT_NAME,
             CM_PROP_DIAGNOSTICS_REPORT_EMAIL_SUBJECT, CM_PROP_DIAGNOSTICS_REPORT_EMAIL_BODY, CM_PROP_DNS_METHOD,
             CM_PROP_DNS_PRIMARY_ADDRESS, CM_PROP_DNS_SECONDARY_ADDRESS, CM_PROP_NETWORK_CURL_CAINFO,
             CM_PROP_NETWORK_PROXY_HOST, CM_PROP_NETWORK_PROXY_PORT, CM_PROP_NETWORK_PROXY_USERNAME,
             CM_PROP_NETWORK_PROXY_PASSWORD}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(value(id), "<none>");
    }

    // The operator's profile over the defaults and the global rows, its stored rows over the profile.
    ASSERT_TRUE(store()->ReloadOperatorProperties(*profile({
        {CM_PROP_SIP_CONFIG_REALM, u"profile-realm"},
        {CM_PROP_SIP_CONFIG_DOMAIN, u"sip.example"},
        {CM_PROP_DNS_UI_CONFIGURABLE, u"false"},
        {300, u"profile only"},
    })));
    // The realm passes through three layers: the default "*", then "profile-realm", then the row
    // "stored-realm". The domain has no row, so the profile's text stays, and the profile's
    // "false" replaces the "true" of the global row.
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_REALM), "stored-realm");
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_DOMAIN), "sip.example");
    EXPECT_EQ(value(CM_PROP_DNS_UI_CONFIGURABLE), "false");
    // The operator layer is rebuilt: the global row of an operator-scope id is gone.
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_PORT), "5060");
    // An id that the store does not take over from a profile is left out without making the reload
    // fail.
    EXPECT_EQ(value(300), "<none>");

    ASSERT_TRUE(store()->Start().isSuccess());
    // Start puts the user's rows over the user defaults: the output volume has a row with 40, the
    // input volume has none and gets 75.
    EXPECT_EQ(value(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "40");
    EXPECT_EQ(value(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME), "75");
    EXPECT_EQ(value(CM_PROP_USER_CLIP_ID), "PC");

    ASSERT_TRUE(store()->Stop().isSuccess());
    // Walks the whole scope instead of a chosen few, so a user property added later is covered as
    // well.
    for (int id : PropertyIdsOfScope(CM_SCOPE_USER)) {
        SCOPED_TRACE(id);
        EXPECT_EQ(value(id), "<none>");
    }
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_REALM), "stored-realm");
    EXPECT_EQ(value(CM_PROP_CURRENT_FONTSIZE), "2");
    // None of the layers announces itself.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(storage.writes.isEmpty());
}

TEST_F(ConfigurationManagerTest, AnUnreadableGlobalTableFailsTheSetup)
{
    fixture.storage.failLoad[CM_SCOPE_GLOBAL] = true;
    EXPECT_EQ(fixture.Initialize(), CLStatusCode(SC_UNKNOWN));
}

TEST(ConfigurationManagerSetupTest, AFailedGlobalLoadStillGivesDefaultsAndTheInstallerLanguage)
{
    MemoryConfigurationStorage storage;
    FakeInstallSettings install;
    storage.failLoad[CM_SCOPE_GLOBAL] = true;
    storage.failLoad[CM_SCOPE_OPERATOR] = true;
    storage.failLoad[CM_SCOPE_USER] = true;
    install.values["InstallLocale"] = "1034";
    // Built with a null owner and no Communicator. The test can therefore go on with the same
    // store after Setup has failed, and calls the later steps itself.
    ConfigurationManager store(nullptr, &storage, &install);
    EXPECT_EQ(store.Setup(), CLStatusCode(SC_UNKNOWN));
    CLStatusCode status;
    EXPECT_EQ(store.GetQString(CM_PROP_CURRENT_LANGUAGE, &status), QStringLiteral("es_ES"));
    EXPECT_EQ(store.GetQString(CM_PROP_SIP_CONFIG_PORT, &status), QStringLiteral("5060"));

    // Names the operator whose rows the reload tries to read. That load fails and the call returns
    // false, yet the domain from the profile is in place afterwards.
    store.SetStringValue(CM_PROP_CURRENT_OPERATOR, CLString(u"KS-PT"), false);
    ConfigurationManager::PropertyMap profile(16, 0.75f);
    profile.put(CLInteger(CM_PROP_SIP_CONFIG_DOMAIN), new CLString(u"sip.example"));
    EXPECT_FALSE(store.ReloadOperatorProperties(profile));
    EXPECT_EQ(store.GetQString(CM_PROP_SIP_CONFIG_DOMAIN, &status), QStringLiteral("sip.example"));

    // Unlike the two loads before, a failed read of the user's rows is not reported: Start
    // succeeds and the user defaults apply.
    EXPECT_TRUE(store.Start().isSuccess());
    EXPECT_EQ(store.GetQString(CM_PROP_USER_CLIP_ID, &status), QStringLiteral("PC"));
}

TEST_F(ConfigurationManagerTest, SetsAnnounceOnlyChangesAndUnsetsAlwaysAnnounce)
{
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    MemoryConfigurationStorage &storage = fixture.storage;

    // An empty text counts as a value. The property had none before, so this is announced as a
    // change with no previous value, and the next call finds a previous value that is empty.
    store()->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(), false);
    store()->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(u"127.0.0.1"), true);
    store()->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(u"127.0.0.1"), true);
    store()->UnsetValue(CM_PROP_DNS_SECONDARY_ADDRESS, false);
    store()->SetIntValue(CM_PROP_FILTER_TAB_BLINK_COUNT, -1, false);
    store()->SetBoolValue(CM_PROP_NAB_DISCARD_FAVS, true, false);

    std::vector<ConfigurationManagerEvent> seen = events();
    ASSERT_EQ(seen.size(), 5u);
    // A null next text marks an unset, which carries no PropertyChange. The loop stops there for
    // such an entry, before it would read the previous and new texts.
    struct Expected
    {
        int kind;
        int id;
        bool had;
        const char *previous;
        const char *next;
    } expected[] = {
        {0, CM_PROP_DNS_PRIMARY_ADDRESS, false, "", ""},
        {0, CM_PROP_DNS_PRIMARY_ADDRESS, true, "", "127.0.0.1"},
        {1, CM_PROP_DNS_SECONDARY_ADDRESS, false, nullptr, nullptr},
        {0, CM_PROP_FILTER_TAB_BLINK_COUNT, true, "1", "-1"},
        {0, CM_PROP_NAB_DISCARD_FAVS, true, "false", "true"},
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].GetChangeType(), expected[i].kind);
        EXPECT_EQ(seen[i].GetPropertyId(), expected[i].id);
        std::unique_ptr<PropertyChange> change(seen[i].GetChange());
        if (!expected[i].next) {
            EXPECT_EQ(change, nullptr);
            continue;
        }
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->hadPreviousValue, expected[i].had);
        EXPECT_EQ(change->previousValue.toQString(), expected[i].previous);
        EXPECT_EQ(change->newValue.toQString(), expected[i].next);
    }
    // The unchanged text was still written when asked.
    EXPECT_EQ(storage.writes, QStringList({"set 0 CM_PROP_DNS_PRIMARY_ADDRESS", "set 0 CM_PROP_DNS_PRIMARY_ADDRESS"}));
    EXPECT_EQ(value(CM_PROP_FILTER_TAB_BLINK_COUNT), "-1");
    EXPECT_EQ(value(CM_PROP_NAB_DISCARD_FAVS), "true");
}

TEST_F(ConfigurationManagerTest, PersistedValuesGoToTheirScopeAndComeBack)
{
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    MemoryConfigurationStorage &storage = fixture.storage;

    // Operator scope before any operator: the map changes, nothing is written or announced.
    store()->SetStringValue(CM_PROP_SIP_CONFIG_DOMAIN, CLString(u"sip.example"), true);
    store()->UnsetValue(CM_PROP_SIP_CONFIG_REALM, true);
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_DOMAIN), "sip.example");
    EXPECT_EQ(value(CM_PROP_SIP_CONFIG_REALM), "<none>");
    EXPECT_TRUE(storage.writes.isEmpty());
    EXPECT_TRUE(events().empty());

    ASSERT_TRUE(store()->Start().isSuccess());
    // The operator's own id goes to the global table. From here on there is an operator to write
    // for, so the domain set next gets a row under KS-UK, which the same kind of call did not get
    // above.
    store()->SetStringValue(CM_PROP_CURRENT_OPERATOR, CLString(u"KS-UK"), true);
    store()->SetStringValue(CM_PROP_SIP_CONFIG_DOMAIN, CLString(u"sip.uk.example"), true);
    store()->SetIntValue(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME, 33, true);
    store()->SetBoolValue(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, true, true);
    // This id has no table to go to: the value is kept in the map and can be read, but asking for
    // persistence writes nothing.
    store()->SetStringValue(400, CLString(u"map only"), true);
    store()->UnsetValue(CM_PROP_SIP_CONFIG_SCHEME, true);
    // The number after "set" or "remove" is the scope: 0 global, 1 operator, followed by the
    // operator's id, and 2 user. Six calls leave five entries, as id 400 adds none.
    EXPECT_EQ(storage.writes,
        QStringList({
            "set 0 CM_PROP_CURRENT_OPERATOR",
            "set 1 KS-UK CM_PROP_SIP_CONFIG_DOMAIN",
            "set 2 CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME",
            "set 0 CM_PROP_LOGIN_LOGIN_AUTOMATCALLY",
            "remove 1 KS-UK CM_PROP_SIP_CONFIG_SCHEME",
        }));
    EXPECT_EQ(value(400), "map only");
    EXPECT_EQ(storage.settings[CM_SCOPE_USER]["CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME"], "33");

    // The next sign-in reads the user's row, the next run the global and operator rows.
    ASSERT_TRUE(store()->Stop().isSuccess());
    ASSERT_TRUE(store()->Start().isSuccess());
    EXPECT_EQ(value(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "33");

    // A second store over the same storage acts as the next run: it shares no values in memory
    // with the first, so whatever it finds was read from the rows.
    ConfigurationManager nextRun(nullptr, &storage, &fixture.install);
    ASSERT_TRUE(nextRun.Setup().isSuccess());
    bool automatic = false;
    EXPECT_EQ(nextRun.GetBoolValue(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, &automatic), 0);
    EXPECT_TRUE(automatic);
    // Even with an empty profile the reload is needed, since it is the step that reads the
    // operator's rows.
    ConfigurationManager::PropertyMap empty(16, 0.75f);
    ASSERT_TRUE(nextRun.ReloadOperatorProperties(empty));
    CLStatusCode status;
    EXPECT_EQ(nextRun.GetQString(CM_PROP_SIP_CONFIG_DOMAIN, &status), QStringLiteral("sip.uk.example"));
}

TEST_F(ConfigurationManagerTest, GettersConvertTextsByOneTable)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    const int id = CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS;
    // The results are 0 for converted and 2 for a text that does not fit the type. Only "true" and
    // "false" in any letter case are booleans, so "1" gives 2 there. A number may have a sign and
    // white space around it, but not inside, as "- 7" shows, and 99999999999 is beyond the range
    // of int.
    struct Case
    {
        const char16_t *text;
        int intResult; // of GetIntValue
        int intValue;
        int boolResult; // of GetBoolValue
        bool boolValue;
    } cases[] = {
        {u"TRUE", 2, 0, 0, true},
        {u"true", 2, 0, 0, true},
        {u"False", 2, 0, 0, false},
        {u"1", 0, 1, 2, false},
        {u"007", 0, 7, 2, false},
        {u" 7", 0, 7, 2, false},
        {u"7\n", 0, 7, 2, false},
        {u"\t-7 ", 0, -7, 2, false},
        {u"+7", 0, 7, 2, false},
        {u"-1", 0, -1, 2, false},
        {u"0", 0, 0, 2, false},
        {u"", 2, 0, 2, false},
        {u"yes", 2, 0, 2, false},
        {u"7a", 2, 0, 2, false},
        {u"- 7", 2, 0, 2, false},
        {u"99999999999", 2, 0, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        store()->SetStringValue(id, CLString(c.text), false);
        log.clear();

        // No case converts to 4242, so finding it afterwards proves that a failed conversion left
        // the output alone. GetInt gets the same number as its default, and accepts a null status.
        int number = 4242;
        EXPECT_EQ(store()->GetIntValue(id, &number), c.intResult);
        EXPECT_EQ(number, c.intResult == 0 ? c.intValue : 4242);
        CLStatusCode status;
        EXPECT_EQ(store()->GetInt(id, 4242, &status), c.intResult == 0 ? c.intValue : 4242);
        EXPECT_EQ(status, c.intResult == 0 ? CLStatusCode() : CLStatusCode(SC_INVALID_ARGUMENT));
        EXPECT_EQ(store()->GetInt(id, 4242, nullptr), c.intResult == 0 ? c.intValue : 4242);

        bool flag = true;
        // Starts the flag at the opposite of the expected value, so that a success has to write
        // it. For "TRUE" it starts false and must become true; for "yes" it starts true and must
        // stay so.
        const bool untouched = !c.boolValue;
        flag = untouched;
        EXPECT_EQ(store()->GetBoolValue(id, &flag), c.boolResult);
        EXPECT_EQ(flag, c.boolResult == 0 ? c.boolValue : untouched);
        EXPECT_EQ(store()->GetBool(id, untouched, &status), c.boolResult == 0 ? c.boolValue : untouched);
        EXPECT_EQ(status, c.boolResult == 0 ? CLStatusCode() : CLStatusCode(SC_INVALID_ARGUMENT));

        // Counts one error for each failed type: "TRUE" gives 1, as it is no number, and "yes"
        // gives 2. GetInt and GetBool are called on the same texts but add no line; they tell the
        // failure by their status.
        const int failures = int(c.intResult == 2) + int(c.boolResult == 2);
        EXPECT_EQ(log.count("ERROR", QStringLiteral("Can't convert value of property '%1'").arg(id)), failures);
        // An empty text is returned as it is, with success. The default is for a property without
        // a value.
        EXPECT_EQ(store()->GetQString(id, QStringLiteral("default"), &status), QString::fromUtf16(c.text));
        EXPECT_TRUE(status.isSuccess());
    }

    log.clear();
    // From here the property has no value, which is a third outcome: the result is 1 instead of 2,
    // and the status SC_NOT_FOUND instead of SC_INVALID_ARGUMENT.
    store()->UnsetValue(id, false);
    CLString text(u"untouched");
    int number = 5;
    bool flag = true;
    CLStatusCode status;
    EXPECT_EQ(store()->GetStringValue(id, text), 1);
    EXPECT_EQ(store()->GetIntValue(id, &number), 1);
    EXPECT_EQ(store()->GetBoolValue(id, &flag), 1);
    EXPECT_EQ(text, CLString(u"untouched"));
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(flag);
    EXPECT_EQ(store()->GetInt(id, 9, &status), 9);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    EXPECT_FALSE(store()->GetBool(id, false, &status));
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(store()->GetQString(id, QStringLiteral("default"), &status), QStringLiteral("default"));
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    // The three lines come from GetStringValue, GetIntValue and GetBoolValue. The getters that
    // take a default stay silent about an absent value.
    EXPECT_EQ(log.count("DEBUG", QStringLiteral("Property '%1' has no value").arg(id)), 3);
    EXPECT_TRUE(log.contains(
        QStringLiteral("DEBUG | ConfigurationManager | GetIntValue | Property '%1' has no value").arg(id)));
}

TEST(ConfigurationManagerLanguageTest, TheInstallerLocaleGivesTheLanguageOnlyWhenNoneIsStored)
{
    // Three locales give their own language. US English is matched but not taken, and German is
    // not matched; both end at en_GB, with different log lines. A text too long for the value and
    // an absent one leave the property without any language.
    struct Case
    {
        const char *name;
        const char *installLocale; // null: absent
        const char *storedLanguage; // null: no row
        const char *language;
        const char *logLine; // null: none expected
    } cases[] = {
        {"Portuguese", "2070", nullptr, "pt_PT", "DEBUG | ConfigurationManager | Setup language | Matched: 'pt_PT'"},
        {"Spanish", "1034", nullptr, "es_ES", nullptr},
        {"Italian", "1040", nullptr, "it_IT", nullptr},
        {"US English", "1033", nullptr, "en_GB",
            "DEBUG | ConfigurationManager | Setup language | Ignoring matched language 'en_US'"},
        {"German", "1031", nullptr, "en_GB",
            "WARNING | ConfigurationManager | Setup language | Could not match InstallLocale: '1031'"},
        {"too long for the value", "2070000", nullptr, "<none>", nullptr},
        {"absent", nullptr, nullptr, "<none>", nullptr},
        {"stored language wins", "2070", "en_GB", "en_GB", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        // Every case needs its own fixture, because the language is worked out once, during
        // Initialize. The log capture is made first so that it sees the lines of that setup.
        ConfigurationFixture fixture;
        if (c.installLocale)
            fixture.install.values["InstallLocale"] = c.installLocale;
        if (c.storedLanguage)
            fixture.storage.settings[CM_SCOPE_GLOBAL]["CM_PROP_CURRENT_LANGUAGE"] = c.storedLanguage;
        ASSERT_TRUE(fixture.Initialize().isSuccess());
        EXPECT_EQ(fixture.value(CM_PROP_CURRENT_LANGUAGE), c.language);
        // True when setup chose a language itself, which includes the fallback: for German, "1031"
        // is unknown, yet en_GB is stored and announced once. It is false for an absent locale and
        // for a stored language.
        const bool matched = !c.storedLanguage && QString(c.language) != "<none>";
        EXPECT_EQ(fixture.storage.settings[CM_SCOPE_GLOBAL].value("CM_PROP_CURRENT_LANGUAGE"),
            c.storedLanguage ? c.storedLanguage : (matched ? c.language : ""));
        EXPECT_EQ(fixture.recorder.configurationEvents().size(), matched ? 1u : 0u);
        // With a stored language the install settings are not even asked.
        if (c.storedLanguage) {
            EXPECT_EQ(fixture.install.reads, 0);
        }
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join("\n").toStdString();
        }
    }
}

TEST_F(ConfigurationManagerTest, StopForgetsTheLoginWhenAskedAndAlwaysTheUserValues)
{
    MemoryConfigurationStorage &storage = fixture.storage;
    storage.settings[CM_SCOPE_GLOBAL] = {
        {"CM_PROP_CURRENT_OPERATOR", "KS-PT"},
        {"CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN", "yes"},
    };
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    ASSERT_TRUE(store()->Start().isSuccess());
    ASSERT_EQ(store()->StoreLoginCredentials(CLString(u"alice"), CLString(u"secret")), 0);
    // Drops the entries made by storing the login, so that the list compared below holds only what
    // Stop writes.
    storage.writes.clear();

    // Not a boolean: nothing is forgotten.
    ASSERT_TRUE(store()->Stop().isSuccess());
    EXPECT_EQ(storage.rowsOf("KS-PT").size(), 1);
    // Neither storing a login nor losing the user values at Stop is announced as a property
    // change.
    EXPECT_TRUE(events().empty());

    // Not persisted, so it adds no entry to the writes checked below, while Stop still follows the
    // value in memory.
    store()->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, true, false);
    ASSERT_TRUE(store()->Start().isSuccess());
    store()->SetStringValue(CM_PROP_LOGIN_LAST_QUEUE_USER, CLString(u"queue-user"), false);
    // Taken after the two sets above, which announce themselves, so the difference counts only the
    // events of Stop.
    const size_t before = events().size();
    ASSERT_TRUE(store()->Stop().isSuccess());

    EXPECT_TRUE(storage.rowsOf("KS-PT").isEmpty());
    EXPECT_EQ(storage.writes,
        QStringList({
            "remove 0 CM_PROP_LOGIN_LOGIN_AUTOMATCALLY",
            "remove 0 CM_PROP_LOGIN_WINDOWS_STARTUP",
            "remove 2 CM_PROP_LOGIN_LAST_QUEUE_USER",
            "remove 2 CM_PROP_LOGIN_STORE_QUEUE_PASSWORD",
            "remove 2 CM_PROP_LOGIN_LAST_QUEUE_PASSWORD",
        }));
    std::vector<ConfigurationManagerEvent> seen = events();
    ASSERT_EQ(seen.size(), before + 5);
    // The property ids in the order of their announcement, which is not ascending: 10 comes before
    // 9.
    const int order[] = {7, 8, 10, 9, 11};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[before + i].GetChangeType(), 1);
        EXPECT_EQ(seen[before + i].GetPropertyId(), order[i]);
    }
    EXPECT_EQ(value(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY), "<none>");
    EXPECT_EQ(value(CM_PROP_QUEUES_FILTERS_SHOW_MUHGS), "<none>");
}

TEST_F(ConfigurationManagerTest, PasswordsThatThePropertiesKeepStayOutOfTheLog)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    ASSERT_TRUE(store()->Start().isSuccess());
    // The text is neither a number nor a boolean, so both getters report a failed conversion. That
    // message must name the property without showing the text.
    for (int id : {CM_PROP_NETWORK_PROXY_PASSWORD, CM_PROP_LOGIN_LAST_QUEUE_PASSWORD}) {
        store()->SetStringValue(id, CLString(u"pa55-w0rd"), true);
        int number = 0;
        bool flag = false;
        store()->GetIntValue(id, &number);
        store()->GetBoolValue(id, &flag);
        store()->UnsetValue(id, true);
    }
    // Without this check an empty capture would let the next one pass without proving anything.
    EXPECT_FALSE(log.lines().isEmpty());
    EXPECT_FALSE(log.mentions("pa55-w0rd"));
}

// At the program's end the choice is applied as a sign-out applies it, but the
// user's rows only while a user is signed in: after a sign-out their database is closed.
TEST_F(ConfigurationManagerTest, TheProgramsEndForgetsTheLoginWhenAskedAndTheUserRowsOnlyWhileSignedIn)
{
    struct Case
    {
        const char *name;
        bool chosen;
        bool signedOut;
        QStringList writes;
    };
    const QStringList global = {"remove 0 CM_PROP_LOGIN_LOGIN_AUTOMATCALLY", "remove 0 CM_PROP_LOGIN_WINDOWS_STARTUP"};
    const QStringList user = {"remove 2 CM_PROP_LOGIN_LAST_QUEUE_USER", "remove 2 CM_PROP_LOGIN_STORE_QUEUE_PASSWORD",
        "remove 2 CM_PROP_LOGIN_LAST_QUEUE_PASSWORD"};
    // The cases run one after the other on the same store, so each round signs in and stores the
    // login anew, and has to end signed out with the choice taken back.
    const Case cases[] = {
        {"signed in", true, false, global + user},
        {"signed out", true, true, global},
        {"not chosen", false, false, {}},
    };
    fixture.storage.settings[CM_SCOPE_GLOBAL] = {{"CM_PROP_CURRENT_OPERATOR", "KS-PT"}};
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store()->Start().isSuccess());
        ASSERT_EQ(store()->StoreLoginCredentials(CLString(u"alice"), CLString(u"secret")), 0);
        store()->SetBoolValue(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, true, true);
        if (c.signedOut) {
            // The choice is still off at this point, so this sign-out forgets nothing and leaves
            // the login for the call under test.
            ASSERT_TRUE(store()->Stop().isSuccess());
        }
        // Made after the sign-out there: only the program's end applies it.
        store()->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, c.chosen, false);
        fixture.storage.writes.clear();
        const size_t before = events().size();

        store()->ApplyResetOnShutdown(ConfigurationManager::KeyringWaitMs);
        EXPECT_EQ(fixture.storage.writes, c.writes);
        // The login belongs to the operator and not to the signed-in user, so it is forgotten
        // after a sign-out as well.
        EXPECT_EQ(fixture.storage.rowsOf("KS-PT").isEmpty(), c.chosen);
        EXPECT_EQ(value(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY), c.chosen ? "<none>" : "true");
        // Each removed row comes with one event: five while signed in, two after the sign-out,
        // none when not chosen.
        EXPECT_EQ(events().size(), before + size_t(c.writes.size()));

        // Has to come before Stop, which would otherwise apply the choice itself, and before the
        // next round, whose own sign-out must find it off.
        store()->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, false, false);
        if (!c.signedOut) {
            ASSERT_TRUE(store()->Stop().isSuccess());
        }
    }
}
