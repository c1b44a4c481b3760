#pragma once

#include <pjsip.h>

#include <cstddef>

namespace sipext {

// The body of a received message as it came on the wire (the stack may have turned a
// multipart body into parts, and cannot take every quoted boundary): the text after
// the blank line that ends the headers. False when the message has no body.
bool receivedBodyText(const pjsip_rx_data *rdata, const char **text, size_t *length);

// A NOTIFY body without Content-Type cannot be read: the answer is 400 with a Warning
// (399, the endpoint's name, "Message body is not present"). True when refused so.
bool refuseUntypedBody(const pjsip_rx_data *rdata, pjsip_endpoint *endpoint, int *code, pjsip_hdr *headers);

} // namespace sipext
