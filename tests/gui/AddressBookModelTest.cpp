/*
 * Runs AddressBookModel against a signed-in core and checks its rows as plain text, through
 * loading, live changes, dragging, sign-out and large books. The fixture builds the core, then the
 * controller that hands out the model, then a tester that watches the model, and signs in last.
 * Tests change contacts through the contact service or by dispatching events, and run the event
 * loop until the rows match or time runs out. A scripted back-end plays the directory; it must be
 * registered and unregistered while the core exists.
 */
#include "AddressBookModel.h"
#include "AddressBookController.h"
#include "CLContactDisplayInfo.h"
#include "CLContactOrganization.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactListResetEvent.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "EventDispatcher.h"
#include "PhoneNumberResolver.h"

#include "../contacts/ScriptedBackends.h"
#include "ScopedWindowLanguage.h"
#include "SignedInCore.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The full size in the sanitizer tree; ThreadSanitizer, many times slower, loads a fifth.
#if defined(__SANITIZE_THREAD__)
constexpr int kBookSize = 2000;
#else
// The size has to stay well above 26, also after the divisions by four in the batch test, because
// the expected row counts assume that every letter from A to Z has a contact and so a header.
constexpr int kBookSize = 10000;
#endif

// The separators of a sort key: kRecord stands after the section letter, kUnit between the two
// name parts. Alpha Zulu sorted by first name gives A, kRecord, Alpha, kUnit, Zulu.
const QChar kUnit(0x1F);
const QChar kRecord(0x1E);

// The rows as text: a header as its letter in brackets, a contact as its display name.
QStringList describe(const AddressBookModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        // Headers are told apart by their role and not by their text, so a contact whose name
        // looks like a header cannot pass for one.
        if (index.data(AbstractContactsModel::SectionHeaderRole).toBool())
            rows << QStringLiteral("[%1]").arg(index.data(AbstractContactsModel::SectionLetterRole).toChar());
        else
            rows << index.data().toString();
    }
    return rows;
}

// Every row in sort order, and a header exactly where the letter changes.
void expectSortedIntoSections(const AddressBookModel &model)
{
    // Both start out empty, so the first key passes the comparison and the first row has to be a
    // header, since its letter differs from the null character.
    QString previous;
    QChar letter;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QString key = index.data(AbstractContactsModel::SortKeyRole).toString();
        // Equal neighbours are allowed. A header's key takes part too, so it may not sort after
        // the first contact below it. A failed ASSERT leaves only this function; the calling test
        // goes on but counts as failed.
        ASSERT_LE(QString::localeAwareCompare(previous, key), 0) << row;
        const QChar rowLetter = index.data(AbstractContactsModel::SectionLetterRole).toChar();
        ASSERT_EQ(index.data(AbstractContactsModel::SectionHeaderRole).toBool(), rowLetter != letter) << row;
        previous = key;
        letter = rowLetter;
    }
}

// Owns the core, the controller, the model tester and, where a test makes one, the directory
// back-end. Tests call start() themselves because the profile differs between them.
class AddressBookModelTest : public ::testing::Test
{
protected:
    void start(const char *opCo)
    {
        // The controller is built on the core's communicator, so the core comes first. Signing in
        // comes last, so that the model and its tester already exist when the first contacts load.
        m_core.reset(new SignedInCore(opCo));
        m_controller.reset(new AddressBookController(m_core->communicator()));
        // In fatal mode an inconsistent row signal or index ends the program on the spot, so each
        // change the tests make to the rows is also a check of the model's signals.
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        ASSERT_TRUE(m_core->signIn());
    }

    void TearDown() override
    {
        // The core was given a plain pointer, so the back-end has to be unregistered while both
        // still exist. Without a directory this is skipped, which also keeps m_core from being
        // used when it is null.
        if (m_directory)
            m_core->contacts().unregisterBackend(m_directory.get());
        // Users go before what they use: the tester watches the controller's model, and the
        // controller works on the core. All pointers are null afterwards, so tests may call
        // TearDown() between their cases and gtest may call it again at the end.
        m_tester.reset();
        m_controller.reset();
        m_core.reset();
        m_directory.reset();
    }

