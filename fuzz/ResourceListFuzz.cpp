// Fuzz target of the resource-list NOTIFY reader: the first line is the boundary
// parameter as it stands in the Content-Type (quoted or not), the rest a
// multipart/related body with an RLMI root.
#include "ResourceList.h"

#include "FuzzPool.h"

#include <pjsip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pj_pool_factory *pools = fuzzPoolFactory();
    // The part headers go through the stack's SIP parser, which an endpoint sets up.
    static pjsip_endpoint *endpoint = nullptr;
    if (!pools || (!endpoint && pjsip_endpt_create(pools, "fuzz", &endpoint) != PJ_SUCCESS))
        return 0;
    const char *text = reinterpret_cast<const char *>(data);
    const char *newline = static_cast<const char *>(std::memchr(text, '\n', size));
    if (!newline)
        return 0;
    sipext::RelatedParameters parameters {"application/rlmi+xml", "", std::string(text, newline)};
    const size_t offset = static_cast<size_t>(newline - text) + 1;
    pj_pool_t *pool = pj_pool_create(pools, "fuzz", 4096, 4096, nullptr);
    std::vector<sipext::ReceivedResource> resources;
    sipext::readRelatedBody(pool, parameters, text + offset, size - offset, resources);
    pj_pool_release(pool);
    return 0;
}
