/*
 * Checks how a phone number becomes a name, a detail line and perhaps a contact, and when a kept
 * answer is used again. The fixture signs a core in and takes the resolver from the address book
 * controller; the tests then add contacts, mapping rules or settings before they ask it. The cache
 * is observed through removeFromCache, which returns true when there was an entry, so a successful
 * check also takes that entry out.
 */
#include "PhoneNumberResolver.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CalledIdsMappingEntry.h"
#include "OperatorManager.h"

#include "SignedInCore.h"

#include <gtest/gtest.h>

namespace {

// The resolver of the application under the "KS-UK" profile: country code 44,
// trunk prefix 0, international prefix 00.
class PhoneNumberResolverTest : public ::testing::Test
{
protected:
    // The core comes first because the controller is built on its communicator. If the sign-in
    // fails here, GoogleTest does not run the test body.
    void SetUp() override
    {
        m_core.reset(new SignedInCore("KS-UK"));
        m_controller.reset(new AddressBookController(m_core->communicator()));
        ASSERT_TRUE(m_core->signIn());
    }

    void TearDown() override
    {
        // The controller goes before the core whose communicator it was given.
        m_controller.reset();
        m_core.reset();
    }

    PhoneNumberResolver &resolver() { return *m_controller->phoneNumberResolver(); }

    // The match is a regular expression, and "\1" in the other texts stands for its first group.
    // The display argument fills "%1" in the display text.
    static CalledIdsMappingEntry rule(const char16_t *match, const char16_t *searchNumber, const char16_t *display,
        const char16_t *displayArg, const char16_t *description = u"")
    {
        CalledIdsMappingEntry entry;
        entry.match = CLString(match);
        entry.searchNumber = CLString(searchNumber);
        entry.displayText = CLString(display);
        entry.displayArg = CLString(displayArg);
        entry.descriptionText = CLString(description);
        entry.options = CalledIdsMappingEntry::OptionDisplayVerbatim | CalledIdsMappingEntry::OptionDescriptionVerbatim;
        return entry;
    }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_controller;
};

} // namespace

