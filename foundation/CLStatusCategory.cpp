/*
 * Picks the fallback text, leaving out the placeholder when the caller has no flag to learn of it.
 */
#include "CLStatusCategory.h"

QLatin1String CLStatusCategory::defaultMessage(int code, bool *hasArgument)
{
    if (code == 0) {
        if (hasArgument)
            *hasArgument = false;
        return QLatin1String("Success");
    }
    if (!hasArgument)
        return QLatin1String("Unknown error");
    *hasArgument = true;
    return QLatin1String("Unknown error (%1)");
}
