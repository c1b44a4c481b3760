/*
 * Drives contact searches through a scripted back-end and checks which states and results a
 * request reports when it finishes, fails, is cancelled or loses its back-end, or is deleted
 * midway. A request has to be attached before it can start, and its search then runs apart from
 * the test, which waits with a watcher or with shutdownRequests. Where timing matters the back-end
 * is gated: the test waits on entered, acts while the search is held, and then releases the gate.
 * The last test covers how single saves and removals turn a batch result into one status.
 */
#include "ContactSearchRequest.h"
#include "RequestWatcher.h"
#include "ScriptedBackends.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using State = ContactAsyncRequest::State;

// Both names begin with "Ann", so a text search for that finds two contacts, while "Annette" finds
// one.
std::unique_ptr<ScriptedBackend> directoryOfTwo()
{
    auto backend = std::make_unique<ScriptedBackend>("test:scripted");
    backend->add(1, "Ann", "100");
    backend->add(2, "Annette", "200");
    return backend;
}

} // namespace

TEST(ContactAsyncRequestTest, ASearchBecomesActiveThenDeliversItsResults)
{
    auto backend = directoryOfTwo();
    ContactSearchRequest request;
    request.setFilter(ContactSearchFilter("Ann", ContactSearchFilter::TextSearch));
    RequestWatcher watcher(&request);
    EXPECT_FALSE(request.start()); // no back-end yet

    backend->attachRequest(&request);
    ASSERT_TRUE(request.start());
    ASSERT_TRUE(watcher.waitFor(ContactAsyncRequest::STATE_FINISHED));
    EXPECT_EQ(watcher.states(),
        (std::vector<State> {ContactAsyncRequest::STATE_ACTIVE, ContactAsyncRequest::STATE_FINISHED}));
    EXPECT_EQ(watcher.results(), 1);
    // Results stay in the request after the signal and are replaced by the next run: the second
    // search leaves one, not three.
    EXPECT_EQ(request.results().size(), 2);
    EXPECT_TRUE(request.error().isSuccess());
    EXPECT_EQ(request.type(), ContactAsyncRequest::TYPE_SEARCH);

    // Finished requests may run again.
    request.setFilter(ContactSearchFilter("Annette", 0));
    ASSERT_TRUE(request.start());
    // Takes the place of the watcher's wait: the running search is over when this returns, so its
    // results can be read on the next line.
    backend->shutdownRequests();
    EXPECT_EQ(request.results().size(), 1);
}

TEST(ContactAsyncRequestTest, AFailedSearchStillFinishesWithItsStatus)
{
    ScriptedBackend backend("test:failing");
    backend.listStatus = CLStatusCode(SC_UNKNOWN);
    ContactSearchRequest request;
    RequestWatcher watcher(&request);
    backend.attachRequest(&request);
    ASSERT_TRUE(request.start());
    ASSERT_TRUE(watcher.waitFor(ContactAsyncRequest::STATE_FINISHED));
    // A failure is told by error() alone. The state is still finished and the results are still
    // announced once, as an empty list, so receivers have to look at the error.
    EXPECT_EQ(watcher.results(), 1);
    EXPECT_TRUE(request.results().isEmpty());
    EXPECT_EQ(request.error(), CLStatusCode(SC_UNKNOWN));
}

TEST(ContactAsyncRequestTest, ACancelledSearchDeliversNothing)
{
    auto backend = directoryOfTwo();
    // Has to be set before start; otherwise the search could finish before the test gets to cancel
    // it.
    backend->gated = true;
    ContactSearchRequest request;
    RequestWatcher watcher(&request);
    EXPECT_FALSE(request.cancel()); // not running
    backend->attachRequest(&request);
    ASSERT_TRUE(request.start());
    // Returns once the search is inside the back-end, so the refused start and the cancel below
    // surely meet a running request.
    backend->entered.acquire();
    EXPECT_FALSE(request.start()); // already running
    ASSERT_TRUE(request.cancel());
    EXPECT_EQ(request.state(), ContactAsyncRequest::STATE_CANCELED);
    EXPECT_FALSE(request.cancel());

    // The gate opens before the shutdown, which waits for the search and would otherwise never
    // return. The search then ends with contacts found, and the checks below show that they are
    // dropped.
    backend->gate.release();
    backend->shutdownRequests();
    EXPECT_EQ(watcher.results(), 0);
    EXPECT_TRUE(request.results().isEmpty());
    EXPECT_EQ(watcher.states(),
        (std::vector<State> {ContactAsyncRequest::STATE_ACTIVE, ContactAsyncRequest::STATE_CANCELED}));
}

