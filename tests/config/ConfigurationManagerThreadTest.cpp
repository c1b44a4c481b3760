#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"

#include "ConfigurationFixture.h"
#include "MemorySecretStore.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

namespace {

// Signed in on "KS-PT" as alice, whose password went to the keyring, with the choice to forget the credentials.
::testing::AssertionResult signInWithTheChoice(
    ConfigurationFixture &fixture, std::shared_ptr<MemorySecretStore> keyring)
{
    fixture.storage.settings[CM_SCOPE_GLOBAL] = {{"CM_PROP_CURRENT_OPERATOR", "KS-PT"}};
    if (!fixture.Initialize().isSuccess())
        return ::testing::AssertionFailure() << "the services were not set up";
    ConfigurationManager *store = fixture.configuration();
    store->SetSecretStore(std::move(keyring));
    if (!store->Start().isSuccess() || store->StoreLoginCredentials(CLString(u"alice"), CLString(u"secret")) != 0)
        return ::testing::AssertionFailure() << "not signed in with stored credentials";
    store->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, true, false);
    return ::testing::AssertionSuccess();
}

} // namespace

// A sign-out that goes on while the program's end forgets the login waits for
// it: the user's rows are removed while the user's values are still loaded (their
// database is closed only after Stop), and the two resets do not interleave.
TEST(ConfigurationManagerThreadTest, ASignOutWaitsForTheResetOfTheProgramsEnd)
{
    ConfigurationFixture fixture;
    auto keyring = std::make_shared<MemorySecretStore>();
    ASSERT_TRUE(signInWithTheChoice(fixture, keyring));
    ConfigurationManager *store = fixture.configuration();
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
    store->ApplyResetOnShutdown(ConfigurationManager::KeyringWaitMs);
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
    store->ApplyResetOnShutdown(ConfigurationManager::KeyringWaitMs);
    EXPECT_EQ(fixture.storage.writes, reset.mid(0, 2));
}

namespace {

// A keyring whose removals do not answer until released (or for a minute): a hung
// daemon, or an unlock prompt nobody sees.
class SilentRemovals
{
public:
    explicit SilentRemovals(MemorySecretStore &keyring)
        : m_keyring(keyring)
    {
        keyring.onRemove = [this] {
            std::unique_lock<std::mutex> locker(m_lock);
            ++m_asked;
            ++m_inside;
            m_changed.wait_for(locker, std::chrono::minutes(1), [this] { return m_released; });
            --m_inside;
            m_changed.notify_all();
        };
    }
    // Once the removals held have left.
    ~SilentRemovals()
    {
        release();
        std::unique_lock<std::mutex> locker(m_lock);
        m_changed.wait(locker, [this] { return m_inside == 0; });
        m_keyring.onRemove = nullptr;
    }

    void release()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    int asked()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_asked;
    }

private:
    MemorySecretStore &m_keyring;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
    int m_asked = 0;
    int m_inside = 0;
};

qint64 msToRun(const std::function<void()> &work)
{
    QElapsedTimer elapsed;
    elapsed.start();
    work();
    return elapsed.elapsed();
}

} // namespace

// The choice to forget the credentials with a keyring that never answers: the
// database forgets the sign-in (so that the next start does not sign in) before
// the keyring is asked, each reset waits for the keyring no longer than it was
// given, and once one got no answer the next does not wait for it at all. The
// next start asks the keyring again, and once it answers nothing is owed.
TEST(ConfigurationManagerThreadTest, AKeyringThatNeverAnswersHoldsNoResetAndTheNextStartFinishesTheRemoval)
{
    constexpr int kWaitMs = 300;
    // Well past the wait, well short of the keyring's minute: a loaded machine's share.
    constexpr qint64 kReturnWithinMs = 5000;
    ConfigurationFixture fixture;
    auto keyring = std::make_shared<MemorySecretStore>();
    ASSERT_TRUE(signInWithTheChoice(fixture, keyring));
    ConfigurationManager *store = fixture.configuration();
    store->SetBoolValue(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, true, true);
    const QString owed = QStringLiteral("KeyringRemovalOwed");
    {
        SilentRemovals silent(*keyring);
        const qint64 endMs = msToRun([&] { store->ApplyResetOnShutdown(kWaitMs); });
        EXPECT_GE(endMs, kWaitMs);
        EXPECT_LT(endMs, kReturnWithinMs);
        EXPECT_EQ(silent.asked(), 1);
        EXPECT_TRUE(fixture.storage.rowsOf("KS-PT").isEmpty());
        EXPECT_FALSE(fixture.storage.settings[CM_SCOPE_GLOBAL].contains("CM_PROP_LOGIN_LOGIN_AUTOMATCALLY"));
        EXPECT_EQ(fixture.storage.operatorSettings["KS-PT"].value(owed), QStringLiteral("true"));

        // The sign-out's reset finds the keyring still silent and does not wait its own time for it.
        const qint64 stopMs = msToRun([&] { store->Stop(); });
        EXPECT_LT(stopMs, ConfigurationManager::KeyringWaitMs);
        EXPECT_EQ(silent.asked(), 1);
        // No new secret goes where the removal is owed: it would go with the rest.
        ASSERT_TRUE(store->Start().isSuccess());
        ASSERT_EQ(store->StoreLoginCredentials(CLString(u"bob"), CLString(u"kept here")), 0);
        EXPECT_EQ(fixture.storage.rowsOf("KS-PT").value(0).value("password").toByteArray().size(), 32);
    }

    // The next start, the keyring answering again with what it kept.
    auto kept = std::make_shared<MemorySecretStore>();
    ASSERT_TRUE(kept->Store(CLString(u"KS-PT"), CLString(u"alice"), CLString(u"secret")));
    ConfigurationFixture next;
    next.storage.settings = fixture.storage.settings;
    next.storage.operatorSettings = fixture.storage.operatorSettings;
    {
        // A start without a keyring owes the removal still.
        ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        ASSERT_TRUE(next.Initialize().isSuccess());
    }
    EXPECT_EQ(next.storage.operatorSettings["KS-PT"].value(owed), QStringLiteral("true"));
    next.configuration()->SetSecretStore(kept);
    ASSERT_TRUE(next.configuration()->Setup().isSuccess());
    EXPECT_TRUE(kept->isEmpty());
    EXPECT_FALSE(next.storage.operatorSettings["KS-PT"].contains(owed));
    ASSERT_EQ(next.configuration()->StoreLoginCredentials(CLString(u"carol"), CLString(u"in the keyring")), 0);
    EXPECT_FALSE(kept->isEmpty());
}