    // Usable only between start() and TearDown(), and a new start() gives a new model, so indexes
    // and spies must not be carried over.
    AddressBookModel *model() { return m_controller->addressBookModel(); }

    bool waitForRows(const QStringList &expected)
    {
        // Compares the complete list each time, so a passing state with a header missing or a
        // contact still to come does not end the wait.
        return RunEventsUntil([&] { return describe(*model()) == expected; }, 20000);
    }

    // Signs out and in again, so the model loads everything at once.
    bool reload() { return m_core->signOut() && m_core->signIn(); }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_controller;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Owned here and not by the core, which gets only the pointer. Left to the implicit
    // destruction order it would go first, while still registered, so TearDown() sees to it.
    std::unique_ptr<ScriptedBackend> m_directory;
};

} // namespace

TEST_F(AddressBookModelTest, LoadsSortedIntoSectionsAndFollowsAddUpdateAndDelete)
{
    start("DI-DI");
    // Saved out of order, with a lower-case and an accented name among them, so that the expected
    // list can only come from the model's own sorting.
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Bob"), QString()).isValid());
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("alice"), QString()).isValid());
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("\u00c1lvaro"), QString()).isValid());
    // With no name the number serves as the display name, and the row falls under the # section,
    // which stands after the letters.
    ASSERT_TRUE(m_core->saveContact(QString(), QString(), {"0612345"}).isValid());
    const CLContactId carl = m_core->saveContact(QStringLiteral("Carl"), QString(), {"555"});
    ASSERT_TRUE(carl.isValid());
    ASSERT_TRUE(reload());
    ASSERT_TRUE(waitForRows({"[A]", "alice", "\u00c1lvaro", "[B]", "Bob", "[C]", "Carl", "[#]", "0612345"}))
        << describe(*model()).join(QLatin1Char('|')).toStdString();

    // Added: placed by its key, with a header of its own when its letter is new.
    const CLContactId dora = m_core->saveContact(QStringLiteral("Dora"), QString());
    // One saved contact brings in two rows here, since no D section existed. Nothing is reloaded,
    // so the other rows stay as they are.
    ASSERT_TRUE(
        waitForRows({"[A]", "alice", "\u00c1lvaro", "[B]", "Bob", "[C]", "Carl", "[D]", "Dora", "[#]", "0612345"}));

    // Renamed out of its section: the empty section loses its header.
    CLContact renamed = SignedInCore::makeContact(QStringLiteral("Eve"), QString(), {"555"});
    // The id of Carl turns this save into an update. The row leaves C, whose header goes with it,
    // and comes back as Eve under a new E header.
    renamed.setId(carl);
    ASSERT_TRUE(m_core->contacts().saveContact(renamed).isSuccess());
    ASSERT_TRUE(
        waitForRows({"[A]", "alice", "\u00c1lvaro", "[B]", "Bob", "[D]", "Dora", "[E]", "Eve", "[#]", "0612345"}));

    // Deleted: the last of a section takes its header along; one of two does not.
    ASSERT_TRUE(m_core->contacts().removeContact(dora).isSuccess());
    ASSERT_TRUE(waitForRows({"[A]", "alice", "\u00c1lvaro", "[B]", "Bob", "[E]", "Eve", "[#]", "0612345"}));
    const QModelIndex alvaro = model()->index(2, 0);
    ASSERT_TRUE(m_core->contacts().removeContact(model()->contactId(alvaro)).isSuccess());
    ASSERT_TRUE(waitForRows({"[A]", "alice", "[B]", "Bob", "[E]", "Eve", "[#]", "0612345"}));

    // A contact announced twice stays one row.
    m_core->communicator()->GetEventDispatcher()->Dispatch(
        ContactsAddedEvent({model()->contactId(model()->index(1, 0))}));
    // The condition is never true, so the loop runs for the whole time and a second alice row
    // would get its chance to appear. Comparing at once could pass before the event had been
    // handled.
    RunEventsUntil([] { return false; }, 300);
    EXPECT_EQ(describe(*model()), QStringList({"[A]", "alice", "[B]", "Bob", "[E]", "Eve", "[#]", "0612345"}));

    // The lookups the call models use.
    EXPECT_EQ(model()->indexOfNumber(QStringLiteral("555")).data().toString(), QStringLiteral("Eve"));
    // Carries nothing but the id, so the name read below can only have been filled in by
    // refreshContact(). It is Eve because the rename kept Carl's id.
    CLContact probe;
    probe.setId(carl);
    ASSERT_TRUE(model()->refreshContact(probe).isSuccess());
    EXPECT_EQ(probe.displayName(), QStringLiteral("Eve"));
    // A well-formed id that no row has gives "not found", whereas a contact without an id, as
    // below, is an invalid argument.
    probe.setId(CLContactId(999999, QStringLiteral("contacts:local")));
    EXPECT_EQ(model()->refreshContact(probe), CLStatusCode(SC_NOT_FOUND));
    CLContact unsaved = SignedInCore::makeContact(QStringLiteral("New"), QString());
    EXPECT_EQ(model()->refreshContact(unsaved), CLStatusCode(SC_INVALID_ARGUMENT));
    // Eve is at row 5, after [A], alice, [B], Bob and [E]. A search with 0 and 3 stops short of
    // it; one with 3 and 0 reaches it, so a second argument of 0 does not mean an empty range.
    EXPECT_EQ(model()->indexOf(carl, 0, 3), QModelIndex()) << "outside the rows asked";
    EXPECT_TRUE(model()->indexOf(carl, 3, 0).isValid());

    // Signing out empties the model.
    ASSERT_TRUE(m_core->signOut());
    // Checked without a further wait: the rows must be gone by the time signOut() returns.
    EXPECT_EQ(model()->rowCount(), 0);
}

