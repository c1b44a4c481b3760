/*
 * Checks the property table behind ConfigurationProperties.h from outside, by walking each id from
 * 1 to CM_PROP_LAST and comparing names, keys, scopes and defaults with lists written out by hand
 * here. Forward lookups (id to name or key) are fed into the reverse ones, which must give the
 * same id back. The expected lists and totals depend on each other, so adding, removing or moving
 * a property means changing several of them together. The tests share no state and can run in any
 * order.
 */
#include "ConfigurationProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns a null pointer into an empty string, since building a std::u16string from null is
// undefined. A missing default then shows up as a failed comparison instead of a crash. Null and
// empty look alike afterwards, so checks for absence compare the pointer itself.
std::u16string text(const char16_t *units)
{
    return units ? std::u16string(units) : std::u16string();
}

// Ids given as inclusive ranges, the way the scope split is documented.
std::vector<int> expand(std::initializer_list<std::pair<int, int>> ranges)
{
    std::vector<int> ids;
    for (const auto &range : ranges) {
        // The upper bound is included: {1, 14} gives 14 ids and {33, 33} gives one. Ids come out
        // in the order the ranges are written.
        for (int id = range.first; id <= range.second; ++id)
            ids.push_back(id);
    }
    return ids;
}

std::vector<int> listed(int scope)
{
    CMPropertyIdList list = PropertyIdsOfScope(scope);
    return std::vector<int>(list.begin(), list.end());
}

// A key of the element form: "/operators/operator" then lower-case steps, the last one optionally "@name".
bool isElementPath(const std::u16string &key)
{
    const std::u16string prefix = u"/operators/operator/";
    // An empty key already differs from the prefix, so back() is never reached on an empty string.
    if (key.compare(0, prefix.size(), prefix) != 0 || key.back() == u'/')
        return false;
    size_t at = key.find(u'@');
    // The prefix has 20 characters and no '@', so at is at least 20 here and at - 1 stays in
    // range. The '@' must open the last step: "/operators/operator/remote-settings/@required"
    // passes, the same text with a '/' after it doesn't.
    if (at != std::u16string::npos && (key[at - 1] != u'/' || key.find(u'/', at) != std::u16string::npos))
        return false;
    for (char16_t unit : key) {
        if (unit >= u'A' && unit <= u'Z')
            return false;
    }
    return true;
}

} // namespace

TEST(ConfigurationPropertiesTest, EveryIdHasItsOwnNameThatLeadsBackToIt)
{
    std::set<std::u16string> names;
    for (int id = 1; id <= CM_PROP_LAST; ++id) {
        SCOPED_TRACE(id);
        CLString name = PropertyNameFromId(id);
        ASSERT_TRUE(name.startsWith(u"CM_PROP_"));
        // Both overloads, CLString and raw text, have to agree on the id.
        EXPECT_EQ(PropertyIdFromName(name), id);
        EXPECT_EQ(PropertyIdFromName(name.toUnicode()), id);
        EXPECT_TRUE(names.insert(text(name.toUnicode())).second);
    }
    EXPECT_EQ(PropertyNameFromId(CM_PROP_CONFIG_FILE), CLString(u"CM_PROP_CONFIG_FILE"));
    EXPECT_EQ(PropertyNameFromId(CM_PROP_S4B_CALL_INTERCEPTION), CLString(u"CM_PROP_S4B_CALL_INTERCEPTION"));
}

TEST(ConfigurationPropertiesTest, KeysAreUniqueAndOfTheTwoDocumentedForms)
{
    // These ranges hold 14 + 1 + 10 + 5 + 5 = 35 ids, which leaves 221 of the 256 with a key.
    const std::vector<int> withoutKey = expand({{1, 14}, {33, 33}, {131, 140}, {227, 231}, {234, 238}});
    const std::set<std::u16string> otherKeys = {u"HistoryEntriesLimit", u"/user/info/name", u"CLIP", u"MacAddress"};
    std::set<std::u16string> keys;
    int elementPaths = 0;
    int settingsKeys = 0;
    for (int id = 1; id <= CM_PROP_LAST; ++id) {
        SCOPED_TRACE(id);
        const char16_t *key = PropertyOperatorsFileKey(id);
        bool expectKey = std::find(withoutKey.begin(), withoutKey.end(), id) == withoutKey.end();
        // Works both ways: a key on a listed id fails, and so does a missing key on any other.
        ASSERT_EQ(key != nullptr, expectKey);
        if (!key)
            continue;
        std::u16string keyText(key);
        EXPECT_TRUE(keys.insert(keyText).second);
        EXPECT_EQ(PropertyIdFromKey(CLString(key)), id);
        if (isElementPath(keyText))
            ++elementPaths;
        else if (keyText.compare(0, 9, u"SETTINGS_") == 0)
            ++settingsKeys;
        else
            EXPECT_EQ(otherKeys.count(keyText), 1u);
    }
    // 161 element paths and 56 settings keys leave 4 of the 221, one for each entry of otherKeys,
    // as no key may repeat.
    EXPECT_EQ(keys.size(), 221u);
    EXPECT_EQ(elementPaths, 161);
    EXPECT_EQ(settingsKeys, 56);
}

