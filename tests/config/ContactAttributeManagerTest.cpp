/*
 * Drives an attribute table through its public calls: rows are added from text specifications,
 * phone rows are given capability codes, and both are read back. Refusals are checked twice over,
 * by the returned value and, for many of them, by the line they leave in the captured log. Each
 * test builds its own table, so rows carry over between steps of one test but not between tests.
 * The last test moves up to an LDAP repository and its server settings, checking what makes them
 * valid and equal.
 */
#include "ContactAttributeManager.h"
#include "LDAPContactRepository.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

TEST(ContactAttributeManagerTest, SpecificationsGiveNameAliasPatternAndReplacement)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    ContactAttributeManager table;
    const struct
    {
        // A text without a leading ~ is the name and the alias at once. After ~ the next character
        // is the separator, so "~|mobile|^00|+" splits on | into name, pattern and replacement,
        // with mobile serving as alias too.
        const char16_t *spec;
        // Two to four fields are accepted in the separated form: one field and five are both
        // refused.
        bool added;
        const char16_t *name;
        // An empty alias falls back to the name, as "~;empty;;" shows.
        const char16_t *alias;
        const char16_t *pattern;
        const char16_t *replacement;
    } cases[] = {
        {u"mail", true, u"mail", u"mail", u"", u""},
        {u"~;givenName;cn", true, u"givenName", u"cn", u"", u""},
        {u"~|mobile|^00|+", true, u"mobile", u"mobile", u"^00", u"+"},
        {u"~,fax,facsimileTelephoneNumber,^0,+351", true, u"fax", u"facsimileTelephoneNumber", u"^0", u"+351"},
        {u"~;empty;;", true, u"empty", u"empty", u"", u""},
        {u"~;one", false, nullptr, nullptr, nullptr, nullptr},
        {u"~;a;b;c;d;e", false, nullptr, nullptr, nullptr, nullptr},
        {u"~;mail;other", false, nullptr, nullptr, nullptr, nullptr},
        {u"Mail", true, u"Mail", u"Mail", u"", u""},
    };
    // The cases share one table, so their order matters: "~;mail;other" is refused because the
    // first case already took mail, even though its alias differs.
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.spec).toStdString());
        EXPECT_EQ(table.addAttribute(CLString(c.spec), ContactAttribute::TypeString), c.added);
        // Refused cases hold null expectations, which must not reach the comparisons below.
        if (!c.added)
            continue;
        ContactAttribute row;
        ASSERT_TRUE(table.getAttribute(CLString(c.name), row));
        EXPECT_EQ(row.alias, CLString(c.alias));
        EXPECT_EQ(row.pattern, CLString(c.pattern));
        EXPECT_EQ(row.replacement, CLString(c.replacement));
    }
    // Nine cases less three refusals leave six rows; mail and Mail count as two because names are
    // case-sensitive.
    EXPECT_EQ(table.attributeCount(), 6);
    EXPECT_TRUE(
        log.contains("ERROR | ContactAttributeManager | addAttribute | Cannot add attribute ('~;one invalid)!"));
    EXPECT_TRUE(log.contains(
        "ERROR | ContactAttributeManager | addAttribute | Cannot add attribute ('~;mail;other' already exists)!"));
}

TEST(ContactAttributeManagerTest, OnlyPhoneAttributesTakeEachCapabilityOnce)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    ContactAttributeManager table;
    ASSERT_TRUE(table.addAttribute(CLString(u"cn"), ContactAttribute::TypeString));
    ASSERT_TRUE(table.addAttribute(CLString(u"telephoneNumber"), ContactAttribute::TypePhone));
    // The row exists, but its type is string, so the capability is refused and a warning is
    // logged.
    EXPECT_FALSE(table.addPhoneCapability(CLString(u"cn"), ContactAttributeManager::CapabilitySms));
    EXPECT_TRUE(log.contains("WARNING | ContactAttributeManager | ContactAttributeManager::addPhoneCapability | "
                             "Unable to set cn Phone capability!"));
    EXPECT_TRUE(table.addPhoneCapability(CLString(u"telephoneNumber"), ContactAttributeManager::CapabilitySms));
    // The same code a second time returns false, while a different code on the same row is still
    // accepted.
    EXPECT_FALSE(table.addPhoneCapability(CLString(u"telephoneNumber"), ContactAttributeManager::CapabilitySms));
    EXPECT_TRUE(table.addPhoneCapability(CLString(u"telephoneNumber"), ContactAttributeManager::CapabilityPresence));
    EXPECT_TRUE(table.isPhoneCapable(CLString(u"telephoneNumber"), ContactAttributeManager::CapabilityPresence));
    EXPECT_FALSE(table.isPhoneCapable(CLString(u"telephoneNumber"), ContactAttributeManager::CapabilityVoicemail));
    // An unknown name is answered with a type value of its own, so callers can ask without
    // checking first that the row exists.
    EXPECT_EQ(table.getAttributeType(CLString(u"absent")), ContactAttribute::TypeNotFound);
}