// On a machine whose locale orders by code (C), the window's language still decides.
TEST_F(AddressBookModelTest, AccentedNamesSortWithTheirLettersInTheWindowsLanguage)
{
    start("DI-DI");
    // Has to be in place before the names are saved and loaded, since it decides how they are
    // compared.
    const ScopedWindowLanguage portuguese(QLocale(QLocale::Portuguese, QLocale::Portugal));
    for (const char *name : {"\u00D3scar", "Zacarias", "\u00C2ngela", "Bruno", "\u00C1lvares", "Olga", "Abel"})
        ASSERT_TRUE(m_core->saveContact(QString::fromUtf8(name), QString()).isValid());
    ASSERT_TRUE(reload());
    const QStringList loaded = {
        "[A]", "Abel", "\u00C1lvares", "\u00C2ngela", "[B]", "Bruno", "[O]", "Olga", "\u00D3scar", "[Z]", "Zacarias"};
    EXPECT_TRUE(waitForRows(loaded)) << describe(*model()).join(QLatin1Char('|')).toStdString();

    // Added one by one to the loaded book: placed the same way.
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("\u00C1gata"), QString()).isValid());
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("\u00C9lio"), QString()).isValid());
    EXPECT_TRUE(waitForRows({"[A]", "Abel", "\u00C1gata", "\u00C1lvares", "\u00C2ngela", "[B]", "Bruno", "[E]",
        "\u00C9lio", "[O]", "Olga", "\u00D3scar", "[Z]", "Zacarias"}))
        << describe(*model()).join(QLatin1Char('|')).toStdString();
}

