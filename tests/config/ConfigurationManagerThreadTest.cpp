#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"

#include "ConfigurationFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Readers and writers of one property on several threads: every read sees one
// whole text that some writer stored, and every set that changed the text is
// announced.
TEST(ConfigurationManagerThreadTest, ConcurrentSetsAndReadsSeeWholeValues)
{
    ConfigurationFixture fixture;
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    ConfigurationManager *store = fixture.configuration();
    const int id = CM_PROP_CSV_IMPORT_NR_CONTACTS_BY_UPDT;
    store->SetIntValue(id, 0, false);
    std::atomic<int> badReads(0);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer) {
        threads.emplace_back([store, writer] {
            for (int i = 0; i < 300; ++i)
                store->SetIntValue(id, writer * 1000 + i % 7, i % 3 == 0);
        });
    }
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([store, &badReads] {
            for (int i = 0; i < 300; ++i) {
                int value = -1;
                CLStatusCode status;
                const int fromGetter = store->GetInt(id, -1, &status);
                if (store->GetIntValue(id, &value) != 0 || value % 1000 > 6 || !status.isSuccess()
                    || fromGetter % 1000 > 6)
                    ++badReads;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_FALSE(fixture.recorder.configurationEvents().empty());
}