TEST(ContactAsyncRequestTest, ARequestDeletedWhileItsSearchRunsIsNeverTouched)
{
    auto backend = directoryOfTwo();
    backend->gated = true;
    auto *request = new ContactSearchRequest;
    backend->attachRequest(request);
    ASSERT_TRUE(request->start());
    backend->entered.acquire();
    delete request;
    // The back-end hears of the deletion at once, while the search is still held at the gate,
    // which is how it knows not to deliver later.
    EXPECT_EQ(backend->destroyedRequests.load(), 1);
    backend->gate.release();
    backend->shutdownRequests(); // the search ends without a request to deliver to
    EXPECT_EQ(backend->searches.load(), 1);
}

TEST(ContactAsyncRequestTest, AReceiverMayDeleteTheRequestInsideADelivery)
{
    auto backend = directoryOfTwo();
    // A plain pointer, because the receiver deletes the request itself; an owning one would delete
    // it twice.
    auto *request = new ContactSearchRequest;
    std::atomic<int> finished {0};
    QObject::connect(
        request, &ContactAsyncRequest::resultsAvailable, request,
        [&]() {
            ++finished;
            // The direct connection runs this inside the emitting call, so the request disappears
            // while its delivery is still under way. The delivering code must not use it after the
            // signal.
            delete request;
        },
        Qt::DirectConnection);
    backend->attachRequest(request);
    ASSERT_TRUE(request->start());
    backend->shutdownRequests();
    EXPECT_EQ(finished.load(), 1);
}

TEST(ContactAsyncRequestTest, ARequestOutlivesItsBackEnd)
{
    // Declared outside the block so that the back-end is destroyed first. The request must then
    // act as if never attached and refuse to start, not call into the dead back-end.
    ContactSearchRequest request;
    {
        auto backend = directoryOfTwo();
        backend->attachRequest(&request);
    }
    EXPECT_FALSE(request.start());
    EXPECT_EQ(request.state(), ContactAsyncRequest::STATE_INACTIVE);
}

TEST(ContactAsyncRequestTest, SingleSavesAndRemovalsReportTheBatchStatusOrABug)
{
    ScriptedBackend backend("test:batch");
    CLContact contact;
    // One contact calls for exactly one status, which is passed on unchanged. No status or two
    // cannot be matched to it and become SC_BUG, even when the two agree.
    const struct
    {
        const char *name;
        QList<CLStatusCode> statuses;
        CLStatusCode expected;
    } cases[] = {
        {"one status", {CLStatusCode(SC_ALREADY_EXISTS)}, CLStatusCode(SC_ALREADY_EXISTS)},
        {"two statuses", {CLStatusCode(SC_UNKNOWN), CLStatusCode(SC_UNKNOWN)}, CLStatusCode(SC_BUG)},
        {"none", {}, CLStatusCode(SC_BUG)},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        backend.batchStatuses = each.statuses;
        // The qualified name calls the base class version directly, past any override in the
        // scripted class, so the status comes from the base code working on batchStatuses.
        EXPECT_EQ(backend.ContactManagerBackend::saveContact(contact), each.expected);
    }
    // The last case left batchStatuses empty, so the removal gets no status for its one contact
    // and reports SC_BUG too.
    EXPECT_EQ(backend.removeContact(CLContactId(1, "test:batch")), CLStatusCode(SC_BUG));
}
