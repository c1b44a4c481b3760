/*
 * Runs ContactManager against scripted back-ends inside a ContactsCommunicator that has real
 * storage, settings and configuration. A test usually adds scripted directories to the factory,
 * calls create() to build the services and sign in, then start() to begin the service and wait for
 * its result. From then on it checks status codes, back-end URIs and contact names, and reads
 * counters on the scripted objects to see where a call ended up. Back-ends a test registers itself
 * live on its stack, so they have to leave the manager, by unregistering or by Stop(), before the
 * test body returns.
 */
#include "ContactsFixture.h"
#include "ServiceId.h"

#include "CLContactName.h"
#include "ContactSearchRequest.h"
#include "LocalContactsBackend.h"
#include "LogCapture.h"
#include "RequestWatcher.h"
#include "ScriptedBackends.h"
#include "ServiceResultEvent.h"

#include <QThread>

#include <condition_variable>

namespace {

// kLocal is the URI that saved address book contacts carry in their id; kLync is given to the
// scripted back-end in SetUp(), so the two must stay different for routing checks to mean
// anything.
const QString kLocal = QStringLiteral("contacts:local");
const QString kLync = QStringLiteral("contacts:lync");

// Waits for the contact service's asynchronous start result.
class StartResultWaiter : public EventListener
{
public:
    // Subscribing happens here, so the waiter has to exist before Start() is called; a result sent
    // earlier would not be recorded.
    explicit StartResultWaiter(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->Subscribe(this, ServiceResultEvent::Type);
    }
    // The dispatcher was given a bare pointer to this object, so the subscription has to end with
    // it.
    ~StartResultWaiter() override { m_dispatcher->Unsubscribe(this, ServiceResultEvent::Type); }
    void OnEvent(const CommunicatorEvent &event) override
    {
        const ServiceResultEvent result(event);
        // 10 is the contact service's id; start results of other services must not satisfy the
        // wait.
        if (result.GetServiceId() != 10)
            return;
        // The result can arrive on another thread than the one in wait(), so the list changes only
        // under the lock.
        std::lock_guard<std::mutex> locker(m_lock);
        m_results.push_back(result.GetResult());
        m_arrived.notify_all();
    }
    // Returns true only if the first result is a success. The predicate looks at the stored list,
    // so a result that came before the call counts at once; after ten seconds with none the answer
    // is false.
    bool wait()
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_arrived.wait_for(locker, std::chrono::seconds(10), [&] { return !m_results.empty(); })
            && m_results.front().isSuccess();
    }

private:
    EventDispatcher *m_dispatcher;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    // Guarded by m_lock; results stay in order of arrival, and wait() judges the first.
    std::vector<CLStatusCode> m_results;
};

// Keeps the order of the contacts, so callers sort the names first where a back-end promises no
// order.
QStringList firstNames(const QList<CLContact> &contacts)
{
    QStringList names;
    for (const CLContact &contact : contacts)
        names.append(contact.value(NAME_FIRST));
    return names;
}

} // namespace

class ContactManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The factory holds the back-end only until the service takes it, hence the raw pointer
        // kept beside it for scripting.
        factory.lync = std::make_unique<ScriptedBackend>(kLync);
        lync = factory.lync.get();
    }

    // Ends the communicator while the home folder and the factory, which its services use, still
    // exist.
    void TearDown() override { m_test.reset(); }

    // Builds the services; with local the operator profile enables the address book.
    void create(bool local)
    {
        // The contact service gets a plain pointer to the factory member, which therefore has to
        // outlive the communicator.
        m_test.reset(new ContactsCommunicator(m_home.path(), &factory));
        ASSERT_TRUE(m_test->isInitialized());
        // Written before sign-in, so the value is in place by the time a test starts the contact
        // service.
        m_test->configuration().SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, local, false);
        ASSERT_TRUE(m_test->signIn().isSuccess());
    }

    // Starts the service and waits for the directories.
    void start()
    {
        // Must come before Start(), because the result may be sent before that call has returned.
        StartResultWaiter waiter(m_test->communicator().GetEventDispatcher());
        const CLStatusCode started = manager().Start();
        // SC_PENDING means directories are still being prepared and the outcome follows as an
        // event. Otherwise the returned status is already final and no event is waited for.
        if (started == CLStatusCode(SC_PENDING))
            ASSERT_TRUE(waiter.wait());
        else
            ASSERT_TRUE(started.isSuccess());
    }

    // Valid only after create(), since m_test is empty until then.
    ContactManager &manager() { return m_test->contacts(); }
    ContactsCommunicator &test() { return *m_test; }

    ScriptedBackendFactory factory;
    // Not owned. Tests script it before start(); once the service has taken the back-end, its
    // lifetime is the service's affair.
    ScriptedBackend *lync = nullptr;

