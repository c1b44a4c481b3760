#include "LyncContactsBackend.h"
#include "CLContactAvatar.h"
#include "CLContactPhoneNumber.h"
#include "ContactListResetEvent.h"
#include "ContactManager.h"
#include "ContactSearchRequest.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "ContactsUpdatedEvent.h"
#include "EventDispatcher.h"
#include "LyncStateEvent.h"
#include "ServiceId.h"

#include "ContactsFixture.h"
#include "FakeLyncPluginControl.h"
#include "LyncServiceFixture.h"
#include "RequestWatcher.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kLync = QStringLiteral("contacts:lync");

// The Lync service over the stand-in plug-in, with the contact service (10)
// built with the program's own back-end factory.
class LyncContactsFixture : public LyncServiceFixture
{
public:
    LyncContactsFixture()
        : LyncServiceFixture(FakeLyncPluginControl::folder())
    { }

    // Only the contact service is made here; other ids fall through to the base fixture.
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        if (id != kAddressBookServiceId)
            return LyncServiceFixture::CreateService(id, manager, result);
        *result = CLStatusCode();
        return new ContactManager(manager);
    }

    ContactManager *contacts() const { return communicator->GetService<ContactManager>(kAddressBookServiceId); }
};

class LyncContactsBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plugin.isLoaded()) << "the stand-in plug-in is built in " << plugin.folder().toStdString();
        ASSERT_TRUE(core.Initialize().isSuccess());
        ASSERT_TRUE(core.lync()->Start().isSuccess());
        // The three contacts cover a number with a picture, a number without one, and neither. The
        // picture is the 4 bytes 0x89, P, N and G; the hex escape ends at P, which is no hex
        // digit.
        plugin.addContact(1, u"Ana Lima", u"+351210000001", "\x89PNG", 4);
        plugin.addContact(2, u"Bruno Costa", u"+351210000002", nullptr, 0);
        plugin.addContact(3, u"No Number", nullptr, nullptr, 0);
        backend.reset(new LyncContactsBackend(core.communicator.get()));
        events.reset(new ContactEventRecorder(core.communicator->GetEventDispatcher()));
    }

    void TearDown() override
    {
        // The back-end goes while the service it listens to is still running.
        events.reset();
        backend.reset();
        // A set-up that failed early may have left no communicator to stop.
        if (core.communicator)
            core.lync()->Stop();
    }

    // Changes the readiness in the plug-in and checks that the service has already taken it over,
    // so a test can go on at once. A failed assertion ends only this helper, not the calling test,
    // though the test still counts as failed.
    void setReady(bool ready)
    {
        ASSERT_TRUE(plugin.setReady(ready));
        ASSERT_EQ(core.lync()->IsLyncReady(), ready);
    }

    // Runs a search request on the back-end to its end.
    QList<CLContact> search(const ContactSearchFilter &filter, CLStatusCode *status)
    {
        ContactSearchRequest request;
        request.setFilter(filter);
        // Connected before the start, so that no state change is missed however fast the search
        // ends.
        RequestWatcher watcher(&request);
        backend->attachRequest(&request);
        // A refused start gets a status of its own, so it cannot pass for a search that succeeded
        // and found nothing.
        if (!request.start()) {
            *status = CLStatusCode(SC_UNKNOWN);
            return {};
        }
        EXPECT_TRUE(watcher.waitFor(ContactAsyncRequest::STATE_FINISHED));
        *status = request.error();
        return request.results();
    }

    // Members are destroyed in reverse order: the recorder and the back-end before the service,
    // and the service before the plug-in control.
    FakeLyncPluginControl plugin;
    LyncContactsFixture core;
    std::unique_ptr<LyncContactsBackend> backend;
    std::unique_ptr<ContactEventRecorder> events;
};

// Keeps the order of the contacts, so comparisons with an expected list check the order as well.
QStringList displayNames(const QList<CLContact> &contacts)
{
    QStringList names;
    for (const CLContact &contact : contacts)
        names.append(contact.displayName());
    return names;
}

} // namespace

