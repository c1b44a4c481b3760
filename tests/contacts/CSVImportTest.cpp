/*
 * Runs CSV imports from file to contact events and checks what listeners receive. A test loads a
 * file, counts its rows, maps its columns and calls start(); the rows then arrive as progress
 * events from an import thread, first a start event with progress 0 and then one event per
 * contact. ImportRecorder collects these events under a lock so that the test thread can wait for
 * a number of them. Its hook lets a test pause the import at an exact row. HeldEvents takes over
 * posting to show that the import waits for a slow receiver.
 */
#include "CSVImport.h"

#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactOrganization.h"
#include "ContactsFixture.h"
#include "ImportProgressEvent.h"
#include "LocalContactsBackend.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace {

QString sample(const char *name)
{
    // The macro has to expand to a string literal, because it is joined with the slash at compile
    // time.
    return QStringLiteral(LUMADESK_CSV_SAMPLES "/") + QString::fromLatin1(name);
}

// Keeps the import events in order; a hook may act on each on the import thread.
class ImportRecorder : public EventListener
{
public:
    explicit ImportRecorder(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->Subscribe(this, ImportProgressEvent::Type);
    }
    // The dispatcher is used once more here, so it has to outlive the recorder.
    ~ImportRecorder() override { m_dispatcher->Unsubscribe(this, ImportProgressEvent::Type); }

    // Called on the import thread during an import. The hook runs before the lock is taken, so it
    // may call events() itself; the mutex is not recursive and would otherwise deadlock.
    void OnEvent(const CommunicatorEvent &event) override
    {
        const ImportProgressEvent progress(event);
        // Before the event counts as arrived, so that a test that sees it sees the hook's effect.
        if (hook)
            hook(progress);
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.push_back(progress);
        m_arrived.notify_all();
    }
    bool waitForCount(size_t count)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        // Waits for at least count events and gives up with false after 20 seconds. The predicate
        // also covers events that came before the wait. Tests that need an exact number check the
        // size afterwards.
        return m_arrived.wait_for(locker, std::chrono::seconds(20), [&] { return m_events.size() >= count; });
    }
    // Returns a copy, so the caller can go through it while the import thread adds more.
    std::vector<ImportProgressEvent> events() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_events;
    }
    QList<CLContact> contacts() const
    {
        QList<CLContact> found;
        for (const ImportProgressEvent &event : events()) {
            // Start and error events carry an empty contact and are left out, so the result has
            // one entry per imported row.
            if (!event.getContact().isEmpty())
                found.append(event.getContact());
        }
        return found;
    }

    // Not covered by the lock. Set it before start(), or while the import is paused and
    // waitForCount() has seen its last event, since the hook for that event has returned by then.
    std::function<void(const ImportProgressEvent &)> hook;

private:
    EventDispatcher *m_dispatcher;
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<ImportProgressEvent> m_events;
};

} // namespace

class CSVImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_test.reset(new ContactsCommunicator(m_home.path()));
        ASSERT_TRUE(m_test->isInitialized());
        m_recorder.reset(new ImportRecorder(m_test->communicator().GetEventDispatcher()));
    }
    void TearDown() override
    {
        // The recorder goes first because its destructor unsubscribes from the dispatcher that
        // belongs to the communicator.
        m_recorder.reset();
        m_test.reset();
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_home.filePath(name);
        // The local QFile closes when the function returns, so the bytes are written out before a
        // caller opens the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // A sample-header file with rows data rows.
    QString sampleFile(int rows)
    {
        QByteArray bytes("First name,Surname,Job title,Department,Location,Email,Fixed,Mobile\n");
        for (int i = 0; i < rows; ++i)
            bytes
                += QStringLiteral("Name%1,Family,Clerk,Sales,Porto,n%1@example.org,2100%1,9100%1\n").arg(i).toLatin1();
        return write(QStringLiteral("rows%1.csv").arg(rows), bytes);
    }

    // Loads a sample-header file of rows data rows, counted and mapped.
    void loadSample(CSVImport &import, int rows)
    {
        // An ASSERT here ends only this helper, not the calling test. With rows of 0 the counting
        // step fails, so a header-only file has to be loaded by hand.
        ASSERT_TRUE(import.loadFile(CLString(sampleFile(rows))));
        ASSERT_TRUE(import.countContacts());
        ASSERT_TRUE(import.mapSampleHeader());
    }

    Communicator &communicator() { return m_test->communicator(); }
    ContactsCommunicator &test() { return *m_test; }
    ImportRecorder &recorder() { return *m_recorder; }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ContactsCommunicator> m_test;
    std::unique_ptr<ImportRecorder> m_recorder;
};

