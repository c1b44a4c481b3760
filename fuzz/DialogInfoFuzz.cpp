// Fuzz target of the busy-lamp reader: any bytes as an application/dialog-info+xml
// NOTIFY body.
#include "DialogInfoBody.h"

#include "FuzzPool.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pj_pool_factory *pools = fuzzPoolFactory();
    if (!pools)
        return 0;
    pj_pool_t *pool = pj_pool_create(pools, "fuzz", 4096, 4096, nullptr);
    int state = 0;
    sipext::readDialogInfo(pool, reinterpret_cast<const char *>(data), size, &state);
    pj_pool_release(pool);
    return 0;
}
