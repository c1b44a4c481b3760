#pragma once

#include "CLDouble.h"
#include "CLGenericHashMap.h"
#include "NetworkAdapter.h"

class NetworkInfoSource;

// The host's IPv4 adapters by interface index (held as a CLDouble key), each an
// owned NetworkAdapter; putting an index again replaces and deletes the old
// record. Loopback adapters and adapters without an address are left out.
//
// Not locked: a table belongs to the thread that made it.
class NetworkAdapterTable : public CLGenericHashMap<CLDouble, NetworkAdapter>
{
public:
    // Empty, or loaded at once from the host.
    explicit NetworkAdapterTable(bool load);
    // The same with another source of network facts (not owned; it must
    // outlive the table).
    NetworkAdapterTable(const NetworkInfoSource *source, bool load);

    // Fills the table from the source; true when the interface list was read.
    bool load();
    // The adapter of the default route with the lowest metric, or null. The
    // record stays the table's.
    NetworkAdapter *findDefaultRouteAdapter() const;

private:
    const NetworkInfoSource *m_source;
};
