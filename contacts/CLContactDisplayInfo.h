#pragma once

#include "CLContactTypedDetail.h"

// The name shown for a contact, its picture as the models show it and its sort key.
class CLContactDisplayInfo : public CLContactTypedDetail<ContactDetailTypeName::DisplayInfo>
{
public:
    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;

    QString displayName() const { return value(DISPLAY_NAME); }
};