// Only the header differs between the profiles. The directory's Bruno keeps his alphabetical place
// between Anna and Cleo, so with grouping the $ section sits in the middle of the list and not at
// an end.
TEST_F(AddressBookModelTest, DirectoryRowsGroupUnderDollarExceptOnTheProfileWithoutGrouping)
{
    struct Case
    {
        const char *opCo;
        QStringList rows;
    } cases[] = {
        {"KS-UK", {"[A]", "Anna", "[$]", "Bruno", "[C]", "Cleo"}},
        {"DI-DI", {"[A]", "Anna", "[B]", "Bruno", "[C]", "Cleo"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opCo);
        // The profile is fixed when the core is made, so each case needs a fresh one. On the first
        // pass there is nothing to take down and the call does nothing.
        TearDown();
        start(c.opCo);
        ASSERT_TRUE(m_core->saveContact(QStringLiteral("Anna"), QString()).isValid());
        ASSERT_TRUE(m_core->saveContact(QStringLiteral("Cleo"), QString()).isValid());
        ASSERT_TRUE(waitForRows({"[A]", "Anna", "[C]", "Cleo"}));
        m_directory.reset(new ScriptedBackend(QStringLiteral("qb:ldap:corp")));
        m_directory->add(1, QStringLiteral("Bruno"), QStringLiteral("700"));
        // The contact is added before the back-end is registered and the reset is announced, so
        // the load that follows finds it. The event carries the same id the back-end was made
        // with.
        ASSERT_TRUE(m_core->contacts().registerBackend(m_directory.get()).isSuccess());
        m_core->communicator()->GetEventDispatcher()->Dispatch(ContactListResetEvent(QStringLiteral("qb:ldap:corp")));
        ASSERT_TRUE(waitForRows(c.rows)) << describe(*model()).join(QLatin1Char('|')).toStdString();
        // The header of Bruno's section is row 2 in both cases, so row 3 is always the directory
        // contact and row 1 the local Anna.
        EXPECT_TRUE(model()->isReadOnly(model()->index(3, 0)));
        EXPECT_FALSE(model()->isReadOnly(model()->index(1, 0)));

        // The reset of the directory drops its rows before they load again.
        m_directory->contacts.clear();
        m_core->communicator()->GetEventDispatcher()->Dispatch(ContactListResetEvent(QStringLiteral("qb:ldap:corp")));
        ASSERT_TRUE(waitForRows({"[A]", "Anna", "[C]", "Cleo"}));
    }
}

TEST_F(AddressBookModelTest, NameFormatsAndSortKeysFollowTheTwoSettings)
{
    start("DI-DI");
    // The spies are connected before the first setOrders(), because the counts checked below
    // include the change made by the first case.
    QSignalSpy sortChanged(model(), &AbstractContactsModel::sortOrderChanged);
    QSignalSpy namesChanged(model(), &AbstractContactsModel::namesDisplayOrderChanged);
    // One contact under one pair of settings, with the display name and sort key that
    // prepareContact() has to write into it.
    struct Case
    {
        // With 1 the key begins with the first name, with 0 with the last name. A missing part is
        // skipped: the contact with only a first name still sorts under A at 0.
        int sortOrder;
        // With 1 the name reads "Alpha Zulu", with 0 "Zulu, Alpha". With a single part there is no
        // comma.
        int namesOrder;
        QString first;
        QString last;
        QString display;
        QString key;
    } cases[] = {
        {1, 1, QStringLiteral("Alpha"), QStringLiteral("Zulu"), QStringLiteral("Alpha Zulu"),
            QStringLiteral("A") + kRecord + QStringLiteral("Alpha") + kUnit + QStringLiteral("Zulu")},
        {0, 1, QStringLiteral("Alpha"), QStringLiteral("Zulu"), QStringLiteral("Alpha Zulu"),
            QStringLiteral("Z") + kRecord + QStringLiteral("Zulu") + kUnit + QStringLiteral("Alpha")},
        {0, 0, QStringLiteral("Alpha"), QStringLiteral("Zulu"), QStringLiteral("Zulu, Alpha"),
            QStringLiteral("Z") + kRecord + QStringLiteral("Zulu") + kUnit + QStringLiteral("Alpha")},
        {0, 0, QStringLiteral("  Alpha "), QString(), QStringLiteral("Alpha"),
            QStringLiteral("A") + kRecord + QStringLiteral("Alpha")},
        {1, 0, QString(), QStringLiteral("\u00e9mile"), QStringLiteral("\u00e9mile"),
            QStringLiteral("E") + kRecord + QStringLiteral("\u00e9mile")},
        {1, 1, QStringLiteral("7 Seas"), QString(), QStringLiteral("7 Seas"),
            QString(QChar(0x2126)) + kRecord + QStringLiteral("7 Seas")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.display.toStdString());
        // The orders must be set first, as prepareContact() builds the name and the key from those
        // in force when it runs.
        model()->setOrders(c.sortOrder, c.namesOrder);
        CLContact contact = SignedInCore::makeContact(c.first, c.last);
        model()->prepareContact(&contact);
        EXPECT_EQ(contact.displayName(), c.display);
        EXPECT_EQ(contact.value(DISPLAY_ORDER_STRING), c.key);
    }
    // Only a real change is signalled. The sort orders run 1, 0, 0, 0, 1, 1, which makes three
    // changes from a start at 0; the name orders run 1, 1, 0, 0, 0, 1, which makes two from a
    // start at 1.
    EXPECT_EQ(sortChanged.size(), 3);
    EXPECT_EQ(namesChanged.size(), 2);
    // The first change is the third case's switch to 0, where the last name is shown first.
    EXPECT_EQ(namesChanged.at(0).at(0).toInt(), AbstractContactsModel::SecondNamePartRole);

    // Without names: the organisation, then the preferred number.
    CLContact company;
    CLContactOrganization organization;
    organization.setValue(ORGANIZATION_NAME, QStringLiteral("Acme"));
    company.saveDetail(&organization);
    model()->prepareContact(&company);
    EXPECT_EQ(company.displayName(), QStringLiteral("Acme"));
    CLContact numberOnly = SignedInCore::makeContact(QString(), QString(), {"0612"});
    // Which number is preferred is stored per kind of action, and the name is taken from the one
    // preferred for voice calls.
    numberOnly.setPreferredDetail(numberOnly.phoneNumbers().first(), QStringLiteral("voiceCall"));
    model()->prepareContact(&numberOnly);
    EXPECT_EQ(numberOnly.displayName(), QStringLiteral("0612"));
    EXPECT_EQ(model()->contactData(numberOnly, Qt::ToolTipRole).toString(), QStringLiteral("0612"))
        << "a name that is the number is not repeated";

    // The settings themselves reorder the rows and keep the selection on its contact.
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Alpha"), QStringLiteral("Zulu")).isValid());
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Yann"), QStringLiteral("Beta")).isValid());
    // From here on the orders come from the configuration and not from setOrders(), so the model
    // has to notice the change itself.
    m_core->configuration().SetIntValue(CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER, 1, false);
    m_core->configuration().SetIntValue(CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER, 1, false);
    ASSERT_TRUE(waitForRows({"[A]", "Alpha Zulu", "[Y]", "Yann Beta"}));
    // Follows its contact from row 1 to row 3 when the order changes. It would turn invalid if the
    // model reset itself instead of moving its rows, and a view would lose its selection in the
    // same way.
    const QPersistentModelIndex alpha(model()->index(1, 0));
    m_core->configuration().SetIntValue(CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER, 0, false);
    ASSERT_TRUE(waitForRows({"[B]", "Yann Beta", "[Z]", "Alpha Zulu"}));
    EXPECT_EQ(alpha.data().toString(), QStringLiteral("Alpha Zulu"));
}

TEST_F(AddressBookModelTest, DragPayloadRoundTripsAndRejectsOtherVersions)
{
    start("DI-DI");
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Ann"), QStringLiteral("Lee"), {"+39061", "200"}).isValid());
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Nobody"), QString()).isValid());
    ASSERT_TRUE(waitForRows({"[L]", "Ann Lee", "[N]", "Nobody"}));

    // A plain index, good only while no row moves. Nothing before its last use below adds, removes
    // or reorders rows.
    const QModelIndex ann = model()->index(1, 0);
    EXPECT_TRUE(model()->flags(ann) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model()->flags(model()->index(3, 0)) & Qt::ItemIsDragEnabled) << "no numbers, no drag";
    EXPECT_EQ(model()->flags(model()->index(0, 0)), Qt::NoItemFlags) << "a header";
    // Only a single contact can be dragged. Nobody alone does give a payload further down, so it
    // is the second row that makes this null and not the missing number.
    EXPECT_EQ(model()->mimeData({ann, model()->index(3, 0)}), nullptr);

    CLContact original = model()->contact(ann);
    // Marks the second number, 200, so that the copy can show that the preference travels along
    // and is not simply the first number.
    original.setPreferredDetail(original.phoneNumbers().at(1), QStringLiteral("voiceExtension"));
    std::unique_ptr<QMimeData> mime(AbstractContactsModel::createMimeData(original));
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(AbstractContactsModel::hasContactMimeData(mime.get()));
    // Starts as a failure, so the success checked below must have been written by the call.
    CLStatusCode status(SC_UNKNOWN);
    const CLContact copy = AbstractContactsModel::contactFromMimeData(mime.get(), &status);
    EXPECT_TRUE(status.isSuccess());
    // The id stays behind, so the copy counts as a contact that has not been saved.
    EXPECT_FALSE(copy.id().isValid());
    EXPECT_EQ(copy.displayName(), QStringLiteral("Ann Lee"));
    ASSERT_EQ(copy.phoneNumbers().size(), 2);
    EXPECT_EQ(copy.phoneNumbers().at(0).number(), QStringLiteral("+39061"));
    EXPECT_EQ(copy.phoneNumbers().at(0).type(), 1);
    EXPECT_EQ(preferredExtensionNumber(copy).number(), QStringLiteral("200"));

    // Without numbers: version, name, then four zero bytes.
    std::unique_ptr<QMimeData> bare(model()->mimeData({model()->index(3, 0)}));
    ASSERT_NE(bare, nullptr);
    QByteArray expected;
    expected.append(char(1));
    // The name as QDataStream writes a string: a four-byte length of 12, high byte first, then the
    // six letters of Nobody at two bytes each.
    expected.append(QByteArray::fromHex("0000000c004e006f0062006f00640079"));
    expected.append(QByteArray(4, '\0'));
    EXPECT_EQ(bare->data(QLatin1String(AbstractContactsModel::MimeType)).toHex(), expected.toHex());

    QByteArray other = bare->data(QLatin1String(AbstractContactsModel::MimeType));
    // Only the version byte changes and the rest stays well formed, so the refusal can have no
    // other cause.
    other[0] = 2;
    QMimeData versionTwo;
    versionTwo.setData(QLatin1String(AbstractContactsModel::MimeType), other);
    EXPECT_TRUE(AbstractContactsModel::contactFromMimeData(&versionTwo, &status).isEmpty());
    EXPECT_EQ(status, CLStatusCode(SC_INVALID_ARGUMENT));
    // One byte of version, four of length and fourteen for the seven characters of "Ann Lee" make
    // 19, so a cut at 30 keeps the whole name and loses part of the numbers. No status is passed
    // here, as it is optional.
    QMimeData cut;
    cut.setData(QLatin1String(AbstractContactsModel::MimeType),
        mime->data(QLatin1String(AbstractContactsModel::MimeType)).left(30));
    EXPECT_EQ(AbstractContactsModel::contactFromMimeData(&cut).displayName(), QStringLiteral("Ann Lee"))
        << "a cut payload keeps what it holds";

    // Favourites and removal go through the service; the rows follow its events.
    EXPECT_FALSE(model()->setData(ann, true, Qt::DisplayRole));
    // True means that the request was accepted. The row shows it only once the service's event has
    // come back, hence the wait that follows.
    EXPECT_TRUE(model()->setData(ann, true, AbstractContactsModel::FavoriteRole));
    ASSERT_TRUE(
        RunEventsUntil([&] { return model()->index(1, 0).data(AbstractContactsModel::FavoriteRole).toBool(); }, 20000));
    EXPECT_FALSE(model()->favoritesLimitReached());
    // Rows 1 and 2 are Ann Lee and the N header; the request is refused as a whole. The single row
    // 3 is accepted, and its header leaves with it.
    EXPECT_FALSE(model()->removeRows(1, 2));
    EXPECT_TRUE(model()->removeRows(3, 1));
    ASSERT_TRUE(waitForRows({"[L]", "Ann Lee"}));
}

TEST_F(AddressBookModelTest, LoadsAFullBookOnItsThreadIntoSortedSectionsAndDropsItAtSignOut)
{
    start("DI-DI");
    QList<CLContact> book;
    for (int i = 0; i < kBookSize; ++i) {
        // 7 and 26 share no factor, so 26 contacts in a row visit all the letters, in jumbled
        // order. First and last name begin with the same letter, so the section does not depend on
        // the sort setting.
        const QString letter(QChar('A' + (i * 7) % 26));
        book << SignedInCore::makeContact(
            letter + QStringLiteral("name%1").arg(i), letter + QStringLiteral("ast%1").arg(i % 97), {"0611"});
    }
    ASSERT_TRUE(m_core->contacts().saveContacts(book, nullptr));
    ASSERT_TRUE(reload());
    // One row for each contact and one for each of the 26 letters. There is no # section, as all
    // names begin with a letter.
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == kBookSize + 26; }, 90000)) << model()->rowCount();
    expectSortedIntoSections(*model());

    // Signing out while a load runs leaves the model empty, also when the load ends later.
    ASSERT_TRUE(m_core->signOut());
    EXPECT_EQ(model()->rowCount(), 0);
    ASSERT_TRUE(m_core->signIn());
    ASSERT_TRUE(m_core->signOut());
    // Leaves the load begun by the brief sign-in time to finish, so that rows delivered late would
    // show up in the count.
    RunEventsUntil([] { return false; }, 3000);
    EXPECT_EQ(model()->rowCount(), 0);
}

