// Checks on every message the line receives before the stack's dialogs and zorv
// see it: the body is cut to its Content-Length (a datagram's trailing bytes are
// not part of the message) and a message whose body is shorter than announced is
// refused, and so is a request with two copies of a header that must be unique or a
// CSeq of another method (400); a Request-URI of a scheme the line does not speak gets
// 416, a dialog-creating request whose Contact is not a SIP URI gets 400, and a request
// that requires an extension the line lacks gets 420. Inside a known dialog, a second
// INVITE while the first still rings gets 500 with Retry-After and a NOTIFY where no
// subscription lives gets 481 (the dialog would answer both wrongly); a request in
// another SIP version, which the parser drops, gets 505. The stack reads
// P-Asserted-Identity through its own parser here, which takes quoted display
// names whole.

#include "zorv_p.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <strings.h>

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

// The reason a header that must appear once appears twice, or null. The stack keeps
// the last copy of some and the first of others, so a request with two would be read
// half from each.
const char *duplicatedHeader(const pjsip_msg *msg)
{
    static const pjsip_hdr_e unique[]
        = {PJSIP_H_FROM, PJSIP_H_TO, PJSIP_H_CALL_ID, PJSIP_H_CSEQ, PJSIP_H_CONTENT_LENGTH};
    static const char *const reasons[] = {"Bad Request (From)", "Bad Request (To)", "Bad Request (Call-ID)",
        "Bad Request (CSeq)", "Bad Request (Content-Length)"};
    for (size_t i = 0; i < sizeof unique / sizeof unique[0]; ++i) {
        const void *first = pjsip_msg_find_hdr(msg, unique[i], nullptr);
        if (first && pjsip_msg_find_hdr(msg, unique[i], static_cast<const pjsip_hdr *>(first)->next))
            return reasons[i];
    }
    return nullptr;
}

// Why a request is malformed beyond what the parser catches, or null.
const char *malformation(pjsip_rx_data *rdata)
{
    const pjsip_msg *msg = rdata->msg_info.msg;
    if (const char *reason = duplicatedHeader(msg))
        return reason;
    if (pjsip_method_cmp(&rdata->msg_info.cseq->method, &msg->line.req.method) != 0)
        return "Bad Request (CSeq method)";
    if (!frameBody(rdata))
        return "Bad Request (Content-Length)";
    return nullptr;
}