TEST_F(CSVImportTest, ASampleFileIsMappedAndEveryRowBecomesAContact)
{
    CSVImport import(&communicator());
    ASSERT_TRUE(import.loadFile(CLString(sample("excel_comma_quoted_newline.csv"))));
    ASSERT_TRUE(import.countContacts());
    EXPECT_EQ(import.getContactsCount(), 3);
    ASSERT_TRUE(import.mapSampleHeader());
    EXPECT_EQ(
        import.getColumnMapping().columnNamesOfField(CSVImport::PhoneMobile), QList<CLString>() << CLString(u"Mobile"));
    ASSERT_TRUE(import.start());
    // Three rows make four events, counting the start.
    ASSERT_TRUE(recorder().waitForCount(4));
    import.stop();

    const std::vector<ImportProgressEvent> events = recorder().events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.front().getProgress(), 0);
    EXPECT_EQ(events.front().getTotal(), 3);
    EXPECT_TRUE(events.front().getContact().isEmpty());
    for (const ImportProgressEvent &event : events) {
        EXPECT_EQ(event.getImportId(), import.instance());
        // -1 stands for no error and is present on the start event too.
        EXPECT_EQ(event.getErrorCode(), -1);
    }
    EXPECT_EQ(events.back().getProgress(), 3);

    const CLContact ann = events.at(1).getContact();
    EXPECT_EQ(ann.value(NAME_FIRST), QStringLiteral("Ann"));
    EXPECT_EQ(ann.value(NAME_LAST), QStringLiteral("Lee"));
    // The comma inside the department did not split the field.
    EXPECT_EQ(ann.value(ORGANIZATION_DEPARTMENT), QStringLiteral("R&D, Tools"));
    EXPECT_EQ(ann.value(EMAIL_ADDRESS), QStringLiteral("ann@example.org"));
    ASSERT_EQ(ann.phoneNumbers().size(), 2);
    EXPECT_EQ(ann.phoneNumbers().at(0).type(), 1);
    EXPECT_EQ(preferredVoiceNumber(ann).number(), QStringLiteral("07700 900000"));
    // The preferred number is the second one, of type 2, although a number of type 1 comes before
    // it.
    EXPECT_EQ(preferredVoiceNumber(ann).type(), 2);
    // An import only delivers contacts; they have no id until something stores them.
    EXPECT_FALSE(ann.id().isValid());

    // A row with no mapped value still gives a contact, with an empty name and organisation.
    const CLContact solo = events.at(3).getContact();
    EXPECT_EQ(solo.value(NAME_LAST), QStringLiteral("Solo"));
    EXPECT_EQ(solo.details(QStringLiteral("organization")).size(), 1);
    EXPECT_TRUE(solo.phoneNumbers().isEmpty());
}

TEST_F(CSVImportTest, JoinedColumnsAndTheFirstNumberAsFallbackPreference)
{
    const QString path = write("phones.csv",
        "Name,Other A,Other B,Home,Screen\n"
        "Ann,111,,,Annie\n"
        "Bob,222,333,,\n"
        "Cy,,,444,\n");
    CSVImport import(&communicator());
    ASSERT_TRUE(import.loadFile(CLString(path)));
    ASSERT_TRUE(import.countContacts());
    // A reference into the import, so columns mapped through it take effect on the import
    // directly.
    CSVColumnMapping &mapping = import.getColumnMapping();
    // This header is not the sample one, so the columns have to be mapped one at a time.
    EXPECT_FALSE(import.mapSampleHeader());
    // The header says "Name", so columns are found without regard to letter case.
    ASSERT_TRUE(mapping.mapColumn(CLString(u"name"), CSVImport::FirstName, false, -1));
    ASSERT_TRUE(mapping.mapColumn(CLString(u"Other A"), CSVImport::PhoneOthers, false, -1));
    ASSERT_TRUE(mapping.mapColumn(CLString(u"Other B"), CSVImport::PhoneOthers, false, -1));
    ASSERT_TRUE(mapping.mapColumn(CLString(u"Home"), CSVImport::PhoneHome, false, -1));
    ASSERT_TRUE(mapping.mapColumn(CLString(u"Screen"), CSVImport::ScreenName, false, -1));
    ASSERT_TRUE(import.start());
    ASSERT_TRUE(recorder().waitForCount(4));
    import.stop();

    const QList<CLContact> contacts = recorder().contacts();
    ASSERT_EQ(contacts.size(), 3);
    EXPECT_EQ(contacts.at(0).displayName(), QStringLiteral("Annie"));
    EXPECT_EQ(contacts.at(0).phoneNumbers().size(), 1);
    // Both columns are mapped to the same field, so 222 and 333 are joined with a space into one
    // number instead of making two.
    EXPECT_EQ(contacts.at(1).phoneNumbers().first().number(), QStringLiteral("222 333"));
    EXPECT_EQ(contacts.at(1).phoneNumbers().first().type(), 0);
    // The only number of this row is a home number, and it becomes the preferred one for want of a
    // better.
    EXPECT_EQ(preferredVoiceNumber(contacts.at(2)).number(), QStringLiteral("444"));
}

