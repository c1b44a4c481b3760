#pragma once

#include "CLString.h"

namespace Orbiline {
class AccountInfo;
}

// What the login service offers for credentials. The Communicator hands the
// user's login and password over through it before a start sequence; it is
// called on the GUI thread.
class LoginOperations
{
public:
    virtual ~LoginOperations() = default;

    // Keeps both texts for the coming sign-in; false when either is empty.
    virtual bool SetCredentials(const CLString &login, const CLString &password) = 0;
    // The account of the last successful web sign-in, owned by the login
    // service; null before it, without a web sign-in and after its Stop. Read
    // by the call and contact services on their threads once signed in.
    virtual Orbiline::AccountInfo *GetAccountInfo() { return nullptr; }
    // The password of the current sign-in, for a directory bound with the
    // user's own credentials; empty when there is none. Never to be logged.
    virtual CLString GetSignInPassword() const { return CLString(); }
};