TEST(ConfigurationPropertiesTest, ScopesSplitTheIdsIntoThreeAscendingLists)
{
    // Vectors compare element by element, so the ranges must stay ascending to match the order of
    // the lists.
    const std::vector<int> global = expand({{1, 8}, {13, 15}, {65, 65}, {203, 209}, {217, 238}});
    const std::vector<int> operatorScope = expand({{66, 202}, {210, 216}, {239, 242}, {246, 249}, {255, 256}});
    const std::vector<int> user = expand({{9, 12}, {16, 64}, {243, 245}, {250, 254}});
    EXPECT_EQ(listed(CM_SCOPE_GLOBAL), global);
    EXPECT_EQ(listed(CM_SCOPE_OPERATOR), operatorScope);
    EXPECT_EQ(listed(CM_SCOPE_USER), user);
    // 41 + 154 + 61 = 256, one place for each id.
    EXPECT_EQ(global.size(), 41u);
    EXPECT_EQ(operatorScope.size(), 154u);
    EXPECT_EQ(user.size(), 61u);
    // A scope number outside the three gives an empty list.
    EXPECT_EQ(PropertyIdsOfScope(3).count, 0);

    for (int id = 1; id <= CM_PROP_LAST; ++id) {
        SCOPED_TRACE(id);
        // A sum of 0 would be an id in no scope, 2 or more an overlap.
        int inScopes = int(IsGlobalScopeProperty(id)) + int(IsOperatorScopeProperty(id)) + int(IsUserScopeProperty(id));
        EXPECT_EQ(inScopes, 1);
    }
    // 0 and 257 sit just outside the two ends of the id range.
    for (int id : {-1, 0, 257, 300}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(IsGlobalScopeProperty(id));
        EXPECT_FALSE(IsOperatorScopeProperty(id));
        EXPECT_FALSE(IsUserScopeProperty(id));
        EXPECT_EQ(PropertyScope(id), -1);
        EXPECT_EQ(PropertyDefaultValue(id), nullptr);
        EXPECT_EQ(PropertyOperatorsFileKey(id), nullptr);
    }
}

TEST(ConfigurationPropertiesTest, OnlyTheDocumentedIdsLackADefault)
{
    // Of the global and user scopes; the operator scope has too many to list usefully.
    const std::set<int> globalWithout = {2, 3, 4, 6, 221, 222, 223, 227, 228, 230, 232, 235, 236, 237, 238};
    const std::set<int> userWithout = {10, 11, 25, 26, 30, 31, 34, 48, 50, 51, 63, 253, 254};
    for (int scope : {CM_SCOPE_GLOBAL, CM_SCOPE_USER}) {
        const std::set<int> &without = scope == CM_SCOPE_GLOBAL ? globalWithout : userWithout;
        for (int id : PropertyIdsOfScope(scope)) {
            SCOPED_TRACE(id);
            // Fails for a listed id that has a default as well as for an unlisted one without.
            EXPECT_EQ(PropertyDefaultValue(id) == nullptr, without.count(id) == 1);
        }
    }
    EXPECT_EQ(text(PropertyDefaultValue(CM_PROP_CONFIG_FILE)), u"${AppInstallDir}/operators.cfg");
    EXPECT_EQ(text(PropertyDefaultValue(CM_PROP_NETWORK_PROXY_TYPE_UI)), u"-1");
    EXPECT_EQ(
        text(PropertyDefaultValue(CM_PROP_CALL_SETTINGS_AUDIO_SAMPLE_FILE)), u"resources\\sounds\\sound-test.wav");
    // The C++ escape stands for two characters, a backslash and the digit 1.
    EXPECT_EQ(text(PropertyDefaultValue(CM_PROP_SIP_MUHG_TRIGGER_VALUE)), u"\\1");
    EXPECT_EQ(PropertyDefaultValue(CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS), nullptr);
}

TEST(ConfigurationPropertiesTest, LookupsCompareWholeTextsExactly)
{
    // Expected ids, where 0 means not found. Names and keys are separate: the text that gives 1 by
    // name gives 0 by key.
    struct Case
    {
        const char16_t *text;
        int byName;
        int byKey;
    } cases[] = {
        {u"CM_PROP_CONFIG_FILE", 1, 0},
        {u"cm_prop_config_file", 0, 0},
        {u" CM_PROP_CONFIG_FILE", 0, 0},
        {u"CM_PROP_CONFIG_FILE ", 0, 0},
        {u"CM_PROP_", 0, 0},
        {u"", 0, 0},
        {u"/operators/operator/remote-settings/@required", 0, 66},
        {u"/operators/operator/remote-settings/@Required", 0, 0},
        {u"/operators/operator/remote-settings/@required/", 0, 0},
        {u"SETTINGS_AudioOuputMute", 0, 28},
        {u"SETTINGS_AudioOutputMute", 0, 0},
        {u"/user/info/name", 0, 63},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(PropertyIdFromName(CLString(c.text)), c.byName);
        EXPECT_EQ(PropertyIdFromName(c.text), c.byName);
        EXPECT_EQ(PropertyIdFromKey(CLString(c.text)), c.byKey);
    }
    // The cast selects the raw-text overload, where null counts as not found.
    EXPECT_EQ(PropertyIdFromName(static_cast<const char16_t *>(nullptr)), 0);
    for (int id : {-1, 0, 257}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(PropertyNameFromId(id).isEmpty());
    }
}
