#pragma once

#include "CLString.h"

// A remembered login with its password in plain text, as the login form offers it again.
struct StoredCredential
{
    CLString login;
    CLString password;
};
