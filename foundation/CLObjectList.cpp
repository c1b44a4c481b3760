/*
 * Walks two lists in step to compare them, adds up item hashes, and empties the list on
 * destruction.
 */
#include "CLObjectList.h"

CLObjectList::~CLObjectList()
{
    clear();
}

bool CLObjectList::equals(const CLObject *other) const
{
    auto *list = dynamic_cast<const CLObjectList *>(other);
    if (!list)
        return false;
    ConstWalker mine = begin();
    for (CLObject *theirs : *list) {
        // This list ran out first, so the other is longer.
        if (mine == end())
            return false;
        CLObject *item = *mine;
        if (theirs ? !theirs->equals(item) : item != nullptr)
            return false;
        ++mine;
    }
    // Items left over here mean this list is longer.
    return mine == end();
}

int32_t CLObjectList::hashCode() const
{
    uint32_t sum = 0;
    for (CLObject *item : *this) {
        if (item)
            sum += static_cast<uint32_t>(item->hashCode());
    }
    return static_cast<int32_t>(sum);
}
