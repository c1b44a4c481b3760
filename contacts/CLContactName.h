/*
 * Gives a name detail separate getters for first and last name, each empty when not set.
 */
#pragma once

#include "CLContactTypedDetail.h"

class CLContactName : public CLContactTypedDetail<ContactDetailTypeName::Name>
{
public:
    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;

    QString firstName() const { return value(NAME_FIRST); }
    QString lastName() const { return value(NAME_LAST); }
};