TEST_F(PhoneNumberResolverTest, NumbersMatchAcrossInternationalAndNationalForms)
{
    // With country code 44, 00447700900123 loses its 00 and 07700900123 swaps its 0 for 44, so
    // both become 447700900123. Without the trunk 0, 7700900123 is not taken as a national form
    // and does not match. A number under +33 keeps its own country, and a name matches no number.
    struct Case
    {
        const char *a;
        const char *b;
        bool match;
    } cases[] = {
        {"+447700900123", "07700900123", true},
        {"00447700900123", "07700900123", true},
        {"07700900123", "+447700900123", true},
        {"+447700900123", "00447700900123", true},
        {"+447700900123", "07700900124", false},
        {"+337700900123", "07700900123", false},
        {"+447700900123", "7700900123", false},
        {"07700900123", "07700900123", true},
        {"07700900123", "07700900124", false},
        {"Carla", "+447700900123", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(resolver().numbersMatch(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.match);
    }
}

TEST_F(PhoneNumberResolverTest, CalledIdsRulesWithLookBehindWinOverTheAddressBook)
{
    // The second contact has the very number that the freephone rule matches, so the expected
    // result shows the rule winning and no contact attached.
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Jane"), QStringLiteral("Roe"), {"555"}).isValid());
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Free"), QStringLiteral("Phone"), {"0800123"}).isValid());
    CLList<CalledIdsMappingEntry> rules;
    // A freephone number after the trunk prefix only, named with its digits.
    rules.add(new CalledIdsMappingEntry(rule(u"(?<=^0)800(\\d+)", u"", u"Freephone %1", u"\\1")));
    // A service prefix 9 not preceded by a digit: its rest is looked up.
    rules.add(new CalledIdsMappingEntry(rule(u"(?<!\\d)9(\\d{3})$", u"\\1", u"", u"", u"Via switchboard")));
    // An invalid expression is skipped.
    rules.add(new CalledIdsMappingEntry(rule(u"(?<=", u"", u"Never", u"")));
    ASSERT_TRUE(m_core->communicator()->GetOperatorManager()->SetCalledIdsMapping(rules));

    // For 0800123 the rule matches "800123" after the 0 and puts its group "123" in that place;
    // the 0 outside the match stays, which gives "Freephone 0123". For 9555 the group "555" is
    // looked up and finds Jane, with the rule's description as detail. The leading 1 in 1800123
    // and 19555 defeats the look-behinds, so those numbers stay bare.
    struct Case
    {
        const char *number;
        QString name;
        QString detail;
        bool contact;
    } cases[] = {
        {"0800123", QStringLiteral("Freephone 0123"), QStringLiteral("0800123"), false},
        {"1800123", QStringLiteral("1800123"), QString(), false},
        {"9555", QStringLiteral("Jane Roe"), QStringLiteral("Via switchboard"), true},
        {"19555", QStringLiteral("19555"), QString(), false},
        {"555", QStringLiteral("Jane Roe"), QStringLiteral("555"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        const QSharedPointer<PhoneNumberInfo> info = resolver().resolve(QString::fromLatin1(c.number));
        EXPECT_EQ(info->name(), c.name);
        EXPECT_EQ(info->detail(), c.detail);
        EXPECT_EQ(!info->contact().isEmpty(), c.contact);
    }
}

TEST_F(PhoneNumberResolverTest, ServiceNumbersAndPrivateCallsAreNamedButNeverCached)
{
    // This contact has the voicemail number, so the expected "Voicemail" without a contact shows
    // that the setting is asked before the address book.
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Mailbox"), QString(), {"1571"}).isValid());
    m_core->configuration().SetStringValue(CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(u"1571"), false);
    m_core->configuration().SetStringValue(CM_PROP_FAC_PICKUP_GROUP_CALL, CLString(u"*8"), false);
    struct Case
    {
        const char *number;
        QString name;
        QString detail;
    } cases[] = {
        {"", QStringLiteral("Private number"), QString()},
        {"1571", QStringLiteral("Voicemail"), QStringLiteral("1571")},
        {"*8", QStringLiteral("Group Call Pickup"), QStringLiteral("*8")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        const QSharedPointer<PhoneNumberInfo> info = resolver().resolve(QString::fromLatin1(c.number));
        EXPECT_EQ(info->name(), c.name);
        EXPECT_EQ(info->detail(), c.detail);
        EXPECT_TRUE(info->contact().isEmpty());
        // False means that the look-up just above left no entry behind.
        EXPECT_FALSE(resolver().removeFromCache(QString::fromLatin1(c.number)));
    }
}

TEST_F(PhoneNumberResolverTest, CacheModesDecideBetweenTheKeptAnswerAndAFreshLookUp)
{
    const QString number = QStringLiteral("+447700900123");
    // With an empty cache this mode returns the number itself and stores nothing, as the next
    // check shows.
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::ModeCachedOnly)->name(), number) << "bare";
    EXPECT_FALSE(resolver().removeFromCache(number));

    // An answer without a contact is kept too, which is why the contact saved next stays unseen
    // until a fresh look-up.
    EXPECT_EQ(resolver().resolve(number)->name(), number) << "nobody has it yet";
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Jane"), QStringLiteral("Roe"), {"07700900123"}).isValid());
    EXPECT_EQ(resolver().resolve(number)->name(), number) << "fresh for 15 s";
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::ModeAnyAge)->name(), number);
    // Skips the kept answer; the contact is found although it was saved in national form, and the
    // detail keeps the number as it was asked.
    const QSharedPointer<PhoneNumberInfo> fresh = resolver().resolve(number, PhoneNumberResolver::ModeFresh);
    EXPECT_EQ(fresh->name(), QStringLiteral("Jane Roe"));
    EXPECT_EQ(fresh->detail(), number);
    // Comparing pointers shows that the kept object itself is returned, not an equal one built by
    // another look-up. Holding "fresh" keeps its address from being reused meanwhile.
    EXPECT_EQ(resolver().resolve(number).data(), fresh.data()) << "the new answer replaced the old one";

    // Received calls: the signalled name counts when no contact names the number.
    struct Case
    {
        // "Carla" names a number that no contact has. A signalled value that is the number itself,
        // in international or national form, is no name, so the number stays as asked. In the last
        // row the contact wins over the signalled name.
        const char *number;
        const char *known;
        QString name;
    } cases[] = {
        {"+441632960001", "Carla", QStringLiteral("Carla")},
        {"+441632960002", "+441632960002", QStringLiteral("+441632960002")},
        {"+441632960003", "01632960003", QStringLiteral("+441632960003")},
        {"07700900123", "Someone", QStringLiteral("Jane Roe")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(
            resolver()
                .resolve(QString::fromLatin1(c.number), QString::fromLatin1(c.known), PhoneNumberResolver::ModeFresh)
                ->name(),
            c.name);
    }
}

TEST_F(PhoneNumberResolverTest, TheHundredAndFirstNumberEvictsTheLeastRecentlyAsked)
{
    // Pads to four digits, so 1 gives 01614960001 and each index gives a different number.
    auto number = [](int i) { return QStringLiteral("0161496%1").arg(i, 4, 10, QLatin1Char('0')); };
    for (int i = 0; i < PhoneNumberResolver::CacheSize; ++i)
        resolver().resolve(number(i));
    // Asking again makes number 0 the most recent, which leaves number 1 as the oldest. The next
    // new number exceeds the size and pushes out number 1; without this line it would be number 0.
    resolver().resolve(number(0), PhoneNumberResolver::ModeAnyAge);
    resolver().resolve(number(PhoneNumberResolver::CacheSize));
    EXPECT_FALSE(resolver().removeFromCache(number(1)));
    EXPECT_TRUE(resolver().removeFromCache(number(0)));
    EXPECT_TRUE(resolver().removeFromCache(number(PhoneNumberResolver::CacheSize)));
}
