#include "ContactsSearchModel.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CLContactOrganization.h"
#include "ContactListFilter.h"
#include "ContactListResetEvent.h"
#include "ContactSearchRequest.h"
#include "EventDispatcher.h"
#include "Service.h"
#include "ServiceId.h"

#include "../contacts/ScriptedBackends.h"
#include "PoolBlocker.h"
#include "ScopedWindowLanguage.h"
#include "SignedInCore.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kVoiceCall = QStringLiteral("voiceCall");

QStringList describe(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        QString text = index.data().toString();
        if (index.data(AbstractContactsModel::UnsavedContactRole).toBool())
            text += QStringLiteral(" (unsaved)");
        rows << text;
    }
    return rows;
}

class ContactsSearchModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        ASSERT_TRUE(m_core->signIn());
        m_model.reset(new ContactsSearchModel(m_core->communicator()));
        m_tester.reset(
            new QAbstractItemModelTester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

    void TearDown() override
    {
        QThreadPool::globalInstance()->setMaxThreadCount(m_poolThreads);
        m_tester.reset();
        m_model.reset();
        if (m_slow) {
            m_slow->gated = false;
            for (int i = 0; i < 8; ++i)
                m_slow->gate.release();
            m_core->contacts().unregisterBackend(m_slow.get());
            m_slow.reset();
        }
        m_core.reset();
    }

    // Saves a local contact whose first number is its voice number.
    void save(const QString &first, const QString &last, const char *number)
    {
        CLContact contact = SignedInCore::makeContact(first, last, {number});
        contact.setPreferredDetail(contact.phoneNumbers().first(), kVoiceCall);
        ASSERT_TRUE(m_core->contacts().saveContact(contact).isSuccess());
    }

    // A directory that holds every search at its gate until the test opens it.
    void addSlowDirectory()
    {
        m_slow.reset(new ScriptedBackend(QStringLiteral("qb:ldap:slow")));
        m_slow->add(1, QStringLiteral("Annabel"), QStringLiteral("7001"));
        m_slow->add(2, QStringLiteral("Bobby"), QStringLiteral("7002"));
        m_slow->gated = true;
        ASSERT_TRUE(m_core->contacts().registerBackend(m_slow.get()).isSuccess());
    }

    bool searchAndWait(const QString &text)
    {
        m_model->search(text);
        return waitForAnswers();
    }

    bool waitForAnswers()
    {
        return RunEventsUntil([&] { return !m_model->isSearching(); }, 20000);
    }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<ContactsSearchModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::unique_ptr<ScriptedBackend> m_slow;
    const int m_poolThreads = QThreadPool::globalInstance()->maxThreadCount();
};

} // namespace

TEST_F(ContactsSearchModelTest, FindsContactsByNameAndByTheLastDigitsOfANumber)
{
    save(QStringLiteral("Ann"), QStringLiteral("Lee"), "+390612345");
    save(QStringLiteral("Bob"), QStringLiteral("Marley"), "0208765");
    save(QStringLiteral("Joanna"), QString(), "555");
    m_model->setTypedNumberRowEnabled(true);

    ASSERT_TRUE(searchAndWait(QStringLiteral("ann")));
    QStringList rows = describe(*m_model);
    rows.sort();
    EXPECT_EQ(rows, QStringList({"Ann Lee", "Joanna"}));

    ASSERT_TRUE(searchAndWait(QStringLiteral("2345")));
    EXPECT_EQ(describe(*m_model), QStringList({"Ann Lee", "2345 (unsaved)"}))
        << "a dialable text no contact has as its number gets a row of its own";
    const QModelIndex typed = m_model->index(1, 0);
    EXPECT_EQ(typed.data(AbstractContactsModel::VoiceNumberRole).toString(), QStringLiteral("2345"));

    ASSERT_TRUE(searchAndWait(QStringLiteral("555")));
    EXPECT_EQ(describe(*m_model), QStringList({"Joanna"})) << "the contact has the number: no extra row";

    // The same text again starts nothing and keeps the rows; clearing empties them.
    QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
    m_model->search(QStringLiteral("555"));
    EXPECT_EQ(m_model->pendingRequestCount(), 0);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(m_model->rowCount(), 1);
    m_model->search(QString());
    EXPECT_EQ(m_model->rowCount(), 0);
    EXPECT_EQ(m_model->pendingRequestCount(), 0);
}

