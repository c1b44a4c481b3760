// Fuzz target of the reading of a call's parties: the input is the value of a From or
// P-Asserted-Identity header, read by the stack's parser into display names and URIs
// as the zorv layer does, printed back, and taken apart again as the call service
// does with what zorv hands on.
#include "SipCoordinator.h"
#include "zorv_p.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        pj_log_set_level(0);
        return pjsua_create() == PJ_SUCCESS;
    }();
    if (!ready)
        return 0;
    for (const zorv_internal::RemoteParty &party :
        zorv_internal::parseParties(reinterpret_cast<const char *>(data), size)) {
        const std::string printed = zorv_internal::partyText(party);
        const std::u16string wide = zorv_internal::toUtf16(printed.c_str(), printed.size());
        CLString number(wide.c_str());
        CLString displayName;
        CLString uri;
        SplitNameAddress(number, displayName, uri);
        ExtractNumberFromUri(number);
    }
    return 0;
}
