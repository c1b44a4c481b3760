/*
 * Checks the back-end that keeps a user's own contacts in an SQLite book: saving, loading,
 * searching, favourites, removal, and the upgrade of an older book. Most tests fill the book with
 * store() or the back-end's save calls, act through backend(), and compare the result with a fresh
 * load, with table row counts and with the events recorded on the way. Events pile up from the
 * first save, so tests that look at a later step clear the recorder before it. Some tests reach
 * beneath the back-end, changing the open database by SQL or, after storage().Stop(), the closed
 * file. A later signIn() opens that file again, and that is when an upgrade runs.
 */
#include "LocalContactsFixture.h"

#include "CLContactAvatar.h"
#include "CLContactFavorite.h"
#include "CLContactOrganization.h"
#include "CLContactUuid.h"
#include "LogCapture.h"
#include "SaveContactsHelper.h"

namespace {

// The back-end part of a contact id. The same number under another URI names a contact of some
// other back-end, which this one has to refuse.
const QString kLocal = QStringLiteral("contacts:local");

} // namespace

class LocalContactsBackendTest : public LocalContactsFixture
{
protected:
    // Runs SQL on the signed-out user's database file, as another program would.
    bool onClosedFile(const char16_t *sql, QVariant *value = nullptr)
    {
        // Call it after storage().Stop(), when the program no longer holds the file open. `value`
        // receives the result of a query and stays null for statements that return nothing, such
        // as DROP TRIGGER.
        return runOnClosedFile(
            test().communicator().GetAppDataDir().toQString() + "/alice/user_SNAPSHOT_2.db3", sql, value);
    }
};

// Fills one contact with each kind of detail, saves it, and compares a fresh load value by value.
// The texts are chosen to break careless storage: characters that take two UTF-16 units, a line
// break, single quotes and binary data with a zero byte.
TEST_F(LocalContactsBackendTest, ANewContactKeepsEveryStoredDetailAcrossSaveAndLoad)
{
    // A first name outside the Basic Multilingual Plane and a surname with an accent.
    CLContact contact = makeContact(QStringLiteral("\U0001D49C\U0001F600na"), QStringLiteral("Lopes Sim\u00E3o"),
        {"+351 912 345 678", "201"}, {"ana@example.org", "ana@home.example"});
    CLContactOrganization organization;
    organization.setValue(ORGANIZATION_TITLE, "Engineer");
    organization.setValue(ORGANIZATION_DEPARTMENT, "R&D");
    organization.setValue(ORGANIZATION_LOCATION, "Porto");
    organization.setValue(ORGANIZATION_ASSISTANT_NAME, "Rui");
    contact.saveDetail(&organization);
    CLContactDetail rating("rating");
    rating.setValue(RATING_VALUE, 4);
    contact.saveDetail(&rating);
    CLContactFavorite favorite;
    favorite.setValue(FAVORITE_FLAG, true);
    contact.saveDetail(&favorite);
    CLContactDetail note("note");
    note.setValue(NOTE_TEXT, QStringLiteral("line one\nline 'two'"));
    contact.saveDetail(&note);
    CLContactAvatar avatar;
    // The length is given because the data holds a NUL: without it the array would end after four
    // of the six bytes, and a truncated avatar would go unnoticed.
    avatar.setValue(AVATAR_DATA, QByteArray("\x89PNG\0\x01", 6));
    avatar.setValue(AVATAR_URL, "file:///tmp/a.png");
    contact.saveDetail(&avatar);
    // The flag is set on a separate object, which saveDetail() writes back into the contact before
    // it is named as preferred below.
    CLContactPhoneNumber extension = contact.phoneNumbers().at(1);
    extension.setValue(PHONE_SHORT_FLAG, true);
    contact.saveDetail(&extension);
    // Two preferences exist side by side, one for calls and one for the extension, and each has to
    // come back pointing at its own number.
    contact.setPreferredDetail(contact.phoneNumbers().at(0), "voiceCall");
    contact.setPreferredDetail(extension, "voiceExtension");

    ASSERT_TRUE(backend().saveContact(contact).isSuccess());
    // saveContact() writes the new id into the contact it was given, so the caller can go on using
    // the same object.
    ASSERT_TRUE(contact.id().isValid());
    EXPECT_EQ(contact.id().backendUri(), kLocal);
    EXPECT_EQ(events().onlyIds(ContactsAddedEvent::Type), QList<CLContactId>() << contact.id());
    // A contact saved singly belongs to no import batch, unlike those saved through a
    // SaveContactsHelper in the next test.
    EXPECT_TRUE(ContactsAddedEvent(events().events().front()).getBulkId().isEmpty());

    // Starts as a failure, so the success checked below must have been written by getContact().
    CLStatusCode status(SC_BUG);
    const CLContact loaded = backend().getContact(contact.id(), &status);
    ASSERT_TRUE(status.isSuccess());
    EXPECT_EQ(loaded.id(), contact.id());
    EXPECT_EQ(loaded.value(NAME_FIRST), QStringLiteral("\U0001D49C\U0001F600na"));
    EXPECT_EQ(loaded.value(NAME_LAST), QStringLiteral("Lopes Sim\u00E3o"));
    EXPECT_EQ(loaded.detail<CLContactUuid>().uuid(), contact.detail<CLContactUuid>().uuid());
    EXPECT_FALSE(QUuid(loaded.detail<CLContactUuid>().uuid()).isNull());
    EXPECT_TRUE(loaded.detail<CLContactOrganization>() == organization);
    EXPECT_EQ(loaded.variantValue(RATING_VALUE).toInt(), 4);
    EXPECT_TRUE(loaded.variantValue(FAVORITE_FLAG).toBool());
    EXPECT_EQ(loaded.value(NOTE_TEXT), QStringLiteral("line one\nline 'two'"));
    EXPECT_EQ(loaded.detail<CLContactAvatar>().avatarData(), QByteArray("\x89PNG\0\x01", 6));
    EXPECT_EQ(loaded.value(AVATAR_URL), QStringLiteral("file:///tmp/a.png"));
    ASSERT_EQ(loaded.phoneNumbers().size(), 2);
    EXPECT_EQ(preferredVoiceNumber(loaded).number(), QStringLiteral("+351 912 345 678"));
    EXPECT_EQ(preferredExtensionNumber(loaded).number(), QStringLiteral("201"));
    EXPECT_TRUE(preferredExtensionNumber(loaded).variantValue(PHONE_SHORT_FLAG).toBool());
    QStringList addresses;
    for (const CLContactEmail &email : loaded.details<CLContactEmail>())
        addresses.append(email.emailAddress());
    // Compared unsorted: the addresses have to come back in the order in which they were given.
    EXPECT_EQ(addresses, QStringList({"ana@example.org", "ana@home.example"}));

    QList<CLContact> all;
    ASSERT_TRUE(backend().listContacts(all).isSuccess());
    ASSERT_EQ(all.size(), 1);
    // Listing and loading by id have to build equal contacts, so a detail that one of them forgot
    // would show here.
    EXPECT_TRUE(all.first() == loaded);
}

