// Attended (REFER with Replaces) and blind (REFER) transfer.

#include "zorv_p.h"

#include "NameAddr.h"

using namespace zorv_internal;

// Success means only that the stack accepted the REFER, not that the transfer went through. Both
// lines are checked under the API lock, which is held until the request is sent, and a nonzero
// check result is returned unchanged.
int transfer(int line, int targetLine)
{
    if (!lineArgumentValid(line) || !lineArgumentValid(targetLine))
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkCallLine("transfer", line, true))
        return result;
    if (int result = checkCallLine("transfer", targetLine, true))
        return result;
    zorvLog(3, "transfer: sending replace request");
    lineRecord(line).transferDone = false;
    // The flag keeps Require: replaces out of the Refer-To URI, so a target without Replaces
    // support is not made to reject the INVITE.
    if (pjsua_call_xfer_replaces(line, targetLine, PJSUA_XFER_NO_REQUIRE_REPLACES, nullptr) != PJ_SUCCESS) {
        zorvLog(1, "transfer: unable to send replace request");
        return ZORV_ERR_SENDING_REQ;
    }
    return ZORV_SUCCESS;
}

// Turns the destination into a full URI, has the stack parse and reprint it, then sends that form
// as Refer-To.
int unattended_transfer(int line, const char16_t *destination)
{
    if (!lineArgumentValid(line) || !destination || !*destination)
        return ZORV_ERR_INVALID_PARAMS;
    size_t chars = std::char_traits<char16_t>::length(destination);
    if (chars > 255)
        return ZORV_ERR_INVALID_PARAMS;
    std::string target = toUtf8(destination);
    if (target.compare(0, 4, "sip:") != 0 && target.compare(0, 5, "sips:") != 0) {
        // The prefix adds four characters: 250 become 254, while 251 are refused here. Text that
        // brings its own scheme may have up to 255.
        if (chars >= 251)
            return ZORV_ERR_INVALID_PARAMS;
        target.insert(0, "sip:");
    }
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkCallLine("unattended_transfer", line, true))
        return result;
    if (int result = completeCallUri("unattended_transfer", target))
        return result;

    pj_pool_t *pool = pjsua_pool_create("tmpUriPool", 512, 512);
    if (!pool)
        return ZORV_ERR_UNKNOWN;
    // The parsed URI may point into this buffer and into the pool, so both must last until it is
    // printed.
    std::string parsedText = escapeHash(target);
    pjsip_uri *uri = pjsip_parse_uri(pool, parsedText.data(), parsedText.size(), 0);
    char printed[512];
    // A failed parse and a URI too long for the buffer both give -1, so one check covers them.
    int length = uri ? pjsip_uri_print(PJSIP_URI_IN_OTHER, uri, printed, sizeof printed) : -1;
    pj_pool_release(pool);
    if (length <= 0) {
        zorvLog(1, "unattended_transfer: invalid dest_uri");
        return ZORV_ERR_INVALID_PARAMS;
    }
    // Parameters after a bare URI would belong to the Refer-To header (RFC 3515).
    std::string referTarget = sipext::nameAddr(std::string(printed, static_cast<size_t>(length)));

    // With the flag set the peer is asked for no implicit subscription (RFC 4488),
    // so there is nothing to refresh.
    pjsua_msg_data message;
    pjsua_msg_data_init(&message);
    // The list links this header without copying it, so it must stay in scope until the transfer
    // call returns.
    pjsip_generic_string_hdr referSub;
    pj_str_t referSubName = pj_str(const_cast<char *>("Refer-Sub"));
    pj_str_t referSubValue = pj_str(const_cast<char *>("false"));
    if (suppressTransferRefresh()) {
        pjsip_generic_string_hdr_init2(&referSub, &referSubName, &referSubValue);
        pj_list_push_back(&message.hdr_list, &referSub);
    }
    zorvLog(3, "unattended_transfer: sending transfer request");
    lineRecord(line).transferDone = false;
    pj_str_t referTo = {referTarget.data(), static_cast<pj_ssize_t>(referTarget.size())};
    if (pjsua_call_xfer(line, &referTo, &message) != PJ_SUCCESS) {
        zorvLog(1, "unattended_transfer: unable to send transfer request");
        return ZORV_ERR_SENDING_REQ;
    }
    return ZORV_SUCCESS;
}
