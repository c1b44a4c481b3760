#pragma once

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLObject.h"
#include "CLString.h"

// What every call record tells: a call in progress or an offered call. A
// record without data answers the getters with defaults (empty texts, queue
// id -1, the default time) and IsValid false.
class GenericCallInfo : public CLObject
{
public:
    // The SIP Call-ID, the call server's call reference or a parked call's id.
    virtual CLString GetId() const = 0;
    // -1 for none.
    virtual CLInteger GetQueueId() const = 0;
    // Start of an active call, arrival of an offered one.
    virtual CLDateTime GetTime() const = 0;
    virtual CLString GetNumber() const = 0;
    // May be empty.
    virtual CLString GetDisplayName() const = 0;
    virtual bool IsValid() const = 0;
};