TEST_F(AddressBookModelTest, ASignInHeardRightAfterTheSignOutListsTheBook)
{
    // On a busy machine the window can learn of a sign-out and of the next
    // sign-in in one turn of its loop, before the loading thread has woken up
    // for the sign-out: the sign-in's load must still run.
    start("DI-DI");
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Anna"), QString()).isValid());
    ASSERT_TRUE(waitForRows({"[A]", "Anna"}));
    EventDispatcher *events = m_core->communicator()->GetEventDispatcher();
    // The outcome depends on how far the loading thread has got, so one round might pass by luck.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Only the state events are sent; the core itself stays signed in, so Anna is still there
        // to be loaded. The event loop does not run between the two events.
        events->Dispatch(CommunicatorStateChangedEvent(Communicator::COMMUNICATOR_STOPPING, 0));
        EXPECT_EQ(model()->rowCount(), 0);
        events->Dispatch(CommunicatorStateChangedEvent(Communicator::COMMUNICATOR_STARTED, 0));
        ASSERT_TRUE(waitForRows({"[A]", "Anna"})) << describe(*model()).join('|').toStdString();
    }
}

TEST_F(AddressBookModelTest, AContactDeletedWhileALoadHoldsItDoesNotComeBack)
{
    // Deleted after the load read it: before the delivery, or after it but before the GUI took it.
    for (const bool delivered : {false, true}) {
        SCOPED_TRACE(delivered ? "delivered, not taken" : "while the load reads");
        TearDown();
        start("DI-DI");
        ASSERT_TRUE(m_core->saveContact(QStringLiteral("Anna"), QString()).isValid());
        ASSERT_TRUE(waitForRows({"[A]", "Anna"}));
        m_directory.reset(new ScriptedBackend(QStringLiteral("qb:ldap:corp")));
        m_directory->add(1, QStringLiteral("Bruno"), QStringLiteral("700"));
        m_directory->add(2, QStringLiteral("Cleo"), QStringLiteral("701"));
        ASSERT_TRUE(m_core->contacts().registerBackend(m_directory.get()).isSuccess());
        // Set before the reset is announced, so that the load is held inside its read of the
        // directory until the gate is released.
        m_directory->gated = true;
        EventDispatcher *events = m_core->communicator()->GetEventDispatcher();
        events->Dispatch(ContactListResetEvent(QStringLiteral("qb:ldap:corp")));
        // Blocks this thread until the load has reached the back-end, which works only because the
        // load runs on another thread.
        ASSERT_TRUE(m_directory->entered.tryAcquire(std::chrono::seconds(20)));
        // Opened for later reads before the waiting one is let go, so that a repeated load would
        // not be held again.
        m_directory->gated = false;
        m_directory->gate.release();
        if (delivered)
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the GUI thread takes nothing meanwhile
        // Only the event is sent. The back-end still lists Bruno, so the model must remember the
        // deletion and leave him out of what the load has already read.
        events->Dispatch(ContactsDeletedEvent({CLContactId(1, QStringLiteral("qb:ldap:corp"))}));
        ASSERT_TRUE(waitForRows({"[A]", "Anna", "[C]", "Cleo"})) << describe(*model()).join('|').toStdString();
        // Time for a late delivery to bring Bruno back, which the wait above could have been too
        // early to see.
        RunEventsUntil([] { return false; }, 300);
        EXPECT_EQ(describe(*model()), QStringList({"[A]", "Anna", "[C]", "Cleo"}));
    }
}

