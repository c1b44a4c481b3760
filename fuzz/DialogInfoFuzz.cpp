// Fuzz target of the busy-lamp reader: any bytes as an application/dialog-info+xml
// NOTIFY body.
#include "DialogInfoBody.h"

#include <pjlib.h>

#include <cstddef>
#include <cstdint>

namespace {

pj_pool_factory *factory()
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pj_pool_factory *pools = factory();
    if (!pools)
        return 0;
    pj_pool_t *pool = pj_pool_create(pools, "fuzz", 4096, 4096, nullptr);
    int state = 0;
    sipext::readDialogInfo(pool, reinterpret_cast<const char *>(data), size, &state);
    pj_pool_release(pool);
    return 0;
}