TEST_F(CSVImportTest, PauseHoldsTheImportBetweenRowsAndStopEndsItForGood)
{
    CSVImport import(&communicator());
    loadSample(import, 5);
    recorder().hook = [&](const ImportProgressEvent &event) {
        // The pause takes effect after a row, not before the first: pausing at the start event
        // still lets row 1 through, which gives two events.
        if (event.getProgress() == 0)
            import.pause();
    };
    ASSERT_TRUE(import.start());
    ASSERT_TRUE(recorder().waitForCount(2)); // the start and the first row
    // A paused import still counts as running, so it cannot be started again.
    EXPECT_FALSE(import.start());
    // Gives an import that ignores the pause time to deliver more rows and fail the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder().events().size(), 2u);

    // Swapping the hook is free of races here because the import thread is held by the pause.
    recorder().hook = [&](const ImportProgressEvent &event) {
        if (event.getProgress() == 3)
            import.pause();
    };
    import.resume();
    // The start and rows 1 to 3. Pausing on row 3 holds the import before row 4.
    ASSERT_TRUE(recorder().waitForCount(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder().events().size(), 4u);

    import.stop(); // while paused: must not wait forever
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder().events().size(), 4u);
    EXPECT_EQ(recorder().events().back().getProgress(), 3);
}

TEST_F(CSVImportTest, DestroyingAPausedImportEndsIt)
{
    auto import = std::make_unique<CSVImport>(&communicator());
    loadSample(*import, 3);
    // The lambda refers to the unique_ptr itself, so it must not run once the pointer has been
    // emptied.
    recorder().hook = [&](const ImportProgressEvent &) { import->pause(); };
    ASSERT_TRUE(import->start());
    ASSERT_TRUE(recorder().waitForCount(2));
    // Cleared while the import is still paused, because reset() empties the pointer before it
    // destroys the import and a late call would go through null.
    recorder().hook = nullptr;
    import.reset();
    EXPECT_EQ(recorder().events().size(), 2u);
}

TEST_F(CSVImportTest, ContactsOfAStoppedImportAreStoredWhole)
{
    test().configuration().SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);
    ASSERT_TRUE(test().signIn().isSuccess());
    LocalContactsBackend book(&communicator());
    CSVImport import(&communicator());
    loadSample(import, 50);
    recorder().hook = [&](const ImportProgressEvent &event) {
        if (event.getProgress() == 10)
            import.pause();
    };
    ASSERT_TRUE(import.start());
    // The start and ten rows; the other forty are dropped by the stop.
    ASSERT_TRUE(recorder().waitForCount(11));
    import.stop();

    QList<CLContact> received = recorder().contacts();
    ASSERT_EQ(received.size(), 10);
    QList<CLStatusCode> statuses;
    ASSERT_TRUE(book.saveContacts(received, &statuses));
    QList<CLContact> stored;
    ASSERT_TRUE(book.listContacts(stored).isSuccess());
    ASSERT_EQ(stored.size(), 10);
    for (const CLContact &contact : stored) {
        EXPECT_EQ(contact.phoneNumbers().size(), 2);
        EXPECT_EQ(contact.details<CLContactEmail>().size(), 1);
        // The preferred number has to survive storing and listing, not just the details.
        EXPECT_EQ(preferredVoiceNumber(contact).type(), 2);
    }
}

