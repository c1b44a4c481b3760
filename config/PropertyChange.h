#pragma once

#include "CLString.h"

// One set of a configuration property: the text before (when there was one) and after.
struct PropertyChange
{
    bool hadPreviousValue = false;
    CLString previousValue;
    CLString newValue;
};
