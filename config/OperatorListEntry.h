#pragma once

#include "CLString.h"

// One loaded operator profile as the operator selection lists it.
struct OperatorListEntry
{
    CLString name;
    int opCoIndex = 4;
};
