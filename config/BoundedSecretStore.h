#pragma once

#include "CLString.h"

#include <memory>

class SecretStore;

// The keyring (a SecretStore) asked so that no caller waits on it longer than it
// chooses: a keyring that does not answer (a hung daemon, an unlock prompt nobody
// sees) may hold a call for good, and a sign-out, a quit or the end after a lost
// display must still end. Each call runs on a thread of its own, one at a time in
// the order asked; a call that got no answer within its wait runs on by itself,
// and until it returns the keyring counts as not answering: later calls fail at once.
//
// Threads: any; the keyring is called on the call's own thread. The lock of the
// shared state guards whether a call runs and whether one was given up on; the
// keyring is called without it.
class BoundedSecretStore
{
public:
    explicit BoundedSecretStore(std::shared_ptr<SecretStore> keyring);
    // Waits for no call: one under way ends by itself, with the keyring it holds.
    ~BoundedSecretStore();
    BoundedSecretStore(const BoundedSecretStore &) = delete;
    BoundedSecretStore &operator=(const BoundedSecretStore &) = delete;

    // As SecretStore's, each waiting at most waitMs (none for 0 or less): false also
    // when the keyring did not answer in that time.
    bool Store(const CLString &operatorId, const CLString &login, const CLString &secret, int waitMs);
    bool Lookup(const CLString &operatorId, const CLString &login, CLString &secret, int waitMs);
    // True when the keyring answered (a refusal it logs); an empty login: every secret of the operator.
    bool Remove(const CLString &operatorId, const CLString &login, int waitMs);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
