#pragma once

#include "CLObject.h"
#include "CLString.h"

// One addressee of a mail handed to the desktop's mail client.
class MailRecipient : public CLObject
{
public:
    MailRecipient() = default;
    MailRecipient(const CLString &address, const CLString &name)
        : address(address)
        , name(name)
    { }

    CLString address; // e-mail address
    CLString name; // display name
};
