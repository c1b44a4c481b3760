/*
 * Runs the LDAP contact back-end against the fixture's small directory and checks what comes out
 * of its cache: searches, whole lists, single contacts, favourites and preferred numbers. The
 * fixture class starts a back-end for its tests, which look contacts up by first name and then
 * read them again by id, so that they see stored state and not their own copies. One test replaces
 * that back-end with the contact service and asks the same directory through it. The last test
 * needs no directory: it hands attribute rows straight to the filler and checks the preferred
 * numbers it sets.
 */
#include "LdapDirectoryFixture.h"

#include "CLContactEmail.h"
#include "CLContactFavorite.h"
#include "CLContactName.h"
#include "ContactAttributeManager.h"
#include "LdapContactFiller.h"

namespace {

class LdapContactQueriesTest : public LdapDirectoryFixture
{
protected:
    void SetUp() override
    {
        LdapDirectoryFixture::SetUp();
        // A fatal assertion in the base SetUp leaves that function alone, so without this check
        // the back-end would be built on a half-prepared fixture.
        if (HasFatalFailure())
            return;
        // Initialize must have filled the cache by the time it returns: the names are counted on
        // the next line without waiting.
        ASSERT_TRUE(makeBackend().Initialize(m_updater.get()).isSuccess());
        ASSERT_EQ(firstNames().size(), 3);
    }

    // Goes through the full list and takes the first contact whose first name is exactly the one
    // given. With no match it returns a default-constructed id, so a misspelt name shows up in the
    // caller's checks and not here.
    CLContactId idOf(const QString &firstName)
    {
        QList<CLContact> all;
        m_backend->listContacts(all);
        for (const CLContact &contact : all) {
            if (contact.value(NAME_FIRST) == firstName)
                return contact.id();
        }
        return CLContactId();
    }

    // Reads the contact anew on every call, first the list for its id and then the entry by that
    // id, so a change made to an earlier copy shows here when the back-end has stored it.
    CLContact fetch(const QString &firstName)
    {
        CLStatusCode status;
        const CLContact contact = m_backend->getContact(idOf(firstName), &status);
        // A fatal ASSERT needs a function returning void; this one returns the contact, so a
        // failed status is recorded and the test goes on.
        EXPECT_TRUE(status.isSuccess());
        return contact;
    }

    // Gives the number chosen for an action such as "voiceCall", as text that can be compared
    // directly.
    static QString preferred(const CLContact &contact, const char *action)
    {
        return CLContactPhoneNumber(contact.preferredDetail(QString::fromLatin1(action))).number();
    }
};

} // namespace

