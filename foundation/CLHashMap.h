#pragma once

#include "CLGenericHashMap.h"
#include "CLString.h"

// The owning hash map keyed by text: keys match by their exact UTF-16 units
// (no case folding) and hash with CLString::hashCode().
template <typename V> class CLHashMap : public CLGenericHashMap<CLString, V>
{
public:
    using CLGenericHashMap<CLString, V>::CLGenericHashMap;
};
