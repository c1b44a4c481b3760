// Checks on every message the line receives before the stack's dialogs and zorv
// see it: the body is cut to its Content-Length (a datagram's trailing bytes are
// not part of the message) and a message whose body is shorter than announced is
// refused; a Request-URI of a scheme the line does not speak gets 416, and a
// dialog-creating request whose Contact is not a SIP URI gets 400. The stack reads
// P-Asserted-Identity through its own parser here, which takes quoted display
// names whole.

#include "zorv_p.h"

#include <cstring>

using namespace zorv_internal;

namespace {

pj_bool_t onFramedRequest(pjsip_rx_data *rdata);
pj_bool_t onFramedResponse(pjsip_rx_data *rdata);
pj_bool_t onCheckedRequest(pjsip_rx_data *rdata);

// Before the transaction layer: nothing may read a body before it is framed.
pjsip_module g_bodyFramingModule = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-zorv-body-framing"), 21},
    -1,
    PJSIP_MOD_PRIORITY_TSX_LAYER - 1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &onFramedRequest,
    &onFramedResponse,
    nullptr,
    nullptr,
    nullptr,
};

// After the transaction layer (retransmissions are absorbed by the answer's
// transaction), before the dialogs and the calls.
pjsip_module g_requestChecksModule = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-zorv-request-checks"), 23},
    -1,
    PJSIP_MOD_PRIORITY_UA_PROXY_LAYER - 1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &onCheckedRequest,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Where the body starts in the received bytes: after the first empty line.
const char *bodyStart(const pjsip_rx_data *rdata)
{
    const char *begin = rdata->msg_info.msg_buf;
    const char *end = begin + rdata->msg_info.len;
    for (const char *p = begin; p < end; ++p) {
        if (*p != '\n')
            continue;
        if (p + 1 < end && p[1] == '\n')
            return p + 2;
        if (p + 2 < end && p[1] == '\r' && p[2] == '\n')
            return p + 3;
    }
    return end;
}

bool isMultipart(const pjsip_msg *msg)
{
    return msg->body && pj_stricmp2(&msg->body->content_type.type, "multipart") == 0;
}

// False when the body is shorter than its Content-Length. A longer one is cut to it.
bool frameBody(pjsip_rx_data *rdata)
{
    pjsip_msg *msg = rdata->msg_info.msg;
    if (!rdata->msg_info.clen || !rdata->msg_info.msg_buf)
        return true; // a datagram may leave it out: the body is the rest
    const char *start = bodyStart(rdata);
    const pj_ssize_t available = rdata->msg_info.msg_buf + rdata->msg_info.len - start;
    const int declared = rdata->msg_info.clen->len;
    if (declared < 0 || declared > available)
        return false;
    if (declared == available)
        return true;
    rdata->msg_info.len = static_cast<int>(start - rdata->msg_info.msg_buf) + declared;
    if (!msg->body)
        return true;
    if (declared == 0) {
        msg->body = nullptr;
    } else if (isMultipart(msg)) {
        pjsip_media_type type = msg->body->content_type;
        msg->body = pjsip_multipart_parse(
            rdata->tp_info.pool, const_cast<char *>(start), static_cast<pj_size_t>(declared), &type, 0);
        return msg->body != nullptr;
    } else {
        msg->body->len = static_cast<unsigned>(declared);
    }
    return true;
}

pj_bool_t onFramedRequest(pjsip_rx_data *rdata)
{
    if (frameBody(rdata))
        return PJ_FALSE;
    zorvLog(2, "request checks: %.*s with a body shorter than its Content-Length refused",
        static_cast<int>(rdata->msg_info.msg->line.req.method.name.slen),
        rdata->msg_info.msg->line.req.method.name.ptr);
    if (rdata->msg_info.msg->line.req.method.id != PJSIP_ACK_METHOD) {
        static const pj_str_t kReason = {const_cast<char *>("Bad Request (Content-Length)"), 28};
        pjsip_endpt_respond_stateless(pjsua_get_pjsip_endpt(), rdata, PJSIP_SC_BAD_REQUEST, &kReason, nullptr, nullptr);
    }
    return PJ_TRUE;
}

pj_bool_t onFramedResponse(pjsip_rx_data *rdata)
{
    if (frameBody(rdata))
        return PJ_FALSE;
    zorvLog(2, "request checks: a %d response with a body shorter than its Content-Length dropped",
        rdata->msg_info.msg->line.status.code);
    return PJ_TRUE;
}

