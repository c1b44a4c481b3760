#pragma once

#include "CLObject.h"

// A CLObject that counts how often objects of its kind are destroyed, so that
// container tests can prove who deleted what. Equality and hash follow `id`.
class CountingObject : public CLObject
{
public:
    explicit CountingObject(int id = 0)
        : id(id)
    { }
    CountingObject(const CountingObject &other)
        : CLObject(other)
        , id(other.id)
    { }
    ~CountingObject() override;

    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override { return id; }

    static int destroyed;
    int id;
};
