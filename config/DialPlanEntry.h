#pragma once

#include "CLString.h"

#include <cstdint>

// One dial-plan rule: where match (a case-sensitive regular expression) is found
// in a dialled number, it is replaced by replacement, whose "\e" stands for the
// outside-line access code.
struct DialPlanEntry
{
    enum Option : int32_t {
        OptionBlocked = 1,
        // Considered only while the outside-line access code is applied.
        OptionAccessCodeOnly = 2,
        // Handed on with the call to the SIP call service.
        OptionCallFlag4 = 4,
        OptionCallFlag8 = 8,
    };

    CLString match;
    CLString replacement; // empty: the number is left as it is
    int32_t options = 0;
};
