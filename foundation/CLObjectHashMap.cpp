/*
 * Two maps are compared by walking their key lists in step and fetching each value by its key; the
 * hash is built from the values alone.
 */
#include "CLObjectHashMap.h"

CLObjectHashMap::CLObjectHashMap(uint32_t bucketCount, float loadFactor)
    : CLHashMap<CLObject>(bucketCount, loadFactor)
{ }

CLObjectHashMap::~CLObjectHashMap() = default;

bool CLObjectHashMap::equals(const CLObject *other) const
{
    auto *map = dynamic_cast<const CLObjectHashMap *>(other);
    if (!map)
        return false;
    const CLList<CLString> &mine = keys();
    auto myKey = mine.begin();
    for (CLString *theirKey : map->keys()) {
        if (myKey == mine.end())
            return false;
        if (!(*theirKey == **myKey))
            return false;
        CLObject *theirValue = map->get(*theirKey);
        CLObject *myValue = get(**myKey);
        // A null value on either side makes the maps unequal, even when both are null.
        if (!theirValue || !myValue || !theirValue->equals(myValue))
            return false;
        ++myKey;
    }
    return myKey == mine.end();
}

int32_t CLObjectHashMap::hashCode() const
{
    // Summed unsigned, because overflow of a signed sum would be undefined.
    uint32_t sum = 0;
    for (CLObject *value : values())
        sum += static_cast<uint32_t>(value->hashCode());
    return static_cast<int32_t>(sum);
}