bool isSipScheme(const pjsip_uri *uri)
{
    return PJSIP_URI_SCHEME_IS_SIP(uri) || PJSIP_URI_SCHEME_IS_SIPS(uri);
}

// Requests that create a dialog or change its remote target.
bool takesContact(const pjsip_method &method)
{
    static const char *const names[] = {"INVITE", "SUBSCRIBE", "NOTIFY", "REFER", "UPDATE"};
    for (const char *name : names) {
        if (pj_strcmp2(&method.name, name) == 0)
            return true;
    }
    return false;
}

void respond(pjsip_rx_data *rdata, int code, const char *reason)
{
    pj_str_t text = pj_str(const_cast<char *>(reason));
    pj_status_t status
        = pjsip_endpt_respond(pjsua_get_pjsip_endpt(), nullptr, rdata, code, &text, nullptr, nullptr, nullptr);
    if (status != PJ_SUCCESS)
        zorvLog(2, "request checks: unable to send %d (error_code=%d)", code, status);
}

pj_bool_t onCheckedRequest(pjsip_rx_data *rdata)
{
    const pjsip_msg *msg = rdata->msg_info.msg;
    const pjsip_method &method = msg->line.req.method;
    if (method.id == PJSIP_ACK_METHOD)
        return PJ_FALSE;
    const pjsip_uri *target = msg->line.req.uri;
    if (!isSipScheme(target) && !PJSIP_URI_SCHEME_IS_TEL(target)) {
        zorvLog(3, "request checks: %.*s for an unsupported URI scheme answered with 416",
            static_cast<int>(method.name.slen), method.name.ptr);
        respond(rdata, PJSIP_SC_UNSUPPORTED_URI_SCHEME, "Unsupported URI Scheme");
        return PJ_TRUE;
    }
    if (!takesContact(method))
        return PJ_FALSE;
    auto *contact = static_cast<const pjsip_contact_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_CONTACT, nullptr));
    if (contact && (contact->star || !contact->uri || !isSipScheme(contact->uri))) {
        zorvLog(3, "request checks: %.*s with a Contact that is not a SIP URI answered with 400",
            static_cast<int>(method.name.slen), method.name.ptr);
        respond(rdata, PJSIP_SC_BAD_REQUEST, "Bad Contact");
        return PJ_TRUE;
    }
    return PJ_FALSE;
}

// P-Asserted-Identity as the stack keeps unknown headers (its text), but read with
// quoted strings taken whole: the stack's generic reader stops at any byte it does not
// expect, such as a NUL inside a quoted display name, and drops the whole request.
pjsip_hdr *parseIdentityHeader(pjsip_parse_ctx *context)
{
    pj_scanner *scanner = context->scanner;
    char *start = scanner->curptr;
    char *end = start;
    while (!pj_scan_is_eof(scanner)) {
        char c = *scanner->curptr;
        if (c == '\r' || c == '\n')
            break;
        if (c == '"') {
            pj_str_t quoted;
            pj_scan_get_quote(scanner, '"', '"', &quoted); // throws when it never ends
            end = scanner->curptr;
            continue;
        }
        ++scanner->curptr;
        if (c != ' ' && c != '\t')
            end = scanner->curptr;
    }
    static const pj_str_t kName = {const_cast<char *>("P-Asserted-Identity"), 19};
    pj_str_t value = {start, end - start};
    auto *header = pjsip_generic_string_hdr_create(context->pool, &kName, &value);
    pjsip_parse_end_hdr_imp(scanner);
    return reinterpret_cast<pjsip_hdr *>(header);
}

} // namespace

namespace zorv_internal {

pj_status_t registerMessageChecks()
{
    // The parser's table lives as long as the stack's parser; a second stack life
    // finds the entry still there.
    pj_status_t status = pjsip_register_hdr_parser("P-Asserted-Identity", nullptr, &parseIdentityHeader);
    if (status != PJ_SUCCESS && status != PJ_EEXISTS)
        return status;
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    status = pjsip_endpt_register_module(endpoint, &g_bodyFramingModule);
    if (status == PJ_SUCCESS)
        status = pjsip_endpt_register_module(endpoint, &g_requestChecksModule);
    return status;
}

} // namespace zorv_internal
