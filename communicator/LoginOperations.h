#pragma once

class CLString;

// What the login service offers for credentials. The Communicator hands the
// user's login and password over through it before a start sequence; it is
// called on the GUI thread.
class LoginOperations
{
public:
    virtual ~LoginOperations() = default;

    // Keeps both texts for the coming sign-in; false when either is empty.
    virtual bool SetCredentials(const CLString &login, const CLString &password) = 0;
};
