#pragma once

#include "CLObject.h"
#include "CLString.h"

#include <cstdint>

// One IPv4 network adapter as the adapter table reports it. A plain record: its
// fields are set by the table that loads it and read by whoever asks the table.
class NetworkAdapter : public CLObject
{
public:
    enum Type {
        TypeOther = 0,
        TypeEthernet = 1,
        TypeWireless = 2,
        TypePpp = 3,
    };

    // The interface index of the system.
    uint32_t index = 0;
    // The interface's name (Linux gives adapters no other description).
    CLString description;
    // Two upper-case hexadecimal digits per hardware-address byte, no separators.
    CLString macAddress;
    // The first IPv4 address, dotted.
    CLString ipAddress;
    // The first usable gateway of the adapter's default routes; empty when none.
    CLString gateway;
    int type = TypeOther;
};
