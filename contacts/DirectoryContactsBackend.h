#pragma once

#include "ContactManagerBackend.h"

class CLTimer;

// A back-end of a company directory, made by the contact manager on its
// updater thread for each directory of the operator profile.
class DirectoryContactsBackend : public ContactManagerBackend
{
public:
    // Prepares the back-end on the updater thread (may download the directory).
    virtual CLStatusCode Initialize(CLTimer *updater) = 0;
    // Marks the back-end as stopping, so that work under way ends early. Any thread.
    virtual void stop() = 0;
    // Schedules a refresh on the updater; "SC_PENDING" when scheduled.
    virtual CLStatusCode synchronizeContacts(CLTimer *updater) = 0;
};
