#pragma once

#include "CLString.h"

// The dialling codes of an operator's country.
struct DiallingCodes
{
    CLString countryCode;
    CLString trunkPrefix;
    CLString internationalPrefix;
};
