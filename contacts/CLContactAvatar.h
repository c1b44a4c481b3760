#pragma once

#include "CLContactTypedDetail.h"

#include <QByteArray>

// The encoded picture of a contact and where it came from.
class CLContactAvatar : public CLContactTypedDetail<ContactDetailTypeName::Avatar>
{
public:
    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;

    QByteArray avatarData() const { return variantValue(AVATAR_DATA).toByteArray(); }
};
