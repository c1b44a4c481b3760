// Fuzz target of the IP Centrex NOTIFY readers: any bytes as a message-summary body,
// a presence document and a dialog-info document.
#include "IpCentrexBodies.h"

#include "FuzzPool.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    sipext::MessageSummary summary;
    sipext::readMessageSummary(text, size, &summary);
    pj_pool_factory *pools = fuzzPoolFactory();
    if (!pools)
        return 0;
    pj_pool_t *pool = pj_pool_create(pools, "fuzz", 4096, 4096, nullptr);
    sipext::IpCentrexPresence presence;
    sipext::readIpCentrexPresence(pool, text, size, &presence);
    int state = 0;
    sipext::readIpCentrexDialogState(pool, text, size, &state);
    pj_pool_release(pool);
    return 0;
}