TEST_F(LyncContactsBackendTest, NothingIsListedOrSearchedWhileTheClientIsNotReady)
{
    QList<CLContact> out;
    // SetUp leaves the client not ready. A full listing then succeeds with nothing, a number
    // lookup answers SC_TIMED_OUT, and a request refuses to start.
    EXPECT_TRUE(backend->listContacts(out).isSuccess());
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(backend->listContacts(out, ContactSearchFilter(QStringLiteral("+351210000001"), 1)),
        CLStatusCode(SC_TIMED_OUT));
    ContactSearchRequest request;
    request.setFilter(ContactSearchFilter(QStringLiteral("Ana"), ContactSearchFilter::TextSearch));
    backend->attachRequest(&request);
    EXPECT_FALSE(request.start());
    EXPECT_EQ(plugin.outstanding(), 0);
}

TEST_F(LyncContactsBackendTest, ACompleteLoadConvertsEveryContactAndServesNumberLookupsFromMemory)
{
    setReady(true);
    QList<CLContact> all;
    // This listing without a filter is the load that the number lookups below depend on.
    ASSERT_TRUE(backend->listContacts(all).isSuccess());
    ASSERT_EQ(all.size(), 3);
    const CLContact &ana = all.first();
    // The client's id becomes the local part of the contact id, under the back-end's own uri.
    EXPECT_EQ(ana.id(), CLContactId(1, kLync));
    EXPECT_EQ(ana.displayName(), QStringLiteral("Ana Lima"));
    EXPECT_EQ(preferredVoiceNumber(ana).number(), QStringLiteral("+351210000001"));
    EXPECT_EQ(ana.details<CLContactPhoneNumber>().size(), 1);
    EXPECT_EQ(ana.detail<CLContactAvatar>().avatarData(), QByteArray("\x89PNG"));
    EXPECT_TRUE(all.at(1).details<CLContactAvatar>().isEmpty()) << "no picture, no avatar detail";

    // Only a number held in memory is answered with success. An unknown number gives SC_TIMED_OUT
    // and no contacts, and so does free text, even the exact name of a loaded contact.
    const struct
    {
        const char *name;
        ContactSearchFilter filter;
        CLStatusCode status;
        QStringList found;
    } lookups[] = {
        {"loaded number", ContactSearchFilter(QStringLiteral("+351210000002"), 1), CLStatusCode(),
            {QStringLiteral("Bruno Costa")}},
        {"unknown number", ContactSearchFilter(QStringLiteral("+351219999999"), 1), CLStatusCode(SC_TIMED_OUT), {}},
        {"free text", ContactSearchFilter(QStringLiteral("Bruno Costa"), 0), CLStatusCode(SC_TIMED_OUT), {}},
    };
    for (const auto &lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        QList<CLContact> out;
        EXPECT_EQ(backend->listContacts(out, lookup.filter), lookup.status);
        EXPECT_EQ(displayNames(out), lookup.found);
    }

    // A load that brings nothing keeps what the last one found.
    plugin.reset();
    QList<CLContact> none;
    EXPECT_TRUE(backend->listContacts(none).isSuccess());
    EXPECT_TRUE(none.isEmpty());
    QList<CLContact> kept;
    EXPECT_TRUE(backend->listContacts(kept, ContactSearchFilter(QStringLiteral("+351210000001"), 1)).isSuccess());
    EXPECT_EQ(displayNames(kept), QStringList {QStringLiteral("Ana Lima")});
}

