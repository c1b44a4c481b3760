// The wire text of a received message's body.

#include "ReceivedBody.h"

#include <cstring>

namespace sipext {

// Finds a message's body by scanning the received packet for the blank line, and refuses with 400
// a message that has such a body but no Content-Type.
bool receivedBodyText(const pjsip_rx_data *rdata, const char **text, size_t *length)
{
    const char *message = rdata->msg_info.msg_buf;
    int size = rdata->msg_info.len;
    if (!message || size <= 0)
        return false;
    for (int i = 0; i + 1 < size; ++i) {
        size_t skip = 0;
        if (i + 3 < size && std::memcmp(message + i, "\r\n\r\n", 4) == 0)
            skip = 4;
        else if (std::memcmp(message + i, "\n\n", 2) == 0)
            skip = 2;
        if (skip) {
            // With "SIP\r\n\r\nhi" (9 bytes) the match is at 3, so start is 7 and the length 2.
            // The result points into the packet buffer and lasts no longer than it does.
            size_t start = static_cast<size_t>(i) + skip;
            if (start >= static_cast<size_t>(size))
                return false;
            *text = message + start;
            *length = static_cast<size_t>(size) - start;
            return true;
        }
    }
    return false;
}

bool refuseUntypedBody(const pjsip_rx_data *rdata, pjsip_endpoint *endpoint, int *code, pjsip_hdr *headers)
{
    const char *text = nullptr;
    size_t length = 0;
    if (rdata->msg_info.ctype || !receivedBodyText(rdata, &text, &length))
        return false;
    *code = PJSIP_SC_BAD_REQUEST;
    pj_str_t warningText = pj_str(const_cast<char *>("Message body is not present"));
    pjsip_warning_hdr *warning
        = pjsip_warning_hdr_create(rdata->tp_info.pool, 399, pjsip_endpt_name(endpoint), &warningText);
    // The refusal stands even when no Warning could be created.
    if (warning)
        pj_list_push_back(headers, warning);
    return true;
}

} // namespace sipext