TEST_F(AddressBookModelTest, ABatchAddedToALargeBookGoesInSortedOverSeveralTurns)
{
    start("DI-DI");
    // At the full size the book has 2500 contacts and the batch 625; under ThreadSanitizer 500 and
    // 125.
    const int bookSize = kBookSize / 4;
    const int added = bookSize / 4;
    QList<CLContact> book;
    for (int i = 0; i < bookSize; ++i) {
        const QString letter(QChar('A' + (i * 7) % 26));
        // Padded to five digits, so that order by text and order by number agree within a letter.
        book << SignedInCore::makeContact(letter + QStringLiteral("name%1").arg(i, 5, 10, QLatin1Char('0')), {});
    }
    ASSERT_TRUE(m_core->contacts().saveContacts(book, nullptr));
    ASSERT_TRUE(reload());
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == bookSize + 26; }, 90000)) << model()->rowCount();

    // Directory contacts that fall between the book's, and under a letter of their own.
    m_directory.reset(new ScriptedBackend(QStringLiteral("qb:ldap:corp")));
    for (int i = 0; i < added; ++i) {
        // 11 shares no factor with 26 either, so the batch spreads over all the sections.
        const QString letter(QChar('A' + (i * 11) % 26));
        // Tripled numbers reach 1872 at the full size, below the book's 2500, so the newcomers
        // land among existing rows and not after them. The x keeps their names different from the
        // book's.
        m_directory->add(i + 1, letter + QStringLiteral("name%1x").arg(i * 3, 5, 10, QLatin1Char('0')), "700");
    }
    m_directory->add(added + 1, QStringLiteral("0800 helpdesk"), "800");
    ASSERT_TRUE(m_core->contacts().registerBackend(m_directory.get()).isSuccess());

    // Counts the rows that come in during each turn of the event loop.
    QList<int> perTurn {0};
    QObject::connect(model(), &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex &, int first, int last) { perTurn.last() += last - first + 1; });
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (perTurn.last() > 0)
            perTurn.append(0);
    });
    turns.start(0);
    m_core->communicator()->GetEventDispatcher()->Dispatch(ContactListResetEvent(QStringLiteral("qb:ldap:corp")));
    // The letters already have their headers, so the batch adds its own rows plus two: the
    // helpdesk contact and the header it needs, as its name begins with a digit. At the full size
    // that is 2500 + 26 + 625 + 2 = 3153.
    const int expected = bookSize + 26 + added + 1 + 1;
    ASSERT_TRUE(RunEventsUntil([&] { return model()->rowCount() == expected; }, 90000)) << model()->rowCount();
    turns.stop();
    // Drops the entry opened after the last rows, which would otherwise count as a turn of its
    // own.
    perTurn.removeAll(0);
    EXPECT_GT(perTurn.size(), 1) << "the batch went in at once, holding the GUI thread";

    expectSortedIntoSections(*model());
}
