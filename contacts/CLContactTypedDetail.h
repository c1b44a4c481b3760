#pragma once

#include "CLContactDetail.h"

// Base of the typed details: a detail whose type name is fixed. Made from any
// detail, it shares that detail when the type names match and is a new empty
// detail of its own type otherwise, so it is never of another type.
template <const char *TypeName> class CLContactTypedDetail : public CLContactDetail
{
public:
    static constexpr const char *Type = TypeName;

    CLContactTypedDetail()
        : CLContactDetail(TypeName)
    { }
    CLContactTypedDetail(const CLContactDetail &other)
        : CLContactDetail(other, QLatin1String(TypeName))
    { }
    CLContactTypedDetail &operator=(const CLContactDetail &other)
    {
        assign(other, QLatin1String(TypeName));
        return *this;
    }
};
