// Our writer in place of the stack's for the user's own presence documents.

#include "PresenceBodyWriter.h"

#include <pjsip-simple/presence.h>
#include <pjsip.h>

#include <mutex>
#include <vector>

namespace sipext {

namespace {

// Supplies the stack with callbacks that write the user's own PIDF and XPIDF documents. The
// stack's status is turned into tuples and a person element, the details kept here under a mutex
// are merged in for PIDF, and the resulting text is wrapped as a message body in the caller's
// pool. The setter replaces the whole record and each PIDF document works on its own copy, so the
// lock is not held while a document is written.
std::mutex g_detailsLock;
OwnPresenceDetails g_details; // g_detailsLock

std::string text(const pj_str_t &value)
{
    return value.slen > 0 ? std::string(value.ptr, static_cast<size_t>(value.slen)) : std::string();
}

std::vector<PidfTuple> tuplesOf(const pjsip_pres_status &status, const OwnPresenceDetails &details)
{
    std::vector<PidfTuple> tuples;
    // The second bound keeps the loop inside the fixed array even if info_cnt is larger. Only the
    // first tuple gets the stored note and class.
    for (unsigned i = 0; i < status.info_cnt && i < PJ_ARRAY_SIZE(status.info); ++i) {
        PidfTuple tuple;
        tuple.id = text(status.info[i].id);
        tuple.contact = text(status.info[i].contact);
        tuple.basicOpen = status.info[i].basic_open == PJ_TRUE;
        if (i == 0) {
            tuple.note = details.tupleNote;
            tuple.tupleClass = details.tupleClass;
        }
        tuples.push_back(tuple);
    }
    return tuples;
}

pj_status_t makeBody(pj_pool_t *pool, const char *subtype, const std::string &document, pjsip_msg_body **body)
{
    // The writers give an empty string when printing fails, for instance when the document does
    // not fit their buffer; that becomes an error here instead of an empty body.
    if (document.empty())
        return PJSIP_SIMPLE_EBADPIDF;
    pj_str_t type = pj_str(const_cast<char *>("application"));
    pj_str_t sub = pj_str(const_cast<char *>(subtype));
    pj_str_t content;
    pj_strdup2(pool, &content, document.c_str());
    *body = pjsip_msg_body_create(pool, &type, &sub, &content);
    return *body ? PJ_SUCCESS : PJ_ENOMEM;
}

pj_status_t writeOwnPidf(
    pj_pool_t *pool, const pjsip_pres_status *status, const pj_str_t *entity, pjsip_msg_body **body)
{
    if (!pool || !status || !entity || !body)
        return PJ_EINVAL;
    // One copy serves the whole document, so a concurrent setOwnPresenceDetails cannot mix old and
    // new details in it.
    const OwnPresenceDetails details = ownPresenceDetails();
    RpidElement rpid;
    // The person comes from the first entry alone; without entries the type, activity and note
    // keep their defaults. Activities other than away and busy are written as unknown.
    if (status->info_cnt > 0) {
        const pjrpid_element &stack = status->info[0].rpid;
        rpid.type = stack.type == PJRPID_ELEMENT_TYPE_PERSON ? 1 : 0;
        rpid.id = text(stack.id);
        rpid.activity = stack.activity == PJRPID_ACTIVITY_AWAY ? kRpidActivityAway
            : stack.activity == PJRPID_ACTIVITY_BUSY           ? kRpidActivityBusy
                                                               : kRpidActivityUnknown;
        rpid.note = text(stack.note);
    }
    rpid.statusIcon = details.statusIcon;
    rpid.statusIconEtag = details.statusIconEtag;
    return makeBody(
        pool, "pidf+xml", writePidf(pool, text(*entity), tuplesOf(*status, details), rpid, details.cipid), body);
}

pj_status_t writeOwnXpidf(
    pj_pool_t *pool, const pjsip_pres_status *status, const pj_str_t *entity, pjsip_msg_body **body)
{
    if (!pool || !status || !entity || !body)
        return PJ_EINVAL;
    // Default details are enough, because writeXpidf uses only the basic status of the first
    // tuple.
    return makeBody(pool, "xpidf+xml", writeXpidf(pool, text(*entity), tuplesOf(*status, OwnPresenceDetails())), body);
}

} // namespace

void setOwnPresenceDetails(const OwnPresenceDetails &details)
{
    std::lock_guard<std::mutex> lock(g_detailsLock);
    g_details = details;
}

OwnPresenceDetails ownPresenceDetails()
{
    std::lock_guard<std::mutex> lock(g_detailsLock);
    // The copy is made before the lock is released, so the caller holds a consistent record of its
    // own.
    return g_details;
}

void installPresenceBodyWriter()
{
    pjsip_pres_body_writer writer {};
    writer.create_pidf = &writeOwnPidf;
    writer.create_xpidf = &writeOwnXpidf;
    pjsip_pres_set_body_writer(&writer);
}

} // namespace sipext