TEST_F(CSVImportTest, TheRowLimitComesFromTheConfiguration)
{
    CSVImport import(&communicator());
    ASSERT_TRUE(import.loadFile(CLString(sampleFile(3000))));
    ASSERT_TRUE(import.countContacts());
    EXPECT_EQ(import.getContactsCount(), 3000);
    // The default limit, which applies while the setting has not been changed.
    EXPECT_EQ(CSVImport::maxContacts(&communicator()), 2500);
    EXPECT_TRUE(import.exceedsLimit());

    test().configuration().SetIntValue(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, 5000, false);
    // The same import gives a new answer at once, so the limit is looked up on each call and not
    // kept from loading.
    EXPECT_FALSE(import.exceedsLimit());
    test().configuration().SetIntValue(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, 3000, false);
    EXPECT_FALSE(import.exceedsLimit()); // exactly the limit is accepted
    test().configuration().SetIntValue(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, 2999, false);
    EXPECT_TRUE(import.exceedsLimit());
    // Without a communicator there is no configuration to ask, and the default is used.
    EXPECT_EQ(CSVImport::maxContacts(nullptr), 2500);
}

TEST_F(CSVImportTest, NothingToImportIsToldOrSilentAsTheCaseMayBe)
{
    CSVImport unmapped(&communicator());
    ASSERT_TRUE(unmapped.loadFile(CLString(sampleFile(2))));
    ASSERT_TRUE(unmapped.countContacts());
    // start() returns true even though nothing is mapped; the failure arrives as an event, and as
    // the only one.
    ASSERT_TRUE(unmapped.start());
    ASSERT_TRUE(recorder().waitForCount(1));
    unmapped.stop();
    EXPECT_EQ(recorder().events().front().getErrorCode(), ImportProgressEvent::ErrorNoMapping);
    EXPECT_EQ(recorder().events().front().getImportId(), unmapped.instance());

    recorder().hook = nullptr;
    CSVImport headerOnly(&communicator());
    // Each import takes the next instance number, which lets a listener tell the events of
    // different imports apart.
    EXPECT_EQ(headerOnly.instance(), unmapped.instance() + 1);
    ASSERT_TRUE(headerOnly.loadFile(CLString(sampleFile(0))));
    EXPECT_FALSE(headerOnly.countContacts());
    ASSERT_TRUE(headerOnly.mapSampleHeader());
    ASSERT_TRUE(headerOnly.start());
    headerOnly.stop();
    // The header-only import sent neither a start nor an error event, so the single event is still
    // that of the unmapped one.
    EXPECT_EQ(recorder().events().size(), 1u);

    CSVImport refused(&communicator());
    EXPECT_FALSE(refused.loadFile(CLString(sample("title_line.csv"))));
    // A refused file leaves no columns behind to map.
    EXPECT_TRUE(refused.getColumnMapping().columns().isEmpty());
}