pj_bool_t onFramedRequest(pjsip_rx_data *rdata)
{
    const char *reason = malformation(rdata);
    if (!reason)
        return PJ_FALSE;
    const pjsip_method &method = rdata->msg_info.msg->line.req.method;
    zorvLog(
        2, "request checks: malformed %.*s refused (%s)", static_cast<int>(method.name.slen), method.name.ptr, reason);
    if (method.id != PJSIP_ACK_METHOD) {
        pj_str_t text = pj_str(const_cast<char *>(reason));
        pjsip_endpt_respond_stateless(pjsua_get_pjsip_endpt(), rdata, PJSIP_SC_BAD_REQUEST, &text, nullptr, nullptr);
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

void respond(pjsip_rx_data *rdata, int code, const char *reason, const pjsip_hdr *headers = nullptr)
{
    pj_str_t text = pj_str(const_cast<char *>(reason));
    pj_status_t status
        = pjsip_endpt_respond(pjsua_get_pjsip_endpt(), nullptr, rdata, code, &text, headers, nullptr, nullptr);
    if (status != PJ_SUCCESS)
        zorvLog(2, "request checks: unable to send %d (error_code=%d)", code, status);
}

// The Require tags the line does not support, as an Unsupported header, or null. A
// resource list's NOTIFY requires "eventlist", which the presence watches ask for.
pjsip_hdr *unsupportedHeader(pj_pool_t *pool, const pjsip_rx_data *rdata)
{
    const pjsip_require_hdr *require = rdata->msg_info.require;
    if (!require)
        return nullptr;
    auto *supported = reinterpret_cast<const pjsip_supported_hdr *>(
        pjsip_endpt_get_capability(pjsua_get_pjsip_endpt(), PJSIP_H_SUPPORTED, nullptr));
    const bool notify = pjsip_method_cmp(&rdata->msg_info.msg->line.req.method, &pjsip_notify_method) == 0;
    pjsip_unsupported_hdr *unsupported = nullptr;
    for (unsigned i = 0; i < require->count; ++i) {
        bool known = notify && pj_stricmp2(&require->values[i], "eventlist") == 0;
        for (unsigned j = 0; supported && j < supported->count && !known; ++j)
            known = pj_stricmp(&require->values[i], &supported->values[j]) == 0;
        if (known)
            continue;
        if (!unsupported)
            unsupported = pjsip_unsupported_hdr_create(pool);
        if (unsupported->count < PJSIP_GENERIC_ARRAY_MAX_COUNT)
            pj_strdup(pool, &unsupported->values[unsupported->count++], &require->values[i]);
    }
    return reinterpret_cast<pjsip_hdr *>(unsupported);
}

enum DialogAnswer { NoAnswer, InviteStillRinging, NoSubscription };

// What the dialog a request belongs to would answer wrongly: a second INVITE while
// this side has not answered the far end's first (the invite session ignores it while
// early), or a NOTIFY in a dialog without subscriptions (the dialog answers 500). An
// INVITE that crosses one this side sent is the invite session's: it answers 491.
DialogAnswer dialogAnswer(const pjsip_rx_data *rdata)
{
    const pjsip_method &method = rdata->msg_info.msg->line.req.method;
    const bool invite = method.id == PJSIP_INVITE_METHOD;
    const bool notify = pjsip_method_cmp(&method, &pjsip_notify_method) == 0;
    if ((!invite && !notify) || rdata->msg_info.to->tag.slen == 0)
        return NoAnswer;
    pjsip_dialog *dialog
        = pjsip_ua_find_dialog(&rdata->msg_info.cid->id, &rdata->msg_info.to->tag, &rdata->msg_info.from->tag, PJ_TRUE);
    if (!dialog)
        return NoAnswer;
    DialogAnswer answer = NoAnswer;
    if (invite) {
        // Only the far end's own INVITE has a CSeq to compare with: each side counts its own.
        pjsip_inv_session *session = pjsip_dlg_get_inv_session(dialog);
        const pjsip_transaction *pending = session ? session->invite_tsx : nullptr;
        if (session && session->role == PJSIP_ROLE_UAS && pending && pending->role == PJSIP_ROLE_UAS
            && pending->status_code < 200 && rdata->msg_info.cseq->cseq > pending->cseq)
            answer = InviteStillRinging;
    } else {
        answer = NoSubscription;
        for (unsigned i = 0; i < dialog->usage_cnt; ++i) {
            if (dialog->usage[i] == pjsip_evsub_instance())
                answer = NoAnswer;
        }
    }
    pjsip_dlg_dec_lock(dialog);
    return answer;
}

// Answers 420 to a request that requires an extension the line lacks (the invite
// session checks an INVITE itself); true when answered.
bool refuseUnsupported(pjsip_rx_data *rdata)
{
    const pjsip_method &method = rdata->msg_info.msg->line.req.method;
    if (method.id == PJSIP_INVITE_METHOD || method.id == PJSIP_CANCEL_METHOD || !rdata->msg_info.require)
        return false;
    pj_pool_t *pool = pjsua_pool_create("requestChecksPool", 512, 512);
    if (!pool)
        return false;
    pjsip_hdr headers;
    pj_list_init(&headers);
    pjsip_hdr *unsupported = unsupportedHeader(pool, rdata);
    if (unsupported) {
        zorvLog(3, "request checks: %.*s requiring an unsupported extension answered with 420",
            static_cast<int>(method.name.slen), method.name.ptr);
        pj_list_push_back(&headers, unsupported);
        respond(rdata, PJSIP_SC_BAD_EXTENSION, "Bad Extension", &headers);
    }
    pj_pool_release(pool);
    return unsupported != nullptr;
}

// Answers the requests of a known dialog that the dialog would answer wrongly; true
// when answered.
bool refuseInDialog(pjsip_rx_data *rdata)
{
    switch (dialogAnswer(rdata)) {
    case InviteStillRinging: {
        zorvLog(3, "request checks: INVITE while the dialog's first INVITE rings answered with 500");
        pj_pool_t *pool = pjsua_pool_create("requestChecksPool", 512, 512);
        if (!pool)
            return false;
        static const pj_str_t kRetryAfter = {const_cast<char *>("Retry-After"), 11};
        pj_str_t seconds = pj_str(const_cast<char *>("5"));
        pjsip_hdr headers;
        pj_list_init(&headers);
        pj_list_push_back(&headers, pjsip_generic_string_hdr_create(pool, &kRetryAfter, &seconds));
        respond(rdata, PJSIP_SC_INTERNAL_SERVER_ERROR, "Server Internal Error", &headers);
        pj_pool_release(pool);
        return true;
    }
    case NoSubscription:
        respond(rdata, PJSIP_SC_CALL_TSX_DOES_NOT_EXIST, "No matching subscription");
        zorvLog(3, "request checks: NOTIFY in a dialog without subscriptions answered with 481");
        return true;
    case NoAnswer:
        break;
    }
    return false;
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
    if (refuseUnsupported(rdata) || refuseInDialog(rdata))
        return PJ_TRUE;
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

// "SIP/" and a version of digits around one dot, other than 2.0.
bool isOtherSipVersion(const std::string &version)
{
    if (version.size() < 7 || strncasecmp(version.c_str(), "SIP/", 4) != 0)
        return false;
    const size_t dot = version.find('.', 4);
    if (dot == std::string::npos || dot == 4 || dot + 1 == version.size()
        || version.find_first_not_of("0123456789", 4) != dot
        || version.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        return false;
    return version.compare(4, std::string::npos, "2.0") != 0;
}

// A request in another SIP version: the parser refuses its request line, so no module
// sees it. Read again as SIP/2.0, it is answered 505 from its own headers.
void onDroppedData(pjsip_tp_dropped_data *data)
{
    if (data->status != PJSIP_EINVALIDMSG || !data->rdata || !data->data || data->len == 0)
        return;
    const std::string packet(static_cast<const char *>(data->data), data->len);
    const size_t lineEnd = std::min(packet.find_first_of("\r\n"), packet.size());
    const size_t space = packet.rfind(' ', lineEnd);
    if (space == std::string::npos || packet.compare(0, 4, "SIP/") == 0
        || !isOtherSipVersion(packet.substr(space + 1, lineEnd - space - 1)))
        return;
    pjsip_rx_data *rdata = data->rdata;
    const std::string text = packet.substr(0, space + 1) + "SIP/2.0" + packet.substr(lineEnd);
    // The parser wants its buffer NUL-terminated; the answer is built from it.
    char *copy = static_cast<char *>(pj_pool_alloc(rdata->tp_info.pool, text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    pj_bzero(&rdata->msg_info, sizeof rdata->msg_info);
    pj_list_init(&rdata->msg_info.parse_err);
    rdata->msg_info.msg_buf = copy;
    rdata->msg_info.len = static_cast<int>(text.size());
    const pjsip_msg *msg = pjsip_parse_rdata(copy, text.size(), rdata);
    if (!msg || !pj_list_empty(&rdata->msg_info.parse_err) || msg->type != PJSIP_REQUEST_MSG
        || msg->line.req.method.id == PJSIP_ACK_METHOD || !rdata->msg_info.via || !rdata->msg_info.from
        || !rdata->msg_info.to || !rdata->msg_info.cid || !rdata->msg_info.cseq)
        return;
    // As the transport does for every request it passes on: the answer goes back to
    // where the request came from.
    pjsip_via_hdr *via = rdata->msg_info.via;
    pj_strdup2(rdata->tp_info.pool, &via->recvd_param, rdata->pkt_info.src_name);
    if (via->rport_param == 0)
        via->rport_param = rdata->pkt_info.src_port;
    zorvLog(3, "request checks: %.*s in another SIP version answered with 505",
        static_cast<int>(msg->line.req.method.name.slen), msg->line.req.method.name.ptr);
    static const pj_str_t kReason = {const_cast<char *>("Version Not Supported"), 21};
    pjsip_endpt_respond_stateless(
        pjsua_get_pjsip_endpt(), rdata, PJSIP_SC_VERSION_NOT_SUPPORTED, &kReason, nullptr, nullptr);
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
    if (status == PJ_SUCCESS)
        status = pjsip_tpmgr_set_drop_data_cb(pjsip_endpt_get_tpmgr(endpoint), &onDroppedData);
    return status;
}

} // namespace zorv_internal