private:
    QTemporaryDir m_home;
    std::unique_ptr<ContactsCommunicator> m_test;
};

TEST_F(ContactManagerTest, TheServiceTableBuildsTheContactServiceAndTheCommunicatorHandsItOut)
{
    int argc = 1;
    char program[] = "lumadesk";
    char *argv[] = {program, nullptr};
    ServiceManager services(&argc, argv);
    // Starts as a failure code, so the success check below passes only if CreateService() really
    // writes the result.
    CLStatusCode result(SC_BUSY);
    std::unique_ptr<Service> service(services.CreateService(kAddressBookServiceId, &result));
    EXPECT_TRUE(result.isSuccess());
    ASSERT_NE(dynamic_cast<ContactManager *>(service.get()), nullptr);
    EXPECT_EQ(service->GetDisplayName(), CLString(u"Address-Book"));

    create(false);
    EXPECT_EQ(test().communicator().GetContactOperations(), static_cast<ContactOperations *>(&manager()));
}

// With the address book off, operations that need it answer SC_INVALID_OPERATION, while reads
// still reach the other back-ends.
TEST_F(ContactManagerTest, WithoutTheLocalBookOnlyOtherBackEndsServe)
{
    ScriptedDirectory *company = factory.addDirectory("Company");
    company->add(1, "Dora", "300");
    company->add(2, "Dirk", "301");
    create(false);
    start();

    EXPECT_EQ(manager().listBackendUris(), QList<QString>() << kLync << QStringLiteral("qb:ldap:Company"));
    CLStatusCode status(SC_BUG);
    // Two contacts from the directory and none from the Lync back-end, which was left empty.
    EXPECT_EQ(manager().contactsCount(&status), 2);
    EXPECT_TRUE(status.isSuccess());
    CLContact contact = namedContact("New", "1");
    EXPECT_EQ(manager().saveContact(contact), CLStatusCode(SC_INVALID_OPERATION));
    EXPECT_EQ(manager().removeContact(CLContactId(1, kLocal)), CLStatusCode(SC_INVALID_OPERATION));
    EXPECT_EQ(manager().removeContacts(QStringLiteral("bulk")), CLStatusCode(SC_INVALID_OPERATION));
    // The stale entry shows that the call replaces the list: one old status goes in, and exactly
    // two come out, one for each id.
    QList<CLStatusCode> statuses = {CLStatusCode(SC_BUG)};
    EXPECT_FALSE(
        manager().removeContacts(QList<CLContactId>() << CLContactId(1, kLocal) << CLContactId(2, kLocal), &statuses));
    EXPECT_EQ(
        statuses, QList<CLStatusCode>() << CLStatusCode(SC_INVALID_OPERATION) << CLStatusCode(SC_INVALID_OPERATION));
    QList<CLContact> batch = {namedContact("A", "1")};
    EXPECT_FALSE(manager().saveContacts(batch, &statuses));
    EXPECT_EQ(statuses, QList<CLStatusCode>() << CLStatusCode(SC_INVALID_OPERATION));
    // The cast selects the helper overload. The disabled address book decides the answer here, not
    // the null helper.
    EXPECT_EQ(manager().saveContacts(static_cast<SaveContactsHelper *>(nullptr)), CLStatusCode(SC_INVALID_OPERATION));
}

TEST_F(ContactManagerTest, WithoutDirectoriesTheServiceStartsAtOnce)
{
    create(true);
    // Captures at trace level because the expected line is a TRACE message.
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    EXPECT_EQ(manager().Start(), CLStatusCode());
    EXPECT_TRUE(log.contains("TRACE | ContactManager | ContactManager::Start | No remote repositories configured"));
    EXPECT_EQ(manager().synchronizeContacts(), CLStatusCode());
    EXPECT_EQ(manager().listBackendUris(), QList<QString>() << kLocal << kLync);
}

