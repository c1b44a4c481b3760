#pragma once

#include "OcpCall.h"

#include <QHash>
#include <QSet>

namespace ocp {

// A change to one queue's calls as the call server sends it. Without a
// previous delta id (-1) it is the full list of the queue's calls.
struct OcpCallsDelta
{
    int deltaId = 0;
    int previousDeltaId = -1;
    QSet<OcpCall> calls; // added or changed
    QHash<QString, int> removed; // call reference -> reason
};

} // namespace ocp
