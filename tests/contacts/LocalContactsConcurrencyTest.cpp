/*
 * Runs two searching threads against the local back-end while the test thread saves, edits,
 * favours and removes contacts, and checks that what a search finds is whole. The readers loop
 * until the writer clears a shared flag, and count searches and incomplete finds in atomics that
 * are compared after the join. Each of the forty rounds leaves four contacts behind, which fixes
 * the totals checked at the end.
 */
#include "LocalContactsFixture.h"

#include "ContactSearchRequest.h"
#include "RequestWatcher.h"

#include <atomic>
#include <thread>

class LocalContactsConcurrencyTest : public LocalContactsFixture
{
};

// Searches on other threads never see half a change: every contact they find
// carries all the numbers and the address it was saved with.
TEST_F(LocalContactsConcurrencyTest, SearchesRunWhileContactsAreSavedEditedAndRemoved)
{
    std::atomic<bool> writing {true};
    std::atomic<int> incomplete {0};
    std::atomic<int> searches {0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 2; ++reader) {
        // The loop variable is captured by value because it changes while the thread runs; the
        // rest is shared by reference, so the threads are joined before these locals go.
        readers.emplace_back([&, reader] {
            while (writing) {
                QList<CLContact> found;
                // The edit below touches only the second number, so 555 stays on each saved
                // contact and the number search keeps finding them.
                const ContactSearchFilter filter(reader == 0 ? QStringLiteral("worker") : QStringLiteral("555"),
                    reader == 0 ? ContactSearchFilter::TextSearch : ContactSearchFilter::PhoneSearch);
                if (!backend().listContacts(found, filter).isSuccess())
                    ++incomplete;
                for (const CLContact &contact : found) {
                    // The edit swaps 556 for 557, so two numbers and one address are right both
                    // before and after it.
                    if (contact.phoneNumbers().size() != 2 || contact.details<CLContactEmail>().size() != 1)
                        ++incomplete;
                }
                ++searches;
            }
        });
    }

    for (int round = 0; round < 40; ++round) {
        QList<CLContact> batch;
        for (int i = 0; i < 5; ++i)
            batch.append(makeContact(QStringLiteral("Worker%1").arg(round), QStringLiteral("N%1").arg(i),
                {"555", "556"}, {"w@example.org"}));
        QList<CLStatusCode> statuses;
        ASSERT_TRUE(backend().saveContacts(batch, &statuses));
        CLContact edited = batch.at(0);
        CLContactPhoneNumber replaced = edited.phoneNumbers().at(1);
        replaced.setNumber("557");
        edited.saveDetail(&replaced);
        ASSERT_TRUE(backend().saveContact(edited).isSuccess());
        ASSERT_TRUE(backend().setFavoriteContact(batch.at(1).id(), true).isSuccess());
        ASSERT_TRUE(backend().removeContact(batch.at(2).id()).isSuccess());
    }
    // An asynchronous search on the pool as well.
    ContactSearchRequest request;
    request.setFilter(ContactSearchFilter("worker", 0));
    RequestWatcher watcher(&request);
    backend().attachRequest(&request);
    ASSERT_TRUE(request.start());
    ASSERT_TRUE(watcher.waitFor(ContactAsyncRequest::STATE_FINISHED));
    // Five saved less one removed leaves 4 a round, 160 in all.
    EXPECT_EQ(request.results().size(), 40 * 4);

    // Cleared only now, so the pool's search overlaps with the readers too.
    writing = false;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(incomplete.load(), 0);
    EXPECT_GT(searches.load(), 0);
    // The four writes of a round are expected to give one event each, the batch of five included.
    EXPECT_EQ(events().events().size(), 40u * 4u);
}
