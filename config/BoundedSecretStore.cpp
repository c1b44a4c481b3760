#include "BoundedSecretStore.h"

#include "LogTag.h"
#include "SecretStore.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

const LogTag kTag(u"BoundedSecretStore");

using Clock = std::chrono::steady_clock;

} // namespace

struct BoundedSecretStore::Shared : std::enable_shared_from_this<BoundedSecretStore::Shared>
{
    explicit Shared(std::shared_ptr<SecretStore> store)
        : keyring(std::move(store))
    { }

    // One call's work and result; shared with its thread, which may outlive the caller's wait.
    struct Call
    {
        std::function<bool(SecretStore &)> work;
        bool done = false; // lock
        bool result = false; // lock
    };

    // Runs work on a thread of its own and waits for it at most waitMs; false without an answer.
    bool run(std::function<bool(SecretStore &)> work, int waitMs, const char16_t *operation);

    const std::shared_ptr<SecretStore> keyring;
    std::mutex lock;
    std::condition_variable changed;
    bool busy = false; // lock: a call runs on the keyring
    bool givenUp = false; // lock: the caller of the call under way no longer waits for it
};

bool BoundedSecretStore::Shared::run(std::function<bool(SecretStore &)> work, int waitMs, const char16_t *operation)
{
    if (waitMs <= 0)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::unique_lock<std::mutex> locker(lock);
    // A call given up on holds the keyring still: it does not answer.
    if (givenUp || !changed.wait_until(locker, deadline, [this] { return !busy || givenUp; }) || givenUp) {
        locker.unlock();
        kTag.warning(CLString(operation), u"The keyring is not answering: it is not asked");
        return false;
    }
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    busy = true;
    try {
        // Holds the state and the keyring: the thread may outlive this object.
        std::thread([self = shared_from_this(), call] {
            const bool result = call->work(*self->keyring);
            std::lock_guard<std::mutex> guard(self->lock);
            call->done = true;
            call->result = result;
            self->busy = false;
            self->givenUp = false;
            self->changed.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        busy = false;
        locker.unlock();
        kTag.warning(CLString(operation), u"No thread to ask the keyring on");
        return false;
    }
    if (changed.wait_until(locker, deadline, [&call] { return call->done; }))
        return call->result;
    givenUp = true;
    locker.unlock();
    kTag.warning(CLString(operation), CLString::format(u"The keyring did not answer within %d ms", waitMs));
    return false;
}

BoundedSecretStore::BoundedSecretStore(std::shared_ptr<SecretStore> keyring)
    : m_shared(std::make_shared<Shared>(std::move(keyring)))
{ }

BoundedSecretStore::~BoundedSecretStore() = default;

bool BoundedSecretStore::Store(const CLString &operatorId, const CLString &login, const CLString &secret, int waitMs)
{
    return m_shared->run(
        [operatorId, login, secret](SecretStore &keyring) { return keyring.Store(operatorId, login, secret); }, waitMs,
        u"SecretStore::Store");
}

bool BoundedSecretStore::Lookup(const CLString &operatorId, const CLString &login, CLString &secret, int waitMs)
{
    // The found secret reaches the caller only through the call's own copy, which outlives a wait given up.
    auto found = std::make_shared<CLString>();
    const bool answered = m_shared->run(
        [operatorId, login, found](SecretStore &keyring) { return keyring.Lookup(operatorId, login, *found); }, waitMs,
        u"SecretStore::Lookup");
    if (answered)
        secret = *found;
    return answered;
}

bool BoundedSecretStore::Remove(const CLString &operatorId, const CLString &login, int waitMs)
{
    return m_shared->run(
        [operatorId, login](SecretStore &keyring) {
            keyring.Remove(operatorId, login);
            return true;
        },
        waitMs, u"SecretStore::Remove");
}