TEST_F(LyncContactsBackendTest, GetContactAnswersOnlyForClientContactsWithANumber)
{
    // The client is not made ready here, so a lookup by id has to work without that. The id
    // 0x100000001 would become 1 if cut to 32 bits and would wrongly return Ana Lima, so it has to
    // be refused as unknown. An id with another back-end's uri is an invalid argument even though
    // its local part, 2, exists here.
    const struct
    {
        const char *name;
        CLContactId id;
        CLStatusCode status;
        QString displayName;
    } cases[] = {
        {"known", CLContactId(2, kLync), CLStatusCode(), QStringLiteral("Bruno Costa")},
        {"no number", CLContactId(3, kLync), CLStatusCode(SC_UNKNOWN), QString()},
        {"unknown", CLContactId(42, kLync), CLStatusCode(SC_UNKNOWN), QString()},
        {"beyond the client's ids", CLContactId(0x100000001LL, kLync), CLStatusCode(SC_UNKNOWN), QString()},
        {"another back-end's", CLContactId(2, QStringLiteral("contacts:local")), CLStatusCode(SC_INVALID_ARGUMENT),
            QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a status that no case expects, so a call that leaves it unwritten fails the
        // comparison.
        CLStatusCode status(SC_BUG);
        const CLContact contact = backend->getContact(c.id, &status);
        EXPECT_EQ(status, c.status);
        // An empty display name in the table marks the cases that must return an empty contact.
        EXPECT_EQ(contact.isEmpty(), c.displayName.isEmpty());
        if (!contact.isEmpty()) {
            EXPECT_EQ(contact.id(), c.id);
            EXPECT_EQ(contact.displayName(), c.displayName);
        }
    }
    EXPECT_EQ(plugin.outstanding(), 0);
}

TEST_F(LyncContactsBackendTest, RequestsSearchThePluginFreelyOrByExactNumber)
{
    setReady(true);
    // Type 0 searches text and type 1 a number. Text ignores case and surrounding blanks, so "
    // costa " finds Bruno Costa, and it matches parts of numbers, so "+35121" finds both contacts
    // that have one. The same prefix as a number finds nothing, because there the whole number
    // must match.
    const struct
    {
        const char *name;
        ContactSearchFilter filter;
        QStringList found;
    } cases[] = {
        {"free text", ContactSearchFilter(QStringLiteral(" costa "), 0), {QStringLiteral("Bruno Costa")}},
        {"number prefix as text", ContactSearchFilter(QStringLiteral("+35121"), 0),
            {QStringLiteral("Ana Lima"), QStringLiteral("Bruno Costa")}},
        {"exact number", ContactSearchFilter(QStringLiteral("+351210000001"), 1), {QStringLiteral("Ana Lima")}},
        {"number prefix as number", ContactSearchFilter(QStringLiteral("+35121"), 1), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CLStatusCode status(SC_BUG);
        EXPECT_EQ(displayNames(search(c.filter, &status)), c.found);
        // A search without a match still ends in success; only its results are empty.
        EXPECT_TRUE(status.isSuccess());
    }
    EXPECT_EQ(plugin.outstanding(), 0);

    // A call started in the client is found by the number lookup the call window makes.
    ASSERT_TRUE(plugin.startCall(2));
    // With contact 2 gone from the client's list, the search below can find Bruno Costa only
    // through the call just started.
    plugin.removeContact(2);
    CLStatusCode status(SC_BUG);
    EXPECT_EQ(displayNames(search(ContactSearchFilter(QStringLiteral("+351210000002"), 1), &status)),
        QStringList {QStringLiteral("Bruno Costa")});
}

TEST_F(LyncContactsBackendTest, ClientNotificationsBecomeContactEvents)
{
    const struct
    {
        FakeLyncPluginControl::Notification kind;
        const CommunicatorEventType *type;
    } cases[] = {
        {FakeLyncPluginControl::Added, &ContactsAddedEvent::Type},
        {FakeLyncPluginControl::Updated, &ContactsUpdatedEvent::Type},
        {FakeLyncPluginControl::Deleted, &ContactsDeletedEvent::Type},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Cleared for each notice, so that the events looked at below belong to this one alone.
        events->clear();
        // Id 7 is none of the plug-in's three contacts, so the event has to carry the id without
        // the contact being known.
        ASSERT_TRUE(plugin.notify(c.kind, 7));
        EXPECT_EQ(events->onlyIds(*c.type), QList<CLContactId> {CLContactId(7, kLync)});
        // Guards the access to the first event, since a missing one has only been reported by the
        // check above, not stopped the test.
        if (c.kind == FakeLyncPluginControl::Added && !events->events().empty()) {
            EXPECT_TRUE(ContactsAddedEvent(events->events().front()).getBulkId().isEmpty()) << "no batch";
        }
    }
    events->clear();
    // A list reset concerns no single contact, so its event names the back-end's uri instead of
    // ids.
    ASSERT_TRUE(plugin.notify(FakeLyncPluginControl::ListReset, 0));
    const std::vector<CommunicatorEvent> reset = events->events();
    ASSERT_EQ(reset.size(), 1u);
    ASSERT_TRUE(reset.front().GetType() == ContactListResetEvent::Type);
    EXPECT_EQ(ContactListResetEvent(reset.front()).getBackendUri(), kLync);

    // Once the back-end is gone the client has no listener to call.
    backend.reset();
    EXPECT_FALSE(plugin.hasContactListener());
    EXPECT_FALSE(plugin.notify(FakeLyncPluginControl::Added, 8));
}

TEST_F(LyncContactsBackendTest, TheClientBecomingReadyResetsTheListOnceItSettled)
{
    QElapsedTimer clock;
    clock.start();
    setReady(false);
    setReady(true);
    bool reset = false;
    // The test thread only sleeps and runs no event loop, so the reset has to be posted from
    // another thread. The ten seconds merely keep a missing event from hanging the test.
    while (!reset && clock.elapsed() < 10000) {
        QThread::msleep(20);
        for (const CommunicatorEvent &event : events->events())
            reset = reset || event.GetType() == ContactListResetEvent::Type;
    }
    ASSERT_TRUE(reset);
    // The bound is 900 ms rather than a full second, to leave room for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 900) << "the client gets its second to settle";
    const std::vector<CommunicatorEvent> recorded = events->events();
    ASSERT_EQ(recorded.size(), 1u) << "readiness lost changes nothing";
    EXPECT_EQ(ContactListResetEvent(recorded.front()).getBackendUri(), kLync);
}

// A burst of ready notices waits for one settling, restarted by each: one
// list reset follows the last notice.
TEST_F(LyncContactsBackendTest, ABurstOfReadyNoticesResetsTheListOnce)
{
    // Posted straight to the dispatcher, so that 200 ready notices follow each other without the
    // client ever becoming unready in between.
    for (int notice = 0; notice < 200; ++notice)
        core.communicator->GetEventDispatcher()->Post(LyncStateEvent(true));
    const auto resets = [this] {
        int count = 0;
        for (const CommunicatorEvent &event : events->events())
            count += event.GetType() == ContactListResetEvent::Type ? 1 : 0;
        return count;
    };
    QElapsedTimer clock;
    clock.start();
    while (resets() == 0 && clock.elapsed() < 10000)
        QThread::msleep(20);
    // Time for the resets of later notices, had they their own waits.
    QThread::msleep(1500);
    // The pause of 1500 ms is longer than one settling second, so a notice with a wait of its own
    // would have shown up as a second reset by now.
    EXPECT_EQ(resets(), 1);
}

TEST_F(LyncContactsBackendTest, ABackEndEndingWhileTheClientSettlesEndsAtOnceAndPostsNothing)
{
    // Starts the settling wait that the back-end's end has to break off.
    setReady(true);
    QElapsedTimer clock;
    clock.start();
    backend.reset();
    // Less than the settling time, which shows that the destructor does not sit the wait out.
    EXPECT_LT(clock.elapsed(), 900);
    // Lasts beyond the moment at which the reset would have been due, so a late event would still
    // be caught.
    QThread::msleep(1200);
    EXPECT_TRUE(events->events().empty());
}

TEST_F(LyncContactsBackendTest, TheClientsContactsAreReadOnly)
{
    // Converted from the service's own contact, so the refusals below concern an existing contact
    // with a valid id.
    CLContact contact = LyncContactsBackend::toContact(core.lync()->GetContact(1));
    EXPECT_EQ(backend->saveContact(contact), CLStatusCode(SC_NOT_SUPPORTED));
    // The refusal has to come before the helper is used, so null will do.
    EXPECT_EQ(backend->saveContacts(nullptr), CLStatusCode(SC_NOT_SUPPORTED));
    EXPECT_EQ(backend->setFavoriteContact(contact.id(), true), CLStatusCode(SC_NOT_SUPPORTED));
    EXPECT_EQ(backend->removeContacts(QStringLiteral("bulk")), CLStatusCode(SC_NOT_SUPPORTED));
    EXPECT_EQ(backend->removeContact(contact.id()), CLStatusCode(SC_NOT_IMPLEMENTED));
    // The list forms must report one status per entry: two contacts give two statuses, although
    // the call as a whole returns false.
    QList<CLContact> batch {contact, contact};
    QList<CLStatusCode> statuses;
    EXPECT_FALSE(backend->saveContacts(batch, &statuses));
    EXPECT_EQ(statuses, (QList<CLStatusCode> {CLStatusCode(SC_NOT_IMPLEMENTED), CLStatusCode(SC_NOT_IMPLEMENTED)}));
    // Emptied so that entries left from the call before cannot be counted for the next one.
    statuses.clear();
    EXPECT_FALSE(backend->removeContacts(QList<CLContactId> {contact.id()}, &statuses));
    EXPECT_EQ(statuses, QList<CLStatusCode> {CLStatusCode(SC_NOT_IMPLEMENTED)});
    CLStatusCode status;
    EXPECT_EQ(backend->contactsCount(&status), 0);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_IMPLEMENTED));
    QList<CLContactId> ids;
    EXPECT_EQ(backend->listContactIds(ids), CLStatusCode(SC_NOT_IMPLEMENTED));
}

