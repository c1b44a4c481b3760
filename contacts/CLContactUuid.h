#pragma once

#include "CLContactTypedDetail.h"

#include <QUuid>

// The contact's own lasting identifier, kept as the text form of a QUuid.
class CLContactUuid : public CLContactTypedDetail<ContactDetailTypeName::Uuid>
{
public:
    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;

    QString uuid() const { return value(UUID_VALUE); }
    void setUuid(const QUuid &uuid) { setValue(UUID_VALUE, uuid.toString()); }
};
