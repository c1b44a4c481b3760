#pragma once

#include "CLString.h"

namespace Orbiline {

// One queue or hunt group the user monitors.
struct MonitoredQueueInfo
{
    enum Flag {
        FlagMandatory = 1,
        FlagHuntGroup = 2,
    };

    CLString name;
    CLString number; // always starts with "+"
    int threshold = 0;
    int flags = 0; // the bits above FlagHuntGroup belong to the call services
    int queueId = -1;
};

} // namespace Orbiline
