#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"

#include "ConfigurationFixture.h"
#include "MemorySecretStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

// A sign-out that goes on while the program's end forgets the login waits for
// it: the user's rows are removed while the user's values are still loaded (their
// database is closed only after Stop), and the two resets do not interleave.
TEST(ConfigurationManagerThreadTest, ASignOutWaitsForTheResetOfTheProgramsEnd)
{
    ConfigurationFixture fixture;
    fixture.storage.settings[CM_SCOPE_GLOBAL] = {{"CM_PROP_CURRENT_OPERATOR", "KS-PT"}};
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    ConfigurationManager *store = fixture.configuration();
    auto keyring = std::make_shared<MemorySecretStore>();
    store->SetSecretStore(keyring);
    ASSERT_TRUE(store->Start().isSuccess());
    ASSERT_EQ(store->StoreLoginCredentials(CLString(u"alice"), CLString(u"secret")), 0);
    store->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, true, false);
    fixture.storage.writes.clear();

    // The sign-out's thread calls Stop once the end's reset has begun.
    std::atomic<bool> signingOut(false);
    std::thread signOut;
    keyring->onRemove = [&] {
        if (signOut.joinable())
            return;
        signOut = std::thread([&] {
            signingOut = true;
            store->Stop();
        });
        while (!signingOut)
            std::this_thread::yield();
    };
    store->ApplyResetOnShutdown();
    ASSERT_TRUE(signOut.joinable());
    signOut.join();

    const QStringList reset = {"remove 0 CM_PROP_LOGIN_LOGIN_AUTOMATCALLY", "remove 0 CM_PROP_LOGIN_WINDOWS_STARTUP",
        "remove 2 CM_PROP_LOGIN_LAST_QUEUE_USER", "remove 2 CM_PROP_LOGIN_STORE_QUEUE_PASSWORD",
        "remove 2 CM_PROP_LOGIN_LAST_QUEUE_PASSWORD"};
    EXPECT_EQ(fixture.storage.writes, reset + reset);
    EXPECT_TRUE(fixture.storage.rowsOf("KS-PT").isEmpty());
    EXPECT_TRUE(keyring->isEmpty());
    // After the sign-out the end's reset leaves the user's rows alone.
    fixture.storage.writes.clear();
    keyring->onRemove = nullptr;
    store->ApplyResetOnShutdown();
    EXPECT_EQ(fixture.storage.writes, reset.mid(0, 2));
}