TEST_F(CSVImportTest, TheSampleHeaderMustMatchExactlyItsEightColumns)
{
    const struct
    {
        const char *name;
        QByteArray header;
        bool mapped;
    } cases[] = {
        {"upper case", "FIRST NAME,SURNAME,JOB TITLE,DEPARTMENT,LOCATION,EMAIL,FIXED,MOBILE\n", true},
        {"semicolons", "First name;Surname;Job title;Department;Location;Email;Fixed;Mobile\n", true},
        {"a ninth column", "First name,Surname,Job title,Department,Location,Email,Fixed,Mobile,Fax\n", false},
        {"another order", "Surname,First name,Job title,Department,Location,Email,Fixed,Mobile\n", false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        CSVImport import(&communicator());
        // The data row has only two of the eight fields, which does not stop the file from
        // loading. All cases reuse one file name, and each write truncates the previous content.
        ASSERT_TRUE(import.loadFile(CLString(write("header.csv", each.header + "a,b\n"))));
        EXPECT_EQ(import.mapSampleHeader(), each.mapped);
        // The sample mapping is all or nothing: a header that nearly fits must not leave some
        // columns mapped.
        EXPECT_EQ(import.getColumnMapping().isEmpty(), !each.mapped);
    }
}

TEST_F(CSVImportTest, TheImportItselfRefusesMoreRowsThanTheLimit)
{
    test().configuration().SetIntValue(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, 20, false);
    CSVImport import(&communicator());
    loadSample(import, 21);
    ASSERT_TRUE(import.start());
    // 21 rows against a limit of 20 give one error event in place of the start event, and no
    // contacts at all.
    ASSERT_TRUE(recorder().waitForCount(1));
    import.stop();
    ASSERT_EQ(recorder().events().size(), 1u);
    EXPECT_EQ(recorder().events().front().getErrorCode(), ImportProgressEvent::ErrorTooManyRows);
    EXPECT_TRUE(recorder().contacts().isEmpty());

    // Rows added after counting are not imported beyond the limit either.
    CSVImport grown(&communicator());
    loadSample(grown, 20);
    // Writes the same 20 rows again and returns the path that the import already loaded, so the
    // two appended rows land in its file.
    QFile file(sampleFile(20));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Late,Row,,,,,,1\nLater,Row,,,,,,2\n");
    file.close();
    ASSERT_TRUE(grown.start());
    // One error event from the first import, one start and 20 rows make 22. The 21st and 22nd row
    // are cut off without an error.
    ASSERT_TRUE(recorder().waitForCount(1 + 1 + 20));
    grown.stop();
    EXPECT_EQ(recorder().contacts().size(), 20);
}

namespace {

// Stands in for the GUI bridge: keeps posted events until the test hands them on.
class HeldEvents : public EventListener
{
public:
    // Called on the thread that posts the event, so the list is guarded against the test thread.
    void OnEvent(const CommunicatorEvent &event) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.push_back(event);
        m_posted.notify_all();
    }
    bool waitForCount(size_t count)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_posted.wait_for(locker, std::chrono::seconds(20), [&] { return m_events.size() >= count; });
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_events.size();
    }
    void dispatchAll(EventDispatcher *dispatcher)
    {
        std::vector<CommunicatorEvent> taken;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            // The list is emptied under the lock but handed on without it: dispatching can release
            // the import, whose next post needs this lock. Events posted meanwhile stay for the
            // next round.
            taken.swap(m_events);
        }
        for (const CommunicatorEvent &event : taken)
            dispatcher->Dispatch(event);
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    std::vector<CommunicatorEvent> m_events;
};

} // namespace

TEST_F(CSVImportTest, RowsArePostedInBatchesTheReceiverHasTaken)
{
    // Two full batches and a rest. If a batch were 100 rows, the 210 rows would arrive as 1 + 100,
    // then 100, then 10 events.
    const int rows = 2 * CSVImport::BatchSize + 10;
    test().configuration().SetIntValue(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, rows, false);
    EventDispatcher *dispatcher = communicator().GetEventDispatcher();
    // Declared before the imports so that it is destroyed after them, as they may post to it until
    // they end.
    HeldEvents held;
    dispatcher->SetPostHandler(&held);
    CSVImport import(&communicator());
    loadSample(import, rows);
    ASSERT_TRUE(import.start());

    // The start and one batch, then nothing more until the receiver takes them.
    ASSERT_TRUE(held.waitForCount(1 + CSVImport::BatchSize));
    // Time for an import that does not wait to post part of its second batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(held.count(), size_t(1 + CSVImport::BatchSize));
    held.dispatchAll(dispatcher);
    // The count starts again from zero after each dispatchAll(), and the start event is not
    // repeated.
    ASSERT_TRUE(held.waitForCount(CSVImport::BatchSize));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(held.count(), size_t(CSVImport::BatchSize));
    held.dispatchAll(dispatcher);
    ASSERT_TRUE(held.waitForCount(10));
    held.dispatchAll(dispatcher);
    EXPECT_EQ(recorder().contacts().size(), rows);

    // A stop frees an import that waits for its receiver.
    CSVImport waiting(&communicator());
    loadSample(waiting, rows);
    ASSERT_TRUE(waiting.start());
    // Nothing takes this batch, so the import is now waiting for its receiver and only stop() can
    // end it.
    ASSERT_TRUE(held.waitForCount(1 + CSVImport::BatchSize));
    waiting.stop();
    // The dispatcher lives on after this test's local handler, so it must not keep a pointer to
    // it.
    dispatcher->SetPostHandler(nullptr);
    EXPECT_EQ(held.count(), size_t(1 + CSVImport::BatchSize));
}
