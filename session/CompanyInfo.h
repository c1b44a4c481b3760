#pragma once

#include "CLString.h"

namespace Orbiline {

// The account's company. No answer fills it: the company's number reaches the
// caller-line identities instead.
class CompanyInfo
{
public:
    virtual ~CompanyInfo() = default;

    CLString name;
    CLString number;
    CLString address;
    CLString domain;
};

} // namespace Orbiline