TEST_F(ContactsSearchModelTest, TheTypedNumberRowAppearsOnlyForDialableText)
{
    m_model->setTypedNumberRowEnabled(true);
    struct Case
    {
        const char *text;
        bool numberRow;
    } cases[] = {
        {"612345678", true}, {"+4412345678901234", true}, // "+", a non-zero digit and 15 more digits
        {"+0123", true}, // the second form: 2 to 24 of digits, "+", "#" and "*"
        {"7", true}, {"*", false}, {"#", false}, {"*21#", true}, {"12ab", false}, {"123456789012345678901234", true},
        {"1234567890123456789012345", false}, // 25 characters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(searchAndWait(QLatin1String(c.text)));
        EXPECT_EQ(describe(*m_model),
            c.numberRow ? QStringList(QLatin1String(c.text) + QStringLiteral(" (unsaved)")) : QStringList());
    }
    m_model->setTypedNumberRowEnabled(false);
    ASSERT_TRUE(searchAndWait(QStringLiteral("99")));
    EXPECT_EQ(m_model->rowCount(), 0);
}

// A slow back-end must not put answers of an earlier text into the list, and
// the number row stays single when a later back-end answers without a match.
TEST_F(ContactsSearchModelTest, ANewSearchDropsTheAnswersOfTheOneBefore)
{
    save(QStringLiteral("Bob"), QStringLiteral("Local"), "0208765");
    addSlowDirectory();
    m_model->setTypedNumberRowEnabled(true);

    // The directory holds "Anna"; meanwhile the user types on.
    m_model->search(QStringLiteral("Anna"));
    ASSERT_TRUE(m_slow->entered.tryAcquire(std::chrono::seconds(10)));
    m_model->search(QStringLiteral("Bob"));
    ASSERT_TRUE(m_slow->entered.tryAcquire(std::chrono::seconds(10)));
    ASSERT_TRUE(RunEventsUntil([&] { return m_model->rowCount() == 1; }, 20000)) << "the local answer";
    m_slow->gate.release(); // one of the two searches goes on
    m_slow->gate.release();
    ASSERT_TRUE(waitForAnswers());
    QStringList rows = describe(*m_model);
    rows.sort();
    EXPECT_EQ(rows, QStringList({"Bob Local", "Bobby"}));

    // An answer already delivered but not yet handled when the text changes.
    m_model->search(QStringLiteral("Annabel"));
    ASSERT_TRUE(m_slow->entered.tryAcquire(std::chrono::seconds(10)));
    m_slow->gate.release();
    // Let the pool thread queue its answer without serving the GUI thread's events.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_model->search(QStringLiteral("7009"));
    ASSERT_TRUE(m_slow->entered.tryAcquire(std::chrono::seconds(10)));
    m_slow->gate.release();
    ASSERT_TRUE(waitForAnswers());
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(describe(*m_model), QStringList({"7009 (unsaved)"}));

    // Two back-ends answer at different times: the number row is added once.
    m_model->search(QStringLiteral("4455"));
    ASSERT_TRUE(m_slow->entered.tryAcquire(std::chrono::seconds(10)));
    ASSERT_TRUE(RunEventsUntil([&] { return m_model->rowCount() == 1; }, 20000));
    m_slow->gate.release();
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(describe(*m_model), QStringList({"4455 (unsaved)"}));
}

