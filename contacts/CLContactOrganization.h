#pragma once

#include "CLContactTypedDetail.h"

// Company, job title, department, location and assistant, read by key.
class CLContactOrganization : public CLContactTypedDetail<ContactDetailTypeName::Organization>
{
public:
    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;
};
