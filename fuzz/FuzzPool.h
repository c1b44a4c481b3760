#pragma once

// A pool factory for the fuzz targets that read with the SIP stack's XML parser,
// set up once per process.
#include <pjlib.h>

inline pj_pool_factory *fuzzPoolFactory()
{
    static pj_caching_pool cache;
    static bool ready = [] {
        pj_log_set_level(0);
        if (pj_init() != PJ_SUCCESS)
            return false;
        pj_caching_pool_init(&cache, nullptr, 0);
        return true;
    }();
    return ready ? &cache.factory : nullptr;
}
