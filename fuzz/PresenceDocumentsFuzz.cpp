// Fuzz target of the presence document readers: any bytes as a PIDF (with the
// person's rich presence, contact information and call state), an XPIDF, an RLMI
// and a watcher-information NOTIFY body.
#include "PresenceDocuments.h"
#include "ResourceList.h"

#include "FuzzPool.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pj_pool_factory *pools = fuzzPoolFactory();
    if (!pools)
        return 0;
    const char *text = reinterpret_cast<const char *>(data);
    pj_pool_t *pool = pj_pool_create(pools, "fuzz", 4096, 4096, nullptr);
    std::vector<sipext::PidfTuple> tuples;
    sipext::readPidf(pool, text, size, tuples);
    pj_pool_reset(pool);
    sipext::PidfDocument document;
    sipext::readPidfDocument(pool, text, size, document);
    pj_pool_reset(pool);
    sipext::PidfTuple entry;
    sipext::readXpidf(pool, text, size, entry);
    pj_pool_reset(pool);
    sipext::ResourceList list;
    sipext::readRlmi(pool, text, size, list);
    pj_pool_reset(pool);
    sipext::WatcherInfo info;
    sipext::readWatcherInfo(pool, text, size, info);
    pj_pool_release(pool);
    return 0;
}
