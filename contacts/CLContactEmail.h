/*
 * Gives an e-mail detail a named getter for its address, empty when none is set.
 */
#pragma once

#include "CLContactTypedDetail.h"

class CLContactEmail : public CLContactTypedDetail<ContactDetailTypeName::Email>
{
public:
    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;

    QString emailAddress() const { return value(EMAIL_ADDRESS); }
};