TEST(ContactAttributeManagerTest, CapabilitiesAreListedAndRemovedAndMissingRowsTraced)
{
    // Two of the lines expected below are written at trace level, so the capture has to reach down
    // that far.
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    ContactAttributeManager table;
    ASSERT_TRUE(table.addAttribute(CLString(u"cn"), ContactAttribute::TypeString));
    ASSERT_TRUE(table.addAttribute(CLString(u"mobile"), ContactAttribute::TypePhone));
    ASSERT_TRUE(table.addPhoneCapability(CLString(u"mobile"), ContactAttributeManager::CapabilitySms));
    ASSERT_TRUE(table.addPhoneCapability(CLString(u"mobile"), ContactAttributeManager::CapabilityVoicemail));

    CLList<int> codes;
    ASSERT_TRUE(table.getPhoneCapabilities(CLString(u"mobile"), codes));
    // Stops the test on a wrong count, since the next lines dereference the entries at 0 and 1.
    ASSERT_EQ(codes.count(), 2);
    EXPECT_EQ(*codes.get(0), ContactAttributeManager::CapabilitySms);
    EXPECT_EQ(*codes.get(1), ContactAttributeManager::CapabilityVoicemail);

    table.removePhoneCapability(CLString(u"mobile"), ContactAttributeManager::CapabilitySms);
    EXPECT_FALSE(table.isPhoneCapable(CLString(u"mobile"), ContactAttributeManager::CapabilitySms));
    EXPECT_TRUE(table.isPhoneCapable(CLString(u"mobile"), ContactAttributeManager::CapabilityVoicemail));
    table.removePhoneCapability(CLString(u"mobile"), ContactAttributeManager::CapabilityVoicemail);
    // A fresh list is needed here: codes still holds the two entries read earlier and could not
    // show that nothing was added.
    CLList<int> none;
    // False also covers a phone row with no capabilities left, so it does not by itself mean a
    // missing row or a wrong type.
    EXPECT_FALSE(table.getPhoneCapabilities(CLString(u"mobile"), none));
    EXPECT_TRUE(none.isEmpty());
    // A removed code can be given again.
    EXPECT_TRUE(table.addPhoneCapability(CLString(u"mobile"), ContactAttributeManager::CapabilitySms));

    const char *const logged[] = {
        "TRACE | ContactAttributeManager | ContactAttributeManager::getAttribute | Attribute 'absent not found!",
        "TRACE | ContactAttributeManager | ContactAttributeManager::getAttributeType | Attribute absent not found, "
        "returning type -1",
        "WARNING | ContactAttributeManager | ContactAttributeManager::removePhoneCapability | Unable to set cn Phone "
        "capability!",
        "WARNING | ContactAttributeManager | ContactAttributeManager::isPhoneCapable | Attribute cn is not of Phone "
        "type!",
        "WARNING | ContactAttributeManager | ContactAttributeManager::getPhoneCapabilities | Attribute absent is not "
        "of Phone type!",
    };
    ContactAttribute row;
    EXPECT_FALSE(table.getAttribute(CLString(u"absent"), row));
    EXPECT_EQ(table.getAttributeType(CLString(u"absent")), ContactAttribute::TypeNotFound);
    table.removePhoneCapability(CLString(u"cn"), ContactAttributeManager::CapabilitySms);
    EXPECT_FALSE(table.isPhoneCapable(CLString(u"cn"), ContactAttributeManager::CapabilitySms));
    // A missing row gets the same "not of Phone type" warning as a row of another type.
    EXPECT_FALSE(table.getPhoneCapabilities(CLString(u"absent"), codes));
    for (const char *line : logged)
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST(ContactAttributeManagerTest, RepositoriesNeedANameAnAttributeAndForLdapAServer)
{
    LDAPConfig server;
    EXPECT_EQ(server.getPort().intValue(), 389);
    EXPECT_TRUE(server.isLocalConfig().booleanValue());
    LDAPContactRepository repository(server, nullptr);
    EXPECT_FALSE(repository.isValid());
    repository.setName(CLString(u"Company"));
    repository.addAttribute(CLString(u"cn"), ContactAttribute::TypeString);
    // The qualified call bypasses the LDAP override: a name and one attribute satisfy the base
    // check, while the override still lacks a server address.
    EXPECT_TRUE(repository.ContactRepository::isValid());
    EXPECT_FALSE(repository.isValid());
    repository.setServerAddress(CLString(u"127.0.0.1"));
    EXPECT_TRUE(repository.isValid());

    repository.setKeyAttribute(CLString(u"uid"));
    // An empty key is ignored and the earlier uid stays.
    repository.setKeyAttribute(CLString());
    EXPECT_EQ(repository.getKeyAttribute(), CLString(u"uid"));

    LDAPConfig remote(server);
    remote.setLocalConfig(CLBoolean(false));
    // The local flag takes no part in equality, so the hashes must match as well; the password
    // does take part, as the change below shows.
    EXPECT_TRUE(server.equals(&remote));
    EXPECT_EQ(server.hashCode(), remote.hashCode());
    remote.setPassword(CLString(u"other"));
    EXPECT_FALSE(server.equals(&remote));
}
