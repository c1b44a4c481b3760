#pragma once

#include "CLList.h"
#include "CLObject.h"

// A list of owned CLObjects that is itself a CLObject, so that a list can be a
// value: two lists are equal when their items are equal pairwise, in order.
class CLObjectList : public CLList<CLObject>, public CLObject
{
public:
    CLObjectList() = default;
    // Copying would slice every item down to a bare CLObject.
    CLObjectList(const CLObjectList &) = delete;
    CLObjectList &operator=(const CLObjectList &) = delete;
    ~CLObjectList() override;

    // A null item equals only a null item.
    bool equals(const CLObject *other) const override;
    // Sum of the items' hash codes (wrapping), 0 for an empty list; a null item adds 0.
    int32_t hashCode() const override;

    using CLObject::operator new;
    using CLObject::operator delete;
};
