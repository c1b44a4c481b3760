// DTMF digits on a call: heard locally always, and sent in band, as RFC 2833 events
// and as SIP INFO requests as the registration's mask says.

#include "zorv_p.h"

#include <cstdio>

using namespace zorv_internal;

namespace {

// Sends a string of digits on one call through up to three routes, chosen by the bits of the
// registration's mask; a mask of 5, for example, means in band plus SIP INFO. The digits are
// checked and converted first, then played, then sent as RFC 2833 events in one request, and last
// as one INFO per digit. The first route that fails ends the call with its error, and digits
// already played or sent are not taken back.
enum DtmfMethod { InBand = 1, Rfc2833 = 2, SipInfo = 4 };

bool sendInfoDigit(int line, char digit)
{
    char body[40];
    std::snprintf(body, sizeof body, "Signal=%c\r\nDuration=%d", digit, 160);
    pjsua_msg_data message;
    pjsua_msg_data_init(&message);
    message.content_type = pj_str(const_cast<char *>("application/dtmf-relay"));
    // Only points at the local buffer, which must therefore outlive the send call below.
    message.msg_body = pj_str(body);
    pj_str_t method = pj_str(const_cast<char *>("INFO"));
    return pjsua_call_send_request(line, &method, &message) == PJ_SUCCESS;
}

} // namespace

int dial(int line, const char16_t *digits)
{
    if (!lineArgumentValid(line) || !digits || !*digits)
        return ZORV_ERR_INVALID_PARAMS;
    if (std::char_traits<char16_t>::length(digits) > 255) {
        zorvLog(1, "dial: buffer to small to hold dtmfs");
        return ZORV_ERR_INVALID_PARAMS;
    }
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    std::string text = toUtf8(digits);
    // Read once under the lock, so the length check and the routes below agree. Forty digits are
    // refused with mask 1, 2 or 3 but pass this check with mask 4.
    int mask = s.dtmfMask;
    // The tone generator and the RFC 2833 sender take fewer than 32 digits at once.
    if (text.size() >= 32 && (mask & (InBand | Rfc2833)))
        return ZORV_ERR_INVALID_PARAMS;
    if (int result = checkCallLine("dial", line, true))
        return result;
    pjsua_call_info info;
    if (lockedCallInfo(line, info) != PJ_SUCCESS) {
        zorvLog(1, "dial: unable to get call information");
        return ZORV_ERR_NOT_FOUND;
    }
    // Runs whatever the mask says; the flag only tells it whether the tones also go in band.
    if (int result = playDigits(line, text, (mask & InBand) != 0))
        return result;
    if (mask & Rfc2833) {
        zorvLog(3, "dial: sending dtmf request as RFC2833");
        pj_str_t events = {text.data(), static_cast<pj_ssize_t>(text.size())};
        if (pjsua_call_dial_dtmf(line, &events) != PJ_SUCCESS) {
            zorvLog(1, "dial: unable to send dtmf request as RFC2833");
            return ZORV_ERR_SENDING_REQ;
        }
    }
    if (mask & SipInfo) {
        for (char digit : text) {
            zorvLog(4, "dial: sending dtmf request as sip info");
            if (!sendInfoDigit(line, digit)) {
                zorvLog(1, "dial: unable to send dtmf request as sip info");
                return ZORV_ERR_SENDING_REQ;
            }
        }
    }
    return ZORV_SUCCESS;
}
