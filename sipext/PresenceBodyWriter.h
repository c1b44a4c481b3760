#pragma once

#include "PresenceDocuments.h"

#include <string>

// The bodies of the user's own presence: every presence NOTIFY the stack's presence
// server sends and every PUBLISH of an account with publishing on are written by
// writePidf / writeXpidf instead of the stack's built-in writer. The stack's status
// gives the tuples (id, contact, basic status) and the person's activity and note;
// what it cannot hold is kept here.
namespace sipext {

struct OwnPresenceDetails
{
    std::string tupleNote; // note of the first tuple
    int tupleClass = kPidfClassNone; // class of the first tuple
    std::string statusIcon;
    std::string statusIconEtag;
    CipidElement cipid;
};

// Any thread; the next document written carries them.
void setOwnPresenceDetails(const OwnPresenceDetails &details);
OwnPresenceDetails ownPresenceDetails();

// Stack start, before the stack's threads run.
void installPresenceBodyWriter();

} // namespace sipext
