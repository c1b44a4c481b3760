// The answer to a request that no part of the stack or of zorv took: without it
// the peer retransmits for half a minute and then gives up on its own. Answered in a
// transaction, so retransmissions get the same answer and the request is logged once:
// 481 inside a dialog this side does not know (or for a CANCEL of nothing, or a method
// that lives only inside dialogs), 489 for an event package this side does not speak,
// 405 with Allow for everything else.

#include "zorv_p.h"

#include "sipext/EventPackageSets.h"

using namespace zorv_internal;

namespace {

pj_bool_t onUnhandledRequest(pjsip_rx_data *rdata);

// Behind every other module (the application's end at PJSIP_MOD_PRIORITY_APPLICATION
// and zorv's message-summary module right after it).
pjsip_module g_lastResortModule = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-zorv-last-resort"), 20},
    -1,
    PJSIP_MOD_PRIORITY_APPLICATION + 64,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &onUnhandledRequest,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool isEventRequest(const pjsip_method &method)
{
    return pjsip_method_cmp(&method, &pjsip_subscribe_method) == 0
        || pjsip_method_cmp(&method, &pjsip_notify_method) == 0 || pj_strcmp2(&method.name, "PUBLISH") == 0;
}

// The request's event package is one of the standard set's (the framework's
// Allow-Events).
bool knowsEvent(const pjsip_msg *msg)
{
    static const pj_str_t kEvent = {const_cast<char *>("Event"), 5};
    static const pj_str_t kEventShort = {const_cast<char *>("o"), 1};
    auto *event
        = static_cast<const pjsip_event_hdr *>(pjsip_msg_find_hdr_by_names(msg, &kEvent, &kEventShort, nullptr));
    const pjsip_generic_array_hdr *known = pjsip_evsub_set_allow_events(PJSIP_EVSUB_SET_STANDARD);
    if (!event || !known)
        return false;
    for (unsigned i = 0; i < known->count; ++i) {
        if (pj_stricmp(&known->values[i], &event->event_type) == 0)
            return true;
    }
    return false;
}

// Methods that only make sense inside a dialog: outside one, the dialog is what is
// missing, not the method (the Allow of a 405 lists them).
bool isDialogOnly(const pjsip_method &method)
{
    static const char *const names[] = {"BYE", "INFO", "PRACK", "UPDATE"};
    for (const char *name : names) {
        if (pj_strcmp2(&method.name, name) == 0)
            return true;
    }
    return false;
}

// A copy of the header into the list (the original stays in its own list).
void addCopy(pj_pool_t *pool, pjsip_hdr &list, const void *header)
{
    if (header)
        pj_list_push_back(&list, pjsip_hdr_clone(pool, header));
}

pj_bool_t onUnhandledRequest(pjsip_rx_data *rdata)
{
    const pjsip_msg *msg = rdata->msg_info.msg;
    const pjsip_method &method = msg->line.req.method;
    if (method.id == PJSIP_ACK_METHOD)
        return PJ_FALSE;
    const bool inDialog = rdata->msg_info.to && rdata->msg_info.to->tag.slen > 0;
    int code = PJSIP_SC_METHOD_NOT_ALLOWED;
    if (isEventRequest(method) && !knowsEvent(msg))
        code = PJSIP_SC_BAD_EVENT;
    else if (inDialog || method.id == PJSIP_CANCEL_METHOD || pjsip_method_cmp(&method, &pjsip_notify_method) == 0
        || isDialogOnly(method))
        code = PJSIP_SC_CALL_TSX_DOES_NOT_EXIST;

    zorvLog(
        3, "last resort: unhandled %.*s answered with %d", static_cast<int>(method.name.slen), method.name.ptr, code);
    pj_pool_t *pool = pjsua_pool_create("lastResortPool", 512, 512);
    if (!pool)
        return PJ_TRUE;
    pjsip_hdr headers;
    pj_list_init(&headers);
    if (code == PJSIP_SC_METHOD_NOT_ALLOWED)
        addCopy(pool, headers, pjsip_endpt_get_capability(pjsua_get_pjsip_endpt(), PJSIP_H_ALLOW, nullptr));
    else if (code == PJSIP_SC_BAD_EVENT)
        addCopy(pool, headers, pjsip_evsub_set_allow_events(PJSIP_EVSUB_SET_STANDARD));
    pj_status_t status
        = pjsip_endpt_respond(pjsua_get_pjsip_endpt(), nullptr, rdata, code, nullptr, &headers, nullptr, nullptr);
    if (status != PJ_SUCCESS)
        zorvLog(2, "last resort: unable to answer (error_code=%d)", status);
    pj_pool_release(pool);
    return PJ_TRUE;
}

} // namespace

namespace zorv_internal {

pj_status_t registerLastResortResponder()
{
    return pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &g_lastResortModule);
}

} // namespace zorv_internal