TEST_F(ContactManagerTest, ListingMergesAllBackEndsAndSkipsSlowOrUnsupportedOnes)
{
    ScriptedDirectory *company = factory.addDirectory("Company");
    company->add(1, "Dora", "300");
    // The merged listing passes over this timeout, but a listing that names kLync reports it.
    lync->listStatus = CLStatusCode(SC_TIMED_OUT);
    create(true);
    start();
    QList<CLContact> saved = {namedContact("Ann", "100"), namedContact("Bob", "200")};
    ASSERT_TRUE(manager().saveContacts(saved, nullptr));
    // This back-end fills the list and still answers SC_NOT_SUPPORTED. Uma is expected in the
    // merged result, so only the status is passed over, not the contacts already added.
    ScriptedBackend unsupported("test:unsupported");
    unsupported.listStatus = CLStatusCode(SC_NOT_SUPPORTED);
    unsupported.add(9, "Uma", "900");
    ASSERT_TRUE(manager().registerBackend(&unsupported).isSuccess());

    QList<CLContact> all;
    ASSERT_EQ(manager().listContacts(all), CLStatusCode());
    QStringList names = firstNames(all);
    // Ann and Bob from the address book, Dora from the directory and Uma from the registered
    // back-end; the Lync back-end adds nobody.
    ASSERT_EQ(names.size(), 4);
    // The address book first, then the directories, then the registered back-ends.
    QStringList local = names.mid(0, 2);
    local.sort();
    EXPECT_EQ(local, QStringList({"Ann", "Bob"}));
    EXPECT_EQ(names.mid(2), QStringList({"Dora", "Uma"}));

    all.clear();
    EXPECT_EQ(manager().listContacts(all, kLync), CLStatusCode(SC_TIMED_OUT));
    EXPECT_EQ(manager().listContacts(all, QStringLiteral("qb:ldap:Company")), CLStatusCode());
    EXPECT_EQ(manager().listContacts(all, QStringLiteral("qb:ldap:Other")), CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(manager().listContacts(all, kLocal), CLStatusCode());

    // A real failure ends the listing.
    ScriptedBackend broken("test:broken");
    broken.listStatus = CLStatusCode(SC_UNKNOWN);
    ASSERT_TRUE(manager().registerBackend(&broken).isSuccess());
    // Unlike a timeout or SC_NOT_SUPPORTED, SC_UNKNOWN is not passed over and becomes the result
    // of the whole listing.
    EXPECT_EQ(manager().listContacts(all), CLStatusCode(SC_UNKNOWN));
    // Both back-ends are locals of this test, and the manager is stopped only later, in
    // TearDown().
    EXPECT_TRUE(manager().unregisterBackend(&broken).isSuccess());
    EXPECT_TRUE(manager().unregisterBackend(&unsupported).isSuccess());
}

TEST_F(ContactManagerTest, ANumberTheLyncClientCannotAnswerAtOnceBecomesARequest)
{
    lync->add(5, "Lena", "912345678");
    // Marks this thread as one on which the back-end cannot answer at once; the request later
    // searches on another thread and finds Lena.
    lync->slowOn = QThread::currentThread();
    create(true);
    start();
    QList<CLContact> saved = {namedContact("Ann", "00351912345678")};
    ASSERT_TRUE(manager().saveContacts(saved, nullptr));

    EXPECT_EQ(manager().findContactsByNumber(QString(), nullptr, nullptr, nullptr), CLStatusCode(SC_INVALID_ARGUMENT));
    QList<CLContact> results;
    QList<ContactSearchRequest *> requests;
    // Becomes the parent of the returned requests and so deletes them. The watcher is declared
    // later and is therefore destroyed first, while its request still exists.
    QObject owner;
    ASSERT_EQ(manager().findContactsByNumber("912345678", &results, &requests, &owner), CLStatusCode());
    // Ann is found although her stored number has five more digits, 00351, in front of the nine
    // searched for.
    EXPECT_EQ(firstNames(results), QStringList({"Ann"}));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first()->parent(), &owner);
    EXPECT_EQ(requests.first()->filter().type, int(ContactSearchFilter::PhoneSearch));

    // Attached before start(), so that a quick finish is not missed.
    RequestWatcher watcher(requests.first());
    ASSERT_TRUE(requests.first()->start());
    ASSERT_TRUE(watcher.waitFor(ContactAsyncRequest::STATE_FINISHED));
    EXPECT_EQ(firstNames(requests.first()->results()), QStringList({"Lena"}));
}

