#pragma once

#include "CLContactTypedDetail.h"

#include <QList>
#include <QMetaType>

// A number to call: the number as text, whether it is a short extension, its
// kind and the capability bits of the directory attribute it came from.
class CLContactPhoneNumber : public CLContactTypedDetail<ContactDetailTypeName::PhoneNumber>
{
public:
    // The kind that is ignored without a label of its own.
    static constexpr int CustomType = 64;

    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;

    QString number() const { return value(PHONE_NUMBER); }
    void setNumber(const QString &number) { setValue(PHONE_NUMBER, number); }
    int type() const { return variantValue(PHONE_TYPE).toInt(); }
    // The label is not stored; the custom kind without a label changes nothing.
    void setType(int type, const QString &label)
    {
        if (type == CustomType && label.isEmpty())
            return;
        setValue(PHONE_TYPE, type);
    }
};

typedef QList<CLContactPhoneNumber> CLContactPhonesList;

Q_DECLARE_METATYPE(CLContactPhoneNumber)
Q_DECLARE_METATYPE(CLContactPhonesList)
