#pragma once

#include "CLString.h"

namespace Orbiline {

// One outbound proxy of a form login answer: "host:port" split at the colon.
class RouteInfo
{
public:
    virtual ~RouteInfo() = default;

    CLString host;
    CLString port; // possibly empty
};

} // namespace Orbiline