// An import marks its contacts with a shared bulk id, by which the whole batch can be removed
// again. A contact edited afterwards leaves the batch, so undoing the import must not delete the
// user's own work.
TEST_F(LocalContactsBackendTest, AnEditedContactReplacesItsNumbersAndLeavesItsImportBatch)
{
    QList<CLContact> batch;
    batch << makeContact("Ann", "Lee", {"111", "112"}, {"ann@x.org"}) << makeContact("Bob", "Ray", {"222"});
    // The helper works on `batch` itself: the ids and UUIDs given by the save are read from that
    // list below.
    SaveContactsHelper helper(&batch);
    QList<int> progress;
    QObject::connect(&helper, &SaveContactsHelper::importProgressChanged, [&](int value) { progress.append(value); });
    ASSERT_TRUE(backend().saveContacts(&helper).isSuccess());
    EXPECT_FALSE(helper.bulkId.isEmpty());
    // Progress counts the contacts done so far and is no percentage: two contacts report 1, then
    // 2.
    EXPECT_EQ(progress, QList<int>({1, 2}));
    EXPECT_EQ(ContactsAddedEvent(events().events().front()).getBulkId(), helper.bulkId);
    events().clear();

    CLContact ann = batch.at(0);
    CLContactPhoneNumber replacement;
    replacement.setNumber("999");
    // Removes the details but keeps the id, so the save below updates Ann's row instead of adding
    // a second one.
    ann.clearDetails();
    CLContactName name;
    name.setValue(NAME_FIRST, "Ann");
    ann.saveDetail(&name);
    ann.saveDetail(&replacement);
    // clearDetails() dropped the UUID too; it is put back so that the edited contact keeps its
    // identity.
    CLContactUuid uuid = batch.at(0).detail<CLContactUuid>();
    ann.saveDetail(&uuid);
    ASSERT_TRUE(backend().saveContact(ann).isSuccess());
    EXPECT_EQ(events().onlyIds(ContactsUpdatedEvent::Type), QList<CLContactId>() << ann.id());

    const CLContact loaded = backend().getContact(ann.id(), nullptr);
    ASSERT_EQ(loaded.phoneNumbers().size(), 1);
    EXPECT_EQ(loaded.phoneNumbers().first().number(), QStringLiteral("999"));
    EXPECT_TRUE(loaded.details<CLContactEmail>().isEmpty());
    // Three numbers were imported. Ann's 111 and 112 gave way to 999 and Bob keeps 222, which
    // leaves two rows; old numbers left behind would make it four.
    EXPECT_EQ(rowCount(u"ContactPhones"), 2);

    // Bob still carries the bulk id and goes; Ann lost it with her edit and stays. A second
    // removal then finds nobody, and an empty bulk id is refused as an argument, not treated as a
    // batch without contacts.
    ASSERT_TRUE(backend().removeContacts(helper.bulkId).isSuccess());
    CLStatusCode status;
    backend().getContact(ann.id(), &status);
    EXPECT_TRUE(status.isSuccess());
    backend().getContact(batch.at(1).id(), &status);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(backend().removeContacts(helper.bulkId), CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(backend().removeContacts(QString()), CLStatusCode(SC_INVALID_ARGUMENT));
}

// Each contact of a batch must get the id of its own row. After a contact stored as 40, three more
// become 41, 42 and 43 in list order.
TEST_F(LocalContactsBackendTest, BatchIdsFollowTheLastStoredRowInListOrder)
{
    CLContact fortieth = makeContact("Forty", "Row");
    // store() accepts an id chosen by the caller although no such row exists yet; saveContact()
    // answers SC_NOT_FOUND in that case, as a later test shows.
    fortieth.setId(CLContactId(40, kLocal));
    ASSERT_EQ(store({fortieth}), QList<CLContactId>() << CLContactId(40, kLocal));

    const QList<CLContactId> ids = store({makeContact("A", "1"), makeContact("B", "2"), makeContact("C", "3")});
    EXPECT_EQ(
        ids, QList<CLContactId>() << CLContactId(41, kLocal) << CLContactId(42, kLocal) << CLContactId(43, kLocal));
    // Consecutive numbers alone would not show a mix-up, so the second id is also loaded and has
    // to be B.
    EXPECT_EQ(backend().getContact(ids.at(1), nullptr).value(NAME_FIRST), QStringLiteral("B"));
}

// SQLite by default gives a new row the highest existing id plus one, so deleting the last contact
// would free its number. Anything that still remembers the old id would then reach a stranger.
// Here Bob has id 2 and is deleted, so Cid must get more than 2.
TEST_F(LocalContactsBackendTest, ADeletedContactsIdIsNeverGivenToALaterOneEvenAfterARestart)
{
    const QList<CLContactId> first = store({makeContact("Ann", "", {"1"}), makeContact("Bob", "", {"2"})});
    ASSERT_EQ(first.size(), 2);
    ASSERT_TRUE(backend().removeContact(first.at(1)).isSuccess()) << "the highest id goes";
    const QList<CLContactId> second = store({makeContact("Cid", "", {"3"})});
    ASSERT_EQ(second.size(), 1);
    EXPECT_GT(second.at(0).localId(), first.at(1).localId());

    // Sign out and in again: the highest id ever used is remembered in the file.
    ASSERT_TRUE(backend().removeContact(second.at(0)).isSuccess());
    // Cid is gone before the restart, so no remaining row shows how far the ids had come; Dee can
    // get a higher one only if the file itself remembers it.
    ASSERT_TRUE(storage().Stop().isSuccess());
    ASSERT_TRUE(test().signIn().isSuccess());
    const QList<CLContactId> third = store({makeContact("Dee", "", {"4"})});
    ASSERT_EQ(third.size(), 1);
    EXPECT_GT(third.at(0).localId(), second.at(0).localId());
    EXPECT_EQ(firstNamesFound("e"), QStringList({"Dee"})) << "the new contact has only its own numbers";
    // A phone row left behind by an earlier contact would turn up here as a second number.
    EXPECT_EQ(backend().getContact(third.at(0), nullptr).phoneNumbers().size(), 1);
}

// Phone search reduces long numbers to their last nine digits, so one subscriber is found with or
// without a country code or trunk zero; shorter ones must match whole.
TEST_F(LocalContactsBackendTest, PhoneSearchMatchesTheLastNineDigitsOnlyForLongNumbers)
{
    store({makeContact("International", "", {"00351912345678"}), makeContact("National", "", {"912345678"}),
        makeContact("Trunk", "", {"0912345678"}), makeContact("Short", "", {"12345678"}),
        makeContact("Spaced", "", {"912 345 678"}), makeContact("Other", "", {"00351912345679"})});

    // "+351912345678" is reduced to 912345678, and so are the stored 00351912345678 and
    // 0912345678, so three contacts match. "12345678" has eight digits and finds just Short,
    // though three other numbers end with it. Blanks around the text are dropped but those inside
    // count, which keeps "912 345 678" and "912345678" apart. "%" is no wildcard, and Other,
    // differing in its last digit, matches no case.
    const struct
    {
        const char *text;
        QStringList found;
    } cases[] = {
        {"+351912345678", {"International", "National", "Trunk"}},
        {"351912345678", {"International", "National", "Trunk"}},
        {"912345678", {"International", "National", "Trunk"}},
        {"12345678", {"Short"}},
        {"912 345 678", {"Spaced"}},
        {" 912345678 ", {"International", "National", "Trunk"}},
        {"000000000", {}},
        {"%", {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text);
        // PhoneSearch selects the number comparison; without that argument the helper runs the
        // text search used in the following tests.
        EXPECT_EQ(firstNamesFound(QString::fromLatin1(each.text), ContactSearchFilter::PhoneSearch), each.found);
    }
}

// The typed text must reach SQLite as plain data. Wildcards, the backslash and quotes stand for
// themselves, and names, titles, addresses and numbers are all searched.
TEST_F(LocalContactsBackendTest, TextSearchFindsLiterallyWhatWasTyped)
{
    // Some contacts are decoys: "500" would match "50%" if the percent sign were a wildcard, and
    // "axb" would match "a_b" if the underscore were one.
    store({makeContact("Discount", "50% Ltd"), makeContact("Room", "500"), makeContact("Snake", "a_b"),
        makeContact("Plain", "axb"), makeContact("Path", "C:\\temp"), makeContact("Quote", "O'Neil"),
        makeContact("Zo\u00EB", "Acc\u00E9nt"), makeContact("Emoji", "\U0001F600 smile"),
        makeContact("Mail", "", {}, {"someone@example.org"}), makeContact("Dial", "", {"+44 20 7946 0000"})});
    CLContact titled = makeContact("Titled", "");
    CLContactOrganization organization;
    organization.setValue(ORGANIZATION_TITLE, "Chief Whistler");
    titled.saveDetail(&organization);
    store({titled});

    // The NUL case passes its length, 8, because the text would otherwise end after "Disc" before
    // the back-end saw it. In the long case, "Disc" and 252 x's make exactly 256 characters, so
    // "ount" lies beyond the limit.
    const struct
    {
        QString text;
        QStringList found;
    } cases[] = {
        {"50%", {"Discount"}},
        {"%", {"Discount"}},
        {"_", {"Snake"}},
        {"a_b", {"Snake"}},
        {"\\", {"Path"}},
        {"C:\\t", {"Path"}},
        {"'", {"Quote"}},
        {"o'neil", {"Quote"}},
        {"'; DROP TABLE Contacts; --", {}},
        {"' OR '1'='1", {}},
        {"zo\u00CB", {"Zo\u00EB"}},
        {"ACC\u00C9NT", {"Zo\u00EB"}},
        {"\U0001F600", {"Emoji"}},
        {"example.ORG", {"Mail"}},
        {"7946", {"Dial"}},
        {"whistler", {"Titled"}},
        {"nobody", {}},
        // A NUL ends the text; the rest of a pasted text is not searched for.
        {QString::fromUtf16(u"Disc\0zzz", 8), {"Discount"}},
        // Only the first 256 characters count: no name is longer, and SQLite
        // refuses a pattern of 50,000.
        {QStringLiteral("Disc") + QString(252, QLatin1Char('x')) + QStringLiteral("ount"), {}},
        {QString(60000, QLatin1Char('x')), {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        EXPECT_EQ(firstNamesFound(each.text), each.found);
    }
    // Ten contacts and Titled are still there, so the DROP TABLE typed as a search was not run as
    // SQL.
    EXPECT_EQ(rowCount(u"Contacts"), 11);
    // Blanks alone list everything.
    EXPECT_EQ(firstNamesFound("   ").size(), 11);
}

// Stored and typed text are folded the same way before they are compared, so an accent or capital
// on either side alone makes no difference.
TEST_F(LocalContactsBackendTest, TextSearchIgnoresCaseAndAccentsOnBothSides)
{
    // Puts accents into the address and the department as well, since folding has to cover more
    // than the names.
    CLContact shop = makeContact("Rui", "", {"+351 21 000 0000"}, {"jo\u00E3o@loja.pt"});
    CLContactOrganization organization;
    organization.setValue(ORGANIZATION_DEPARTMENT, QStringLiteral("Pastelaria de Bel\u00E9m"));
    shop.saveDetail(&organization);
    // Decomposed: an e followed by a combining acute accent.
    store({makeContact("Maria", "Concei\u00E7\u00E3o"), makeContact("\u00C2ngela", "Gon\u00E7alves"),
        makeContact("Andre", "Gonzalez"), makeContact("Jose\u0301", "\u00D3scar"), shop,
        makeContact("Klaus", "Gro\u00DFmann"), makeContact("Heidi", "STRA\u1E9EER")});

    const struct
    {
        QString text;
        QStringList found;
    } cases[] = {
        {"conceicao", {"Maria"}},
        {"CONCEI\u00C7\u00C3O", {"Maria"}},
        {"concei\u00E7ao", {"Maria"}},
        {"angela", {"\u00C2ngela"}},
        {"gon\u00E7", {"\u00C2ngela"}},
        {"gonc", {"\u00C2ngela"}},
        {"jos\u00E9", {"Jose\u0301"}},
        {"oscar", {"Jose\u0301"}},
        {"belem", {"Rui"}},
        {"joao@", {"Rui"}},
        {"andr\u00E9", {"Andre"}},
        // As capitals write a sharp s, small or capital.
        {"GROSSMANN", {"Klaus"}},
        {"gro\u00DF", {"Klaus"}},
        {"grossm", {"Klaus"}},
        {"Stra\u00DFer", {"Heidi"}},
        {"strasser", {"Heidi"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        EXPECT_EQ(firstNamesFound(each.text), each.found);
    }
}

// The folded search text is stored with the contact, so each way of writing a contact must renew
// it. An import is checked first, then an edit, then a change of the favourite flag.
TEST_F(LocalContactsBackendTest, EditedAndImportedContactsAreFoundByWhatTheyHoldNow)
{
    QList<CLContact> batch;
    batch << makeContact("Ann", "Lopes", {"912000111"}, {"ann@old.pt"}) << makeContact("Bob", "Ray");
    SaveContactsHelper import(&batch);
    ASSERT_TRUE(backend().saveContacts(&import).isSuccess());
    // The import has to store search text for names, addresses and numbers, not just for single
    // saves.
    for (const char *text : {"lopes", "ann@old", "912000111"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(firstNamesFound(text), QStringList({"Ann"}));
    }

    CLContact renamed = makeContact("Ann", "Gro\u00DFmann", {"213000222"}, {"ann@new.pt"});
    // With the id and UUID of the imported Ann, the newly built contact replaces her instead of
    // becoming a third entry.
    renamed.setId(batch.at(0).id());
    CLContactUuid uuid = batch.at(0).detail<CLContactUuid>();
    renamed.saveDetail(&uuid);
    ASSERT_TRUE(backend().saveContact(renamed).isSuccess());
    // A change that rewrites only another column keeps the search text.
    ASSERT_TRUE(backend().setFavoriteContact(renamed.id(), true).isSuccess());

    // The first three texts belong to the old Ann and must find nobody; a stale search text would
    // still find her. Bob was not edited and has to remain findable.
    const struct
    {
        const char *text;
        QStringList found;
    } cases[] = {
        {"lopes", {}},
        {"ann@old", {}},
        {"912000111", {}},
        {"GROSSMANN", {"Ann"}},
        {"ann@new", {"Ann"}},
        {"213000222", {"Ann"}},
        {"ray", {"Bob"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(firstNamesFound(each.text), each.found);
    }
    // Phone search is a separate kind of search, so the replaced number is checked there too.
    EXPECT_EQ(firstNamesFound("213000222", ContactSearchFilter::PhoneSearch), QStringList({"Ann"}));
}

// A book of the version before stored search texts: the upgrade folds every
// contact once, in one transaction that an interruption leaves undone.
TEST_F(LocalContactsBackendTest, AnOlderBookGetsItsSearchTextAndItsContactsAreFound)
{
    // The second address and the department are there to show that the upgrade gathers all of a
    // contact's texts, not just the name and the first address.
    CLContact shop = makeContact("Klaus", "Gro\u00DFmann", {"+49 30 1234"}, {"klaus@beispiel.de", "k@zweite.de"});
    CLContactOrganization organization;
    organization.setValue(ORGANIZATION_DEPARTMENT, QStringLiteral("B\u00E4ckerei"));
    shop.saveDetail(&organization);
    store({shop, makeContact("Ana", "Concei\u00E7\u00E3o"), makeContact("Rui", "", {"300"})});
    // This reference serves up to Stop(); after the next sign-in the database is fetched anew.
    SqliteDatabase &book = *storage().GetDatabase(StorageManager::DATABASE_USER);
    // Turns the current book back into an older one: the column goes, and both version marks, the
    // VERSION table and SQLite's user_version, are set back so that the next sign-in upgrades it.
    ASSERT_TRUE(book.execute(CLString(u"ALTER TABLE Contacts DROP COLUMN search_text; UPDATE VERSION SET VERSION = "
                                      u"258; PRAGMA user_version = 0;")));
    // Stands for an upgrade cut off half-way.
    ASSERT_TRUE(book.execute(
        CLString(u"CREATE TRIGGER cut_off BEFORE UPDATE ON Contacts BEGIN SELECT RAISE(ABORT, 'cut off'); END;")));
    ASSERT_TRUE(storage().Stop().isSuccess());

    // The trigger aborts the upgrade's first update of a contact, and a failed upgrade has to fail
    // the sign-in instead of opening a half-converted book.
    EXPECT_FALSE(test().signIn().isSuccess());
    QVariant value;
    ASSERT_TRUE(
        onClosedFile(u"SELECT count(*) FROM pragma_table_info('Contacts') WHERE name = 'search_text';", &value));
    EXPECT_EQ(value.toInt(), 0) << "the added column went back with the rest";
    // The version mark has to stay old as well; if it had moved on, the next sign-in would take
    // the book as done and never fold its contacts.
    ASSERT_TRUE(onClosedFile(u"PRAGMA user_version;", &value));
    EXPECT_EQ(value.toInt(), 0);
    // With the obstacle gone, the same file has to upgrade normally, which shows that the
    // interrupted attempt left nothing in the way.
    ASSERT_TRUE(onClosedFile(u"DROP TRIGGER cut_off;"));

    ASSERT_TRUE(test().signIn().isSuccess());
    // Klaus is found by surname, department, both addresses and part of his number, Ana by her
    // folded surname and Rui by a number alone.
    const struct
    {
        const char *text;
        QStringList found;
    } cases[] = {
        {"grossmann", {"Klaus"}},
        {"backerei", {"Klaus"}},
        {"beispiel", {"Klaus"}},
        {"zweite", {"Klaus"}},
        {"30 1234", {"Klaus"}},
        {"conceicao", {"Ana"}},
        {"300", {"Rui"}},
        {"nobody", {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(firstNamesFound(each.text), each.found);
    }
    EXPECT_EQ(storage()
                  .GetDatabase(StorageManager::DATABASE_USER)
                  ->queryValue(CLString(u"PRAGMA user_version;"), nullptr)
                  .toInt(),
        StorageManager::kCurrentVersion);

    // A contact that an older program adds to the upgraded book is folded when it opens next.
    ASSERT_TRUE(storage().Stop().isSuccess());
    // The row is written without search_text, which therefore stays NULL. The version mark is
    // already current, so the next sign-in has to notice the missing text itself.
    ASSERT_TRUE(onClosedFile(u"INSERT INTO Contacts (assigned_uid, first_name, last_name) VALUES "
                             u"('{5a1d2b6e-0000-4000-8000-000000000001}', 'Z\u00E9', 'Stra\u00DFer');"));
    ASSERT_TRUE(test().signIn().isSuccess());
    EXPECT_EQ(firstNamesFound("STRASSER"), QStringList({"Z\u00E9"}));
    // The argument is placed behind FROM, so it can carry a condition; no contact may be left
    // without search text.
    EXPECT_EQ(rowCount(u"Contacts WHERE search_text IS NULL"), 0);
}

// A search with 600 matches must still attach numbers and addresses to the right contacts. All
// share the same number and address, so each must show exactly one of both: none means lost rows,
// more means rows of others.
TEST_F(LocalContactsBackendTest, ManySearchMatchesStillCarryTheirNumbersAndAddresses)
{
    QList<CLContact> many;
    for (int i = 0; i < 600; ++i)
        many.append(makeContact(QStringLiteral("Person%1").arg(i), "Same", {"5550000"}, {"p@example.org"}));
    store(many);
    QList<CLContact> found;
    ASSERT_TRUE(backend().listContacts(found, ContactSearchFilter("same", 0)).isSuccess());
    ASSERT_EQ(found.size(), 600);
    for (const CLContact &contact : found) {
        // ASSERT ends the test at the first wrong contact, which avoids hundreds of equal
        // messages.
        ASSERT_EQ(contact.phoneNumbers().size(), 1);
        ASSERT_EQ(contact.details<CLContactEmail>().size(), 1);
    }
}

TEST_F(LocalContactsBackendTest, FavouritesAreStoredAndAnUnknownContactIsReported)
{
    const CLContactId id = store({makeContact("Ann", "Lee")}).first();
    // Drops the event of the store, so that the check below sees just what the favourite change
    // sent.
    events().clear();
    ASSERT_TRUE(backend().setFavoriteContact(id, true).isSuccess());
    EXPECT_TRUE(backend().getContact(id, nullptr).variantValue(FAVORITE_FLAG).toBool());
    EXPECT_EQ(events().onlyIds(ContactsUpdatedEvent::Type), QList<CLContactId>() << id);
    ASSERT_TRUE(backend().setFavoriteContact(id, false).isSuccess());
    EXPECT_FALSE(backend().getContact(id, nullptr).variantValue(FAVORITE_FLAG).toBool());

    events().clear();
    // An id without a row and an id of another back-end give different codes, and neither may
    // announce a change that did not happen.
    EXPECT_EQ(backend().setFavoriteContact(CLContactId(777, kLocal), true), CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(backend().setFavoriteContact(CLContactId(1, "qb:ldap:Company"), true), CLStatusCode(SC_BUG));
    EXPECT_TRUE(events().events().empty());
}

// Removing a contact also deletes its phone and e-mail rows. Ids of other back-ends are skipped,
// each with a status and a warning, and do not stop the removal of the local ones.
TEST_F(LocalContactsBackendTest, RemovalTakesNumbersAndAddressesAlongAndSkipsOtherBackEnds)
{
    const QList<CLContactId> ids
        = store({makeContact("Ann", "", {"1"}, {"a@x"}), makeContact("Bob", "", {"2"}, {"b@x"})});
    events().clear();

    LogCapture log;
    QList<CLStatusCode> statuses;
    const QList<CLContactId> remote = {CLContactId(1, "contacts:lync"), CLContactId(2, "contacts:lync")};
    // With no local id in the list nothing is removed: the call returns false, gives one status
    // per id and sends no event.
    EXPECT_FALSE(backend().removeContacts(remote, &statuses));
    EXPECT_EQ(
        statuses, QList<CLStatusCode>() << CLStatusCode(SC_INVALID_ARGUMENT) << CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(log.count("WARNING", "Trying to remove unknown contact (maybe remote?)"), 2);
    EXPECT_TRUE(events().events().empty());

    statuses.clear();
    const QList<CLContactId> mixed = {ids.at(0), CLContactId(3, "contacts:lync")};
    // One removed contact is enough for true, so a caller has to read the statuses to learn about
    // the skipped id. The event carries the list as it was passed, the foreign id included.
    EXPECT_TRUE(backend().removeContacts(mixed, &statuses));
    EXPECT_EQ(statuses.size(), 2);
    EXPECT_EQ(events().onlyIds(ContactsDeletedEvent::Type), mixed);
    EXPECT_EQ(rowCount(u"Contacts"), 1);
    // Ann's row went with her and Bob's is left; removing Bob below empties the table.
    EXPECT_EQ(rowCount(u"ContactPhones"), 1);
    EXPECT_EQ(rowCount(u"ContactEmails"), 1);
    EXPECT_EQ(backend().removeContact(ids.at(1)), CLStatusCode());
    EXPECT_EQ(rowCount(u"ContactPhones"), 0);
}

TEST_F(LocalContactsBackendTest, ContactsOfOtherBackEndsOrMissingRowsAreRefused)
{
    CLStatusCode status;
    // A refused load returns an empty contact, and the status tells why: a foreign URI is an
    // invalid argument, a local id without a row is not found.
    EXPECT_TRUE(backend().getContact(CLContactId(1, "contacts:lync"), &status).isEmpty());
    EXPECT_EQ(status, CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_TRUE(backend().getContact(CLContactId(5, kLocal), &status).isEmpty());
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));

    // Saving under an id no row has must not leave numbers without a contact.
    CLContact ghost = makeContact("Ghost", "", {"123"});
    ghost.setId(CLContactId(5, kLocal));
    EXPECT_EQ(backend().saveContact(ghost), CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(rowCount(u"ContactPhones"), 0);
    // The same number under a foreign URI is refused with the other code, and none of the refused
    // calls sends an event.
    ghost.setId(CLContactId(5, "contacts:lync"));
    EXPECT_EQ(backend().saveContact(ghost), CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_TRUE(events().events().empty());
}

// A batch is written as a whole or not at all. The contact row can be inserted but its number
// cannot, so the finished part has to be rolled back.
TEST_F(LocalContactsBackendTest, AFailedBatchLeavesNothingHalfWritten)
{
    // Without the phone table the second insert of the batch fails.
    ASSERT_TRUE(storage().GetDatabase(StorageManager::DATABASE_USER)->execute(CLString(u"DROP TABLE ContactPhones;")));
    QList<CLContact> batch;
    batch << makeContact("Ann", "", {"1"}) << makeContact("Bob", "", {"2"});
    QList<CLStatusCode> statuses;
    EXPECT_FALSE(backend().saveContacts(batch, &statuses));
    // Both contacts report the failure, since neither was kept.
    EXPECT_EQ(statuses, QList<CLStatusCode>() << CLStatusCode(SC_UNKNOWN) << CLStatusCode(SC_UNKNOWN));
    EXPECT_EQ(rowCount(u"Contacts"), 0);
    // The ids must not stay in the list: they would name rows that were rolled back, and a later
    // save would take the contacts for existing ones.
    EXPECT_FALSE(batch.at(0).id().isValid());
    EXPECT_TRUE(events().events().empty());

    CLContact single = makeContact("Cy", "", {"3"});
    EXPECT_EQ(backend().saveContact(single), CLStatusCode(SC_UNKNOWN));
    // The status list is optional and may be null. An empty batch also returns false, so false
    // does not always mean a database error.
    EXPECT_FALSE(backend().saveContacts(batch, nullptr));
    QList<CLContact> none;
    EXPECT_FALSE(backend().saveContacts(none, &statuses));
}

// After Stop() queries cannot run. Each listing has to return an error, because an empty list with
// a success code would look to the user like lost contacts.
TEST_F(LocalContactsBackendTest, AClosedDatabaseIsReportedNotMistakenForAnEmptyBook)
{
    store({makeContact("Ann", "")});
    ASSERT_TRUE(storage().Stop().isSuccess());
    LogCapture log;
    QList<CLContact> all;
    EXPECT_EQ(backend().listContacts(all), CLStatusCode(SC_UNKNOWN));
    EXPECT_EQ(backend().listContacts(all, ContactSearchFilter("ann", 0)), CLStatusCode(SC_UNKNOWN));
    QList<CLContactId> ids;
    EXPECT_EQ(backend().listContactIds(ids), CLStatusCode(SC_UNKNOWN));
    EXPECT_TRUE(log.contains("ERROR | LocalContactsBackend | LocalContactsBackend::listContacts | "
                             "Failed to query contact list"));
    CLContact contact = makeContact("Bob", "");
    EXPECT_FALSE(backend().saveContact(contact).isSuccess());
    // The failed listings added nothing, so the status and not the list tells a closed book from
    // an empty one.
    EXPECT_TRUE(all.isEmpty());
}

// The 0 returned here is no count: SC_NOT_IMPLEMENTED says so, and a caller that needs the number
// can list the ids, which in a new book start at 1.
TEST_F(LocalContactsBackendTest, CountingIsLeftToOtherBackEnds)
{
    CLStatusCode status;
    EXPECT_EQ(backend().contactsCount(&status), 0);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_IMPLEMENTED));
    QList<CLContactId> ids;
    store({makeContact("Ann", ""), makeContact("Bob", "")});
    ASSERT_TRUE(backend().listContactIds(ids).isSuccess());
    EXPECT_EQ(ids, QList<CLContactId>() << CLContactId(1, kLocal) << CLContactId(2, kLocal));
}
