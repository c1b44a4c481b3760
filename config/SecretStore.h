#pragma once

#include "CLString.h"

#include <memory>

// A keeper of the stored login passwords outside the program's own files: the
// desktop's keyring where one runs. Each secret belongs to an operator profile and a
// login. Any thread; an implementation may block for as long as the keyring takes
// to answer, for good where it never does (BoundedSecretStore bounds the wait).
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // True when the keyring holds secret for the login now.
    virtual bool Store(const CLString &operatorId, const CLString &login, const CLString &secret) = 0;
    // True, with the secret, when the keyring holds one for the login.
    virtual bool Lookup(const CLString &operatorId, const CLString &login, CLString &secret) = 0;
    // Forgets the login's secret; an empty login forgets every secret of the operator.
    virtual void Remove(const CLString &operatorId, const CLString &login) = 0;

    // The desktop's keyring (the Secret Service) when the session offers one; null
    // without a session bus, and then the stored passwords stay in the settings
    // database, enciphered.
    static std::shared_ptr<SecretStore> System();
};