// The contact service of the program makes the Lync back-end at every start;
// a number it has not loaded becomes a request for the client.
TEST_F(LyncContactsBackendTest, TheContactServiceOffersTheClientsContacts)
{
    // The fixture's own back-end goes first, so that the listener seen below can only be the one
    // of the manager's back-end.
    backend.reset();
    ContactManager *contacts = core.contacts();
    ASSERT_NE(contacts, nullptr);
    ASSERT_TRUE(contacts->Start().isSuccess());
    EXPECT_EQ(contacts->listBackendUris(), QList<QString> {kLync});
    EXPECT_TRUE(plugin.hasContactListener());

    setReady(true);
    QList<CLContact> found;
    QList<ContactSearchRequest *> requests;
    // Nothing has been loaded yet, so the manager finds no contact itself and hands back one
    // request, which the caller starts.
    ASSERT_TRUE(
        contacts->findContactsByNumber(QStringLiteral("+351210000001"), &found, &requests, nullptr).isSuccess());
    EXPECT_TRUE(found.isEmpty());
    ASSERT_EQ(requests.size(), 1);
    RequestWatcher watcher(requests.first());
    ASSERT_TRUE(requests.first()->start());
    ASSERT_TRUE(watcher.waitFor(ContactAsyncRequest::STATE_FINISHED));
    EXPECT_EQ(displayNames(requests.first()->results()), QStringList {QStringLiteral("Ana Lima")});
    // The requests belong to the caller, who deletes them once the results have been read.
    qDeleteAll(requests);

    QList<CLContact> all;
    // A full listing through the manager fills the back-end's memory, so the same number is then
    // answered directly and no request is made.
    ASSERT_TRUE(contacts->listContacts(all, kLync).isSuccess());
    EXPECT_EQ(all.size(), 3);
    found.clear();
    requests.clear();
    ASSERT_TRUE(
        contacts->findContactsByNumber(QStringLiteral("+351210000001"), &found, &requests, nullptr).isSuccess());
    EXPECT_EQ(displayNames(found), QStringList {QStringLiteral("Ana Lima")}) << "answered from memory after a load";
    EXPECT_TRUE(requests.isEmpty());

    // The listener has to leave the client when the manager stops, while the manager object itself
    // still exists.
    ASSERT_TRUE(contacts->Stop().isSuccess());
    EXPECT_FALSE(plugin.hasContactListener());
}