TEST_F(ContactsSearchModelTest, FollowsUpdatesAndDeletionsAndDragsItsRows)
{
    save(QStringLiteral("Carla"), QStringLiteral("Ng"), "0611");
    save(QStringLiteral("Carlo"), QStringLiteral("Ruiz"), "0622");
    ASSERT_TRUE(searchAndWait(QStringLiteral("carl")));
    ASSERT_EQ(m_model->rowCount(), 2);
    ContactListFilter filter;
    filter.setSourceModel(m_model.get());
    filter.setSortRole(AbstractContactsModel::SortKeyRole);
    filter.setSortLocaleAware(true);
    filter.setDynamicSortFilter(true);
    filter.sort(0);
    QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(describe(filter), QStringList({"Carla Ng", "Carlo Ruiz"}));

    // Dragged through the filter: the address book's payload, read back.
    const QModelIndex carlo = filter.index(1, 0);
    EXPECT_TRUE(filter.flags(carlo) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> mime(filter.mimeData({carlo}));
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat(QLatin1String(AbstractContactsModel::MimeType)));
    CLStatusCode status(SC_UNKNOWN);
    const CLContact dropped = AbstractContactsModel::contactFromMimeData(mime.get(), &status);
    EXPECT_TRUE(status.isSuccess());
    EXPECT_EQ(dropped.displayName(), QStringLiteral("Carlo Ruiz"));
    EXPECT_EQ(preferredVoiceNumber(dropped).number(), QStringLiteral("0622"));

    // Renamed in the address book: the row follows, the filter re-sorts (by last name here).
    CLContact renamed = m_model->contact(filter.mapToSource(filter.index(0, 0)));
    CLContactName name = renamed.detail<CLContactName>();
    name.setValue(NAME_LAST, QStringLiteral("Zulu"));
    renamed.saveDetail(&name);
    ASSERT_TRUE(m_core->contacts().saveContact(renamed).isSuccess());
    const QString newName = QStringLiteral("Carla Zulu");
    ASSERT_TRUE(RunEventsUntil([&] { return describe(filter).contains(newName); }, 20000));
    EXPECT_EQ(describe(filter).last(), newName);

    // Deleted: the row goes.
    const CLContactId gone = m_model->contact(filter.mapToSource(filter.index(0, 0))).id();
    ASSERT_TRUE(m_core->contacts().removeContact(gone).isSuccess());
    ASSERT_TRUE(RunEventsUntil([&] { return m_model->rowCount() == 1; }, 20000));
    EXPECT_EQ(describe(filter), QStringList({newName}));
    EXPECT_EQ(m_model->remove(m_model->index(5, 0)), CLStatusCode(SC_INVALID_ARGUMENT));
}

// A directory's refresh renumbers its entries: a row found before it names
// the same person after it, with the entry's new id.
TEST_F(ContactsSearchModelTest, ADirectoryResetSearchesItAgain)
{
    save(QStringLiteral("Annette"), QStringLiteral("Local"), "0633");
    addSlowDirectory();
    m_slow->gated = false;
    const auto rows = [&] {
        QStringList found;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const CLContact contact = m_model->contact(m_model->index(row, 0));
            found << contact.displayName() + QLatin1Char('/') + QString::number(contact.id().localId());
        }
        found.sort();
        return found;
    };
    ASSERT_TRUE(searchAndWait(QStringLiteral("Ann")));
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 2);
    EXPECT_TRUE(before.first().startsWith(QStringLiteral("Annabel/1")));

    m_slow->contacts.clear();
    m_slow->add(1, QStringLiteral("Dave"), QStringLiteral("7009"));
    m_slow->add(2, QStringLiteral("Annabel"), QStringLiteral("7001"));
    m_core->communicator()->GetEventDispatcher()->Post(ContactListResetEvent(m_slow->uri()));
    RunEventsUntil(
        [&] { return rows().value(0).startsWith(QStringLiteral("Annabel/2")) && !m_model->isSearching(); }, 5000);
    const QStringList after = rows();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.first(), QStringLiteral("Annabel/2"));
    EXPECT_EQ(after.last(), before.last()) << "the local contact stays";
}

