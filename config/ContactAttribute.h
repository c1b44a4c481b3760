#pragma once

#include "CLString.h"

// One row of a repository's attribute table: the directory attribute (alias)
// whose values are stored under name, optionally rewritten by pattern and
// replacement.
struct ContactAttribute
{
    enum Type {
        TypeNotFound = -1,
        TypeString = 0,
        TypePhone = 1,
        TypeEmail = 2,
        TypeImage = 3,
        TypeInteger = 4,
    };

    CLString name;
    int type = TypeString;
    CLString alias;
    CLString pattern;
    CLString replacement;
};
