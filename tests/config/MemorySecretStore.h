#pragma once

#include "CLString.h"
#include "SecretStore.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>

// A keyring in memory that can be switched off, as a desktop without one. Its
// operations may be called from any thread; the fields are the test's to read
// and set while no other thread uses the keyring.
class MemorySecretStore : public SecretStore
{
public:
    bool Store(const CLString &operatorId, const CLString &login, const CLString &secret) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (!available)
            return false;
        secrets[key(operatorId, login)] = secret.toQString();
        return true;
    }
    bool Lookup(const CLString &operatorId, const CLString &login, CLString &secret) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        const auto found = secrets.find(key(operatorId, login));
        if (!available || found == secrets.end())
            return false;
        secret = CLString(found->second);
        return true;
    }
    void Remove(const CLString &operatorId, const CLString &login) override
    {
        if (onRemove)
            onRemove();
        std::lock_guard<std::mutex> locker(m_lock);
        for (auto it = secrets.begin(); it != secrets.end();) {
            const bool match = login.isEmpty() ? it->first.startsWith(operatorId.toQString() + "/")
                                               : it->first == key(operatorId, login);
            it = match ? secrets.erase(it) : std::next(it);
        }
    }
    bool isEmpty() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return secrets.empty();
    }
    static QString key(const CLString &operatorId, const CLString &login)
    {
        return operatorId.toQString() + "/" + login.toQString();
    }

    bool available = true;
    std::map<QString, QString> secrets;
    // Runs on the removing thread before each removal, without the lock.
    std::function<void()> onRemove;

private:
    mutable std::mutex m_lock;
};
