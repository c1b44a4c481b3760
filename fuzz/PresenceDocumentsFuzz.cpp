// Fuzz target of the presence document readers: any bytes as a PIDF and as a
// watcher-information NOTIFY body.
#include "PresenceDocuments.h"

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
    const char *text = reinterpret_cast<const char *>(data);
    pj_pool_t *pool = pj_pool_create(pools, "fuzz", 4096, 4096, nullptr);
    std::vector<sipext::PidfTuple> tuples;
    sipext::readPidf(pool, text, size, tuples);
    pj_pool_reset(pool);
    sipext::WatcherInfo info;
    sipext::readWatcherInfo(pool, text, size, info);
    pj_pool_release(pool);
    return 0;
}
