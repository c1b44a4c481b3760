#pragma once

#include "CLHashMap.h"
#include "CLObject.h"

// A text-keyed map of owned CLObjects that is itself a CLObject, so that a
// whole map (a database row, a settings record) can be a value.
class CLObjectHashMap : public CLHashMap<CLObject>, public CLObject
{
public:
    explicit CLObjectHashMap(uint32_t bucketCount = 16, float loadFactor = 0.75f);
    ~CLObjectHashMap() override;

    // Equal when both maps list the same keys in the same iteration order
    // with equal values: the same pairs put into maps of different sizes may
    // compare unequal.
    bool equals(const CLObject *other) const override;
    // Sum of the values' hash codes (wrapping), 0 for an empty map.
    int32_t hashCode() const override;

    using CLObject::operator new;
    using CLObject::operator delete;
};