TEST_F(ContactsSearchModelTest, TheFilterHidesHeadersAndTheExcludedRow)
{
    save(QStringLiteral("Anna"), QString(), "01");
    save(QStringLiteral("Bruno"), QString(), "02");
    AddressBookController controller(m_core->communicator());
    AddressBookModel *book = controller.addressBookModel();
    ASSERT_TRUE(m_core->signOut() && m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return book->rowCount() == 4; }, 20000));
    ContactListFilter filter;
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    filter.setSourceModel(book);
    EXPECT_EQ(describe(filter), QStringList({"Anna", "Bruno"}));

    const QModelIndex bruno = book->index(3, 0);
    filter.setExcludedIndex(bruno);
    EXPECT_EQ(describe(filter), QStringList({"Anna"}));
    // The excluded row stays excluded when rows are added before it.
    save(QStringLiteral("Aaron"), QString(), "03");
    ASSERT_TRUE(RunEventsUntil([&] { return book->rowCount() == 5; }, 20000));
    EXPECT_EQ(describe(filter), QStringList({"Aaron", "Anna"}));
    filter.setExcludedIndex(QModelIndex());
    EXPECT_EQ(describe(filter), QStringList({"Aaron", "Anna", "Bruno"}));

    // Sorted in the window's language; a fixed text matches without case or accents.
    const ScopedWindowLanguage portuguese(QLocale(QLocale::Portuguese, QLocale::Portugal));
    save(QStringLiteral("\u00C2ngela"), QString(), "04");
    ASSERT_TRUE(RunEventsUntil([&] { return book->rowCount() == 6; }, 20000));
    filter.setSortRole(AbstractContactsModel::SortKeyRole);
    filter.setSortLocaleAware(true);
    filter.sort(0);
    EXPECT_EQ(describe(filter), QStringList({"Aaron", "\u00C2ngela", "Anna", "Bruno"}));
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    for (const char *text : {"ANGE", "\u00E2ng"}) {
        filter.setFilterFixedString(QString::fromUtf8(text));
        EXPECT_EQ(describe(filter), QStringList({"\u00C2ngela"})) << text;
    }
    filter.setFilterCaseSensitivity(Qt::CaseSensitive);
    filter.setFilterFixedString(QStringLiteral("ANGE"));
    EXPECT_EQ(describe(filter), QStringList());
}

// The limit of nine favourites is the address book's, whatever the number of contacts.
TEST_F(ContactsSearchModelTest, TheFavoritesLimitIsReachedByFavoritesNotByFewContacts)
{
    AddressBookController controller(m_core->communicator());
    AddressBookModel *book = controller.addressBookModel();
    m_model->setAddressBookModel(book);
    save(QStringLiteral("Anna"), QString(), "01");
    ASSERT_TRUE(m_core->signOut() && m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return book->rowCount() == 2; }, 20000));
    EXPECT_FALSE(m_model->favoritesLimitReached()) << "one contact, no favourite";

    for (int i = 0; i < 9; ++i) {
        const CLContactId id = m_core->saveContact(QStringLiteral("Fav%1").arg(i), QString(), {"0612"});
        ASSERT_TRUE(id.isValid());
        ASSERT_TRUE(m_core->contacts().setFavoriteContact(id, true).isSuccess());
        if (i == 7) {
            ASSERT_TRUE(RunEventsUntil([&] { return book->favoritesCount() == 8; }, 20000));
            EXPECT_FALSE(m_model->favoritesLimitReached());
        }
    }
    ASSERT_TRUE(RunEventsUntil([&] { return book->favoritesCount() == 9; }, 20000));
    EXPECT_TRUE(m_model->favoritesLimitReached());
    m_model->setAddressBookModel(nullptr);
    EXPECT_FALSE(m_model->favoritesLimitReached());
}