TEST_F(ContactManagerTest, RequestsRunOnTheBackEndTheirUriNames)
{
    create(true);
    start();
    QList<CLContact> saved = {namedContact("Ann", "100"), namedContact("Annika", "101"), namedContact("Bob", "200")};
    ASSERT_TRUE(manager().saveContacts(saved, nullptr));

    ContactSearchRequest request;
    request.setFilter(ContactSearchFilter("ann", ContactSearchFilter::TextSearch));
    // An empty URI selects no back-end, and the request stays unattached, which is why its own
    // start() fails next.
    EXPECT_EQ(manager().startRequest(&request, QString()), CLStatusCode(SC_NOT_SUPPORTED));
    EXPECT_FALSE(request.start());
    EXPECT_EQ(manager().startRequest(&request, QStringLiteral("qb:ldap:None")), CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(manager().startRequest(nullptr, kLocal), CLStatusCode(SC_NOT_SUPPORTED));

    RequestWatcher watcher(&request);
    ASSERT_EQ(manager().startRequest(&request, kLocal), CLStatusCode());
    ASSERT_TRUE(watcher.waitFor(ContactAsyncRequest::STATE_FINISHED));
    // The text search ignores case: "ann" matches Ann and Annika but not Bob.
    QStringList names = firstNames(request.results());
    names.sort();
    EXPECT_EQ(names, QStringList({"Ann", "Annika"}));
}

// The back-end URI inside a contact's id decides where a call goes. A filled-in contact without an
// id is saved to the address book.
TEST_F(ContactManagerTest, CallsGoToTheBackEndThatOwnsTheContact)
{
    ScriptedDirectory *company = factory.addDirectory("Company");
    company->add(1, "Dora", "300");
    create(true);
    start();

    CLContact directoryContact = company->contacts.first();
    EXPECT_TRUE(manager().saveContact(directoryContact).isSuccess());
    EXPECT_EQ(company->saves.load(), 1);
    EXPECT_TRUE(manager().setFavoriteContact(directoryContact.id(), true).isSuccess());
    EXPECT_EQ(company->favourites.load(), 1);
    // The Lync back-end exists but holds no contact 1; a URI that names no back-end gives the same
    // code below.
    EXPECT_EQ(manager().setFavoriteContact(CLContactId(1, kLync), true), CLStatusCode(SC_NOT_FOUND));
    CLContact stranger = namedContact("Stranger", "1");
    stranger.setId(CLContactId(3, QStringLiteral("qb:ldap:Gone")));
    EXPECT_EQ(manager().saveContact(stranger), CLStatusCode(SC_NOT_FOUND));
    CLContact empty;
    EXPECT_EQ(manager().saveContact(empty), CLStatusCode(SC_INVALID_ARGUMENT));

    CLContact mine = namedContact("Ann", "100");
    ASSERT_TRUE(manager().saveContact(mine).isSuccess());
    // Saving writes the new id back into the caller's contact, which the later lookups rely on.
    EXPECT_EQ(mine.id().backendUri(), kLocal);
    CLStatusCode status;
    EXPECT_EQ(manager().getContact(mine.id(), &status).value(NAME_FIRST), QStringLiteral("Ann"));
    EXPECT_EQ(manager().getContact(directoryContact.id(), &status).value(NAME_FIRST), QStringLiteral("Dora"));
    manager().getContact(CLContactId(1, QStringLiteral("nowhere")), &status);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));

    QList<CLContact> listed;
    // Ids from two back-ends in one call are refused as a whole, and the output list stays empty.
    EXPECT_EQ(manager().listContacts(listed, QList<CLContactId>() << mine.id() << directoryContact.id()),
        CLStatusCode(SC_NOT_SUPPORTED));
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_EQ(manager().listContacts(listed, QList<CLContactId>() << CLContactId(1, QString())),
        CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(manager().listContacts(listed, QList<CLContactId>()), CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(
        manager().listContacts(listed, QList<CLContactId>() << CLContactId(99, kLocal)), CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(manager().listContacts(listed, QList<CLContactId>() << mine.id()), CLStatusCode());
    EXPECT_EQ(firstNames(listed), QStringList({"Ann"}));

    EXPECT_EQ(manager().synchronizeContacts(QStringLiteral("qb:ldap:Company")), CLStatusCode(SC_PENDING));
    // An unknown directory leaves nothing to synchronize and counts as success, so the counter
    // below stays at 1.
    EXPECT_EQ(manager().synchronizeContacts(QStringLiteral("qb:ldap:Other")), CLStatusCode());
    EXPECT_EQ(company->synchronizations.load(), 1);
}

TEST_F(ContactManagerTest, RegistrationsAreKeptPerUriAndOwner)
{
    create(false);
    start();
    ScriptedBackend first("test:plugin");
    ScriptedBackend second("test:plugin");
    // Braces are needed: with parentheses this line would declare a function instead of an object.
    ScriptedBackend nameless {QString()};
    EXPECT_EQ(manager().registerBackend(nullptr), CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(manager().registerBackend(&nameless), CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(manager().registerBackend(&first), CLStatusCode());
    EXPECT_EQ(manager().registerBackend(&second), CLStatusCode(SC_ALREADY_EXISTS));
    // The URI is registered, but by another object, so this is an argument error; SC_NOT_FOUND is
    // for a URI with no registration, as in the repeated call below.
    EXPECT_EQ(manager().unregisterBackend(&second), CLStatusCode(SC_INVALID_ARGUMENT));
    CLStatusCode status;
    EXPECT_EQ(manager().getBackend("test:plugin", &status), &first);
    EXPECT_EQ(manager().getBackend(kLocal, &status), nullptr);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(manager().unregisterBackend(&first), CLStatusCode());
    EXPECT_EQ(manager().unregisterBackend(&first), CLStatusCode(SC_NOT_FOUND));

    // A registration left behind at sign-out is dropped with a warning, not deleted.
    ASSERT_EQ(manager().registerBackend(&second), CLStatusCode());
    // The back-end left registered is a stack object, so Stop() may only forget it.
    LogCapture log;
    EXPECT_TRUE(manager().Stop().isSuccess());
    EXPECT_EQ(log.count("WARNING", "Not all registered backends were unregistered"), 1);
    EXPECT_TRUE(manager().listBackendUris().isEmpty());
}

TEST_F(ContactManagerTest, AFailingDirectoryIsLeftOutAndTheServiceStillStarts)
{
    ScriptedDirectory *broken = factory.addDirectory("Broken");
    // start() still expects success, so one directory failing to initialize must not fail the
    // service.
    broken->initializeStatus = CLStatusCode(SC_TIMED_OUT);
    factory.addDirectory("Company");
    create(false);
    LogCapture log;
    start();
    EXPECT_EQ(manager().listBackendUris(), QList<QString>() << kLync << QStringLiteral("qb:ldap:Company"));
    EXPECT_TRUE(log.mentions("Failed to init repository: "));
    // Only "Company" is left alive; the failed directory has been destroyed, so its pointer must
    // not be used any more.
    EXPECT_EQ(factory.aliveDirectories.load(), 1);
}

TEST_F(ContactManagerTest, SignOutDuringAFirstDownloadStopsItAndFreesEveryBackEnd)
{
    ScriptedDirectory *slow = factory.addDirectory("Slow");
    slow->holdInitialize = true;
    factory.addDirectory("Later");
    create(true);
    StartResultWaiter waiter(test().communicator().GetEventDispatcher());
    ASSERT_EQ(manager().Start(), CLStatusCode(SC_PENDING));
    // Waits until the first directory is really inside its initialization; otherwise Stop() could
    // run before there was a download to interrupt.
    ASSERT_TRUE(slow->initializing.tryAcquire(std::chrono::seconds(10)));

    // Readers are not held up by the download.
    EXPECT_EQ(manager().listBackendUris(), QList<QString>() << kLocal << kLync);
    EXPECT_TRUE(manager().Stop().isSuccess());
    // The interrupted start still delivers its result, and it is a success.
    EXPECT_TRUE(waiter.wait());
    EXPECT_EQ(factory.aliveDirectories.load(), 1); // "Later" was never taken from the factory
    EXPECT_TRUE(manager().listBackendUris().isEmpty());

    // The next sign-in starts over with what the factory still makes.
    start();
    // "Slow" and the Lync back-end were handed out in the first start and freed by Stop(), so
    // neither comes back.
    EXPECT_EQ(manager().listBackendUris(), QList<QString>() << kLocal << QStringLiteral("qb:ldap:Later"));
}