TEST_F(LdapContactQueriesTest, SearchFindsNamesNumbersAndAddresses)
{
    struct Case
    {
        const char *text;
        int type;
        QStringList expected;
    };
    // Text searches match inside a value and ignore case and accents: "402" finds Bruno through
    // 4021, "conceicao" finds the accented spelling, and "STRASSER" and the spelling with sharp s
    // reach the same entry.
    const Case cases[] = {
        {"Ana", ContactSearchFilter::TextSearch, {"Ana"}},
        {"silva", ContactSearchFilter::TextSearch, {"Ana"}},
        {"O'Brien", ContactSearchFilter::TextSearch, {"Bruno"}},
        {"carla@example", ContactSearchFilter::TextSearch, {"Carla"}},
        {"402", ContactSearchFilter::TextSearch, {"Bruno", "Carla"}},
        {"conceicao", ContactSearchFilter::TextSearch, {"Carla"}},
        {"CONCEI\u00C7\u00C3O", ContactSearchFilter::TextSearch, {"Carla"}},
        {"STRASSER", ContactSearchFilter::TextSearch, {"Carla"}},
        {"stra\u00DF", ContactSearchFilter::TextSearch, {"Carla"}},
        {"carla@example.com\n", ContactSearchFilter::TextSearch, {"Carla"}}, // trimmed
        // Typed characters, not wildcards.
        {"%", ContactSearchFilter::TextSearch, {}},
        {"_", ContactSearchFilter::TextSearch, {}},
        {"O'_rien", ContactSearchFilter::TextSearch, {}},
        // A long number matches by its last nine digits, a short one only whole.
        {"00351912345678", ContactSearchFilter::PhoneSearch, {"Ana"}},
        {"4021", ContactSearchFilter::PhoneSearch, {"Bruno"}},
        {"402", ContactSearchFilter::PhoneSearch, {}},
        {"nobody", ContactSearchFilter::TextSearch, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ContactSearchFilter filter(QString::fromUtf8(c.text), c.type);
        // List equality also compares order, so the "402" case passes only with Bruno ahead of
        // Carla.
        EXPECT_EQ(firstNames(&filter), c.expected);
    }
}

// A search answers a first page of whole contacts; a list answers every entry.
TEST_F(LdapContactQueriesTest, ASearchAnswersAtMostOnePageOfWholeContacts)
{
    // Twenty more matches than a page holds, so "Page" must be cut off whatever the limit is. The
    // "Pat17" case also needs the entries to run up to Pat179, that is, at least 180 of them.
    const int extra = LdapContactsBackend::SearchResultLimit + 20;
    QByteArray entries;
    for (int i = 0; i < extra; ++i) {
        const QByteArray n = QByteArray::number(i);
        // For i = 17 this gives uid p17, Pat17, number 517 and mobile 091217. The named byte
        // arrays keep the buffers alive that constData() points into during the call below.
        const QByteArray uid = "p" + n, given = "Pat" + n, number = "5" + n, mobile = "0912" + n;
        entries += person(uid.constData(), given.constData(), "Page", number.constData(), mobile.constData());
    }
    QThread::msleep(1100); // the change must fall in a later second of modifyTimestamp
    ASSERT_TRUE(administer("ldapadd", entries));
    // SC_PENDING means the refresh was accepted, not that it is done, so the new entries have to
    // be waited for.
    ASSERT_EQ(m_backend->synchronizeContacts(m_updater.get()), CLStatusCode(SC_PENDING));
    // A list answers every entry, so it shows when the new cache is in place.
    ASSERT_TRUE(waitFor([&] {
        QList<CLContact> all;
        return m_backend->listContacts(all).isSuccess() && all.size() == 3 + extra;
    }));
    // The letter "a" occurs in both the first and last name of an added entry. A limit that
    // counted matching values instead of contacts would return too few here.
    const struct
    {
        const char *text;
        int type;
        int expected;
    } cases[] = {
        {"Page", ContactSearchFilter::TextSearch, LdapContactsBackend::SearchResultLimit},
        {"a", ContactSearchFilter::TextSearch, LdapContactsBackend::SearchResultLimit},
        {"Pat17", ContactSearchFilter::TextSearch, 11}, // Pat17 and Pat170 .. Pat179
        {"Ana", ContactSearchFilter::TextSearch, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QList<CLContact> found;
        ASSERT_TRUE(m_backend->listContacts(found, ContactSearchFilter(QString::fromUtf8(c.text), c.type)).isSuccess());
        EXPECT_EQ(found.size(), c.expected);
        // Each carries all its numbers and its address, however many matched.
        for (const CLContact &contact : found) {
            const QString name = contact.value(NAME_FIRST);
            // Ana and the added entries have a fixed number and a mobile, the others a single
            // number.
            const bool twoNumbers = name.startsWith(QLatin1String("Pat")) || name == QLatin1String("Ana");
            EXPECT_EQ(contact.details<CLContactPhoneNumber>().size(), twoNumbers ? 2 : 1) << name.toStdString();
            EXPECT_EQ(contact.details<CLContactEmail>().size(), 1) << name.toStdString();
        }
    }
}

TEST_F(LdapContactQueriesTest, EntriesBecomeContactsWithTheirNumbers)
{
    const CLContact ana = fetch(QStringLiteral("Ana"));
    EXPECT_EQ(ana.value(NAME_LAST), QStringLiteral("Silva"));
    EXPECT_EQ(ana.value(EMAIL_ADDRESS), QStringLiteral("ana@example.com"));
    QStringList numbers;
    for (const CLContactPhoneNumber &phone : ana.phoneNumbers())
        numbers.append(phone.number() + QLatin1Char('/') + phone.value(PHONE_TYPE));
    // Sorting makes the check independent of the order of the numbers. Both start with +351, and
    // the space that follows in the first sorts before the 9 in the second.
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({"+351 21 123 4567/1", "+351912345678/2"}));
    EXPECT_EQ(preferred(ana, "voiceCall"), QStringLiteral("+351 21 123 4567")) << "the first number by default";

    CLStatusCode status;
    // The id carries this back-end's own URI, so the lookup fails on the unknown number 9999 and
    // not on a foreign URI.
    m_backend->getContact(CLContactId(9999, m_backend->uri()), &status);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    QList<CLContactId> ids;
    EXPECT_TRUE(m_backend->listContactIds(ids).isSuccess());
    EXPECT_EQ(ids.size(), 3);
}

// Favourites and preferred numbers live beside the cache, keyed by the entry,
// and marking a favourite again keeps the numbers chosen before.
TEST_F(LdapContactQueriesTest, FavouritesKeepTheirPreferredNumbers)
{
    // A contact that is no favourite keeps the number it was given.
    CLContact contact = fetch(QStringLiteral("Ana"));
    EXPECT_TRUE(contact.value(FAVORITE_FLAG).isEmpty());
    for (const CLContactPhoneNumber &phone : contact.phoneNumbers()) {
        if (phone.number() == QLatin1String("+351912345678"))
            contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
    }
    ASSERT_TRUE(m_backend->saveContact(contact).isSuccess());
    EXPECT_EQ(preferred(fetch(QStringLiteral("Ana")), "voiceCall"), QStringLiteral("+351912345678"));

    // Marking it a favourite, and again, keeps that number.
    const CLContactId ana = idOf(QStringLiteral("Ana"));
    // The second pass marks a contact that is already a favourite; it must still announce the
    // update and leave the chosen number alone.
    for (int mark = 0; mark < 2; ++mark) {
        // Drops the events of earlier steps, so the ids checked below come from this call. They
        // are read without waiting, so the event must be there when setFavoriteContact returns.
        m_events->clear();
        ASSERT_TRUE(m_backend->setFavoriteContact(ana, true).isSuccess());
        EXPECT_EQ(m_events->onlyIds(ContactsUpdatedEvent::Type), QList<CLContactId>({ana}));
        const CLContact marked = fetch(QStringLiteral("Ana"));
        EXPECT_EQ(marked.value(FAVORITE_FLAG), QStringLiteral("true"));
        EXPECT_EQ(preferred(marked, "voiceCall"), QStringLiteral("+351912345678"));
    }

    // Listing must report the same flag and preferred number as fetching by id does, and for Ana
    // alone.
    QList<CLContact> all;
    ASSERT_TRUE(m_backend->listContacts(all).isSuccess());
    QStringList favourites;
    for (const CLContact &each : all) {
        if (each.value(FAVORITE_FLAG) == QLatin1String("true"))
            favourites.append(each.value(NAME_FIRST) + QLatin1Char(' ') + preferred(each, "voiceCall"));
    }
    EXPECT_EQ(favourites, QStringList({"Ana +351912345678"}));

    // An id under another back-end's URI is refused as an invalid argument, whereas an unknown
    // number under the own URI is reported as not found.
    CLContact stranger;
    stranger.setId(CLContactId(1, QStringLiteral("contacts:local")));
    EXPECT_EQ(m_backend->saveContact(stranger), CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(m_backend->setFavoriteContact(CLContactId(9999, m_backend->uri()), true), CLStatusCode(SC_NOT_FOUND));
}

// The contact service runs the directory beside the local address book:
// listing, number lookups (caller names) and searches reach both.
TEST_F(LdapContactQueriesTest, ContactServiceAnswersFromTheDirectory)
{
    // The service starts a back-end of its own for this directory, so the fixture's is deleted
    // first.
    m_backend.reset();
    m_test->configuration().SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);
    ContactManager &contacts = m_test->contacts();
    ASSERT_EQ(contacts.Start(), CLStatusCode(SC_PENDING));
    // Start answers SC_PENDING and the directory joins later; a listing made before its URI
    // appears could miss its people.
    ASSERT_TRUE(waitFor([&] { return contacts.listBackendUris().contains(QStringLiteral("qb:ldap:Staff")); }));

    // Dora is saved without an id and is not in the directory, so finding her beside the other
    // three shows that one listing joins both sources.
    CLContact local;
    CLContactName name;
    name.setValue(NAME_FIRST, QStringLiteral("Dora"));
    local.saveDetail(&name);
    ASSERT_TRUE(contacts.saveContact(local).isSuccess());

    QList<CLContact> everyone;
    ASSERT_TRUE(contacts.listContacts(everyone).isSuccess());
    QStringList names;
    for (const CLContact &contact : everyone)
        names.append(contact.value(NAME_FIRST));
    names.sort();
    EXPECT_EQ(names, QStringList({"Ana", "Bruno", "Carla", "Dora"}));

    QList<CLContact> callers;
    ASSERT_TRUE(contacts.findContactsByNumber(QStringLiteral("4021"), &callers, nullptr, nullptr).isSuccess());
    ASSERT_EQ(callers.size(), 1);
    EXPECT_EQ(callers.front().value(NAME_FIRST) + QLatin1Char(' ') + callers.front().value(NAME_LAST),
        QStringLiteral("Bruno O'Brien"));
    // The URI shows that the caller's name came from the directory and not from the local address
    // book.
    EXPECT_EQ(callers.front().id().backendUri(), QStringLiteral("qb:ldap:Staff"));
    EXPECT_TRUE(contacts.Stop().isSuccess());
}

// The conversion of cached rows: short codes and presence-capable terminal
// numbers become the preferred numbers they stand for.
TEST(LdapContactFillerTest, ShortNumbersBecomePreferred)
{
    // The second case depends on this setup: the attribute is registered as a phone number and
    // given a capability before any row is converted.
    ContactAttributeManager attributes;
    ASSERT_TRUE(attributes.addAttribute(CLString(u"cfTerminalShortNumberFX"), ContactAttribute::TypePhone));
    ASSERT_TRUE(attributes.addPhoneCapability(CLString(u"cfTerminalShortNumberFX"), 1));
    struct Case
    {
        const char *name;
        QVector<LdapContactFiller::Row> rows;
        const char *voiceCall;
        const char *voiceExtension;
        const char *busyLamp;
    };
    // The mobile row comes first in two cases and still loses the voice call to the short number.
    // A short code also becomes the voice extension, while the presence-capable number becomes the
    // busy lamp instead.
    const Case cases[] = {
        {"a mobile short code alone", {{"vruMobileShortCode", "812"}}, "812", "812", ""},
        {"a presence-capable short number beside a mobile",
            {{"mobile", "+351912345678"}, {"cfTerminalShortNumberFX", "4001"}}, "4001", "", "4001"},
        {"a fixed short code wins", {{"mobile", "+351900000000"}, {"vruFixedShortCode", "15"}}, "15", "15", ""},
        {"no number", {{"givenName", "Eva"}}, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLContact contact;
        LdapContactFiller::fillContact(c.rows, contact, &attributes);
        // make_pair turns the literals into plain pointers, so the three pairs share one type and
        // can stand in one list despite their different lengths.
        for (const auto &expected : {std::make_pair("voiceCall", c.voiceCall),
                 std::make_pair("voiceExtension", c.voiceExtension), std::make_pair("busyLamp", c.busyLamp)}) {
            // An action without a preferred number gives empty text, so "" in a case means that
            // none may be set.
            EXPECT_EQ(CLContactPhoneNumber(contact.preferredDetail(QString::fromLatin1(expected.first))).number(),
                QString::fromLatin1(expected.second))
                << expected.first;
        }
    }
}