// Without any contact source (no local address book, and this program has no
// back-end for the profile's directory) a typed number is still offered, only a dialable one.
TEST(ContactsSearchModelWithoutSourcesTest, ATypedNumberIsOfferedEvenWhenNoSourceAnswers)
{
    SignedInCore core("KS-PT");
    core.configuration().SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, false, false);
    ASSERT_TRUE(core.signIn());
    ContactsSearchModel model(core.communicator());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setTypedNumberRowEnabled(true);
    QSignalSpy finished(&model, &ContactsSearchModel::searchFinished);
    model.search(QStringLiteral("5551234"));
    ASSERT_TRUE(RunEventsUntil([&] { return !model.isSearching(); }, 20000));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(
        model.data(model.index(0, 0), AbstractContactsModel::VoiceNumberRole).toString(), QStringLiteral("5551234"));
    EXPECT_EQ(finished.size(), 1);
    model.search(QStringLiteral("nobody"));
    ASSERT_TRUE(RunEventsUntil([&] { return !model.isSearching(); }, 20000));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ContactsSearchModelTest, ALargeAnswerArrivesInBatchesAndANewSearchStopsIt)
{
    const int many = 2 * ContactsSearchModel::RowsPerBatch + 50;
    QList<CLContact> book;
    for (int i = 0; i < many; ++i)
        book << SignedInCore::makeContact(QStringLiteral("Many%1").arg(i), QStringLiteral("Lee"), {"0611"});
    ASSERT_TRUE(m_core->contacts().saveContacts(book, nullptr));

    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(m_model.get(), &ContactsSearchModel::searchFinished);
    ASSERT_TRUE(searchAndWait(QStringLiteral("many")));
    EXPECT_EQ(m_model->rowCount(), many);
    EXPECT_EQ(inserted.size(), 3);
    EXPECT_EQ(finished.size(), 1);

    // Typing on while the rows go in: what is left of the old answer never shows. One
    // turn of the event loop at a time, so the new text comes between two batches (a
    // loaded machine may still take every batch in one turn: then nothing is left over).
    m_model->search(QStringLiteral("lee"));
    QElapsedTimer clock;
    clock.start();
    while (m_model->rowCount() == 0 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    ASSERT_GT(m_model->rowCount(), 0);
    EXPECT_LE(m_model->rowCount(), many);
    m_model->search(QStringLiteral("nobody"));
    ASSERT_TRUE(waitForAnswers());
    RunEventsUntil([] { return false; }, 100);
    EXPECT_EQ(m_model->rowCount(), 0);
}

// A book large enough to be scanned over many turns of the event loop: the number row is
// offered once, not with every slice that finds a match.
TEST_F(ContactsSearchModelTest, TheNumberRowShowsOnceWhileALargeBookIsScanned)
{
    const int many = 3000;
    QList<CLContact> book;
    for (int i = 0; i < many; ++i)
        book << SignedInCore::makeContact(QStringLiteral("Many%1").arg(i), QStringLiteral("Lee"), {"0611"});
    ASSERT_TRUE(m_core->contacts().saveContacts(book, nullptr));
    AddressBookController controller(m_core->communicator());
    AddressBookModel *addressBook = controller.addressBookModel();
    ASSERT_TRUE(m_core->signOut() && m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return addressBook->rowCount() >= many && addressBook->isSettled(); }, 60000));
    m_model->setAddressBookModel(addressBook);
    m_model->setTypedNumberRowEnabled(true);

    QSignalSpy finished(m_model.get(), &ContactsSearchModel::searchFinished);
    ASSERT_TRUE(searchAndWait(QStringLiteral("0611")));
    const QStringList rows = describe(*m_model);
    EXPECT_EQ(rows.count(QStringLiteral("0611 (unsaved)")), 1);
    EXPECT_EQ(rows.size(), many + 1);
    EXPECT_EQ(finished.size(), 1);
}

