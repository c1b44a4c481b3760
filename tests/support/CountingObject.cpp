/*
 * Tallies destructions in a static that nothing here resets; null or foreign types compare
 * unequal.
 */
#include "CountingObject.h"

int CountingObject::destroyed = 0;

CountingObject::~CountingObject()
{
    ++destroyed;
}

bool CountingObject::equals(const CLObject *other) const
{
    auto *counted = dynamic_cast<const CountingObject *>(other);
    return counted && counted->id == id;
}
