#pragma once

#include "CLString.h"

#include <cstdint>

// One rule that names a called number: where match is found in the number, the
// display and description texts are shown, their "%1" filled with the number
// rewritten by displayArg and descriptionArg; without a display text the number
// rewritten by searchNumber is looked up in the contacts.
struct CalledIdsMappingEntry
{
    enum Option : int32_t {
        // The texts are shown as they stand, not translated first.
        OptionDisplayVerbatim = 1,
        OptionDescriptionVerbatim = 2,
    };

    CLString match;
    CLString searchNumber;
    int32_t options = 0;
    CLString displayText;
    CLString displayArg;
    CLString descriptionText;
    CLString descriptionArg;
};