// With a loaded address book the local contacts are searched over the book's
// own rows instead of by the back-end: the answers must be the same.
TEST_F(ContactsSearchModelTest, TheLocalBookSearchedOverTheAddressBookAnswersAsItsBackEndDoes)
{
    save(QStringLiteral("Anna"), QStringLiteral("Lee"), "+390612345");
    save(QStringLiteral("Joanna"), QStringLiteral("Marsh"), "0208765");
    save(QStringLiteral("Bruno"), QStringLiteral("100%_sure"), "555");
    CLContact worker = SignedInCore::makeContact(QStringLiteral("Carla"), QStringLiteral("Ort"), {"0711"});
    CLContactOrganization organization;
    organization.setValue(ORGANIZATION_TITLE, QStringLiteral("Head of Sales"));
    organization.setValue(ORGANIZATION_LOCATION, QStringLiteral("Rome"));
    organization.setValue(
        ORGANIZATION_DEPARTMENT, QStringLiteral("Accounts, Concei\u00E7\u00E3o, Gro\u00DFe Stra\u00DFe"));
    worker.saveDetail(&organization);
    CLContactEmail email;
    email.setValue(EMAIL_ADDRESS, QStringLiteral("carla@example.org"));
    worker.saveDetail(&email);
    ASSERT_TRUE(m_core->contacts().saveContact(worker).isSuccess());

    AddressBookController controller(m_core->communicator());
    AddressBookModel *book = controller.addressBookModel();
    ASSERT_TRUE(m_core->signOut() && m_core->signIn());
    ASSERT_TRUE(RunEventsUntil([&] { return book->rowCount() == 8 && book->isSettled(); }, 20000));
    ContactsSearchModel overBook(m_core->communicator());
    QAbstractItemModelTester tester(&overBook, QAbstractItemModelTester::FailureReportingMode::Fatal);
    overBook.setAddressBookModel(book);

    const auto searchBoth = [&](const QString &text, QStringList *direct, QStringList *overRows) {
        m_model->search(text);
        overBook.search(text);
        const bool done = RunEventsUntil([&] { return !m_model->isSearching() && !overBook.isSearching(); }, 20000);
        *direct = describe(*m_model);
        *overRows = describe(overBook);
        direct->sort();
        overRows->sort();
        return done;
    };
    for (const char *text : {"an", "ANNA", "mar", "sales", "ACCOUNTS", "rome", "@example", "0612", "555", "5", "%", "_",
             "100%_", "conceicao", "CONCEI\u00C7\u00C3O", "GROSSE STRASSE", "stra\u00DF", "nobody"}) {
        SCOPED_TRACE(text);
        QStringList direct, overRows;
        ASSERT_TRUE(searchBoth(QString::fromUtf8(text), &direct, &overRows));
        EXPECT_EQ(overRows, direct);
        EXPECT_EQ(overRows.isEmpty(), QByteArray(text) == "nobody");
    }

    // A contact saved after the load, and one removed, are seen by the next search.
    m_core->saveContact(QStringLiteral("Annette"), QStringLiteral("New"), {"0999"});
    QStringList direct, overRows;
    ASSERT_TRUE(RunEventsUntil([&] { return book->rowCount() == 10 && book->isSettled(); }, 20000));
    ASSERT_TRUE(searchBoth(QStringLiteral("anne"), &direct, &overRows));
    EXPECT_EQ(overRows, direct);
    EXPECT_EQ(overRows.size(), 1);
    ASSERT_TRUE(m_core->contacts().removeContact(worker.id()).isSuccess());
    ASSERT_TRUE(RunEventsUntil([&] { return book->rowCount() == 8 && book->isSettled(); }, 20000));
    ASSERT_TRUE(searchBoth(QStringLiteral("rome"), &direct, &overRows));
    EXPECT_TRUE(overRows.isEmpty()) << overRows.join('|').toStdString();

    // The local back-end is not asked while the book is settled.
    overBook.search(QStringLiteral("lee"));
    m_model->search(QStringLiteral("lee"));
    EXPECT_EQ(overBook.pendingRequestCount(), m_model->pendingRequestCount() - 1);
    ASSERT_TRUE(RunEventsUntil([&] { return !m_model->isSearching() && !overBook.isSearching(); }, 20000));
}

// One processor: Qt's global pool has one thread, and it is busy. The window
// starts a search as the sign-out begins; the contact service's Stop waits
// for that search, queued on the pool, which the sign-out must not occupy.
TEST_F(ContactsSearchModelTest, ASignOutEndsWhileASearchWaitsInQtsPoolOfOneThread)
{
    save(QStringLiteral("Ann"), QStringLiteral("Lee"), "+390612345");
    Communicator *core = m_core->communicator();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    ContactSearchRequest request;
    request.setFilter(ContactSearchFilter(QStringLiteral("ann"), ContactSearchFilter::TextSearch));
    {
        PoolBlocker busy(QThreadPool::globalInstance());
        // Holds the stop at the first service it stops, before the contact service.
        auto first = core->LeaseService<Service>(kPresenceServiceId);
        ASSERT_TRUE(first);
        ASSERT_TRUE(core->StopRegistration());
        {
            const auto contacts = core->LeaseContactOperations();
            ASSERT_TRUE(contacts);
            ASSERT_TRUE(contacts->startRequest(&request, QStringLiteral("contacts:local")).isSuccess());
        }
        first.reset();
        // The stop reaches the contact service meanwhile.
        RunEventsUntil([] { return false; }, 200);
        busy.Release();
    }
    const bool stopped = m_core->waitForState(Communicator::COMMUNICATOR_STOPPED);
    // Let a stop that waits for the queued search end, so that the test does too.
    QThreadPool::globalInstance()->setMaxThreadCount(m_poolThreads);
    ASSERT_TRUE(stopped) << "the sign-out waits for a search queued behind it";
    EXPECT_EQ(request.state(), ContactAsyncRequest::STATE_FINISHED);
    EXPECT_EQ(request.results().size(), 1);
}
