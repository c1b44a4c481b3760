#pragma once

#include <pjlib-util/xml.h>
#include <pjlib.h>
#include <pjsip-simple/errno.h>

#include <string>

// Rich presence inside a PIDF document: the person's RPID element (activity, note,
// status icon), its CIPID contact information and the call-state extension some
// servers add to the person. The writers add to a document the stack's PIDF builder
// made; the readers take a parsed document (see PresenceDocuments for the bounded
// parse of network bodies). Plain functions on the caller's pool, no locks.
namespace sipext {

// pjsip-simple has no status for a document without contact information.
constexpr pj_status_t kEbadCipid = PJSIP_SIMPLE_ERRNO_START + 27;

enum { kRpidActivityUnknown = 0, kRpidActivityAway = 1, kRpidActivityBusy = 2 };

struct RpidElement
{
    int type = 0; // 0 none, 1 person
    std::string id;
    int activity = kRpidActivityUnknown;
    std::string note;
    std::string basic; // the person's basic status when an overriding willingness is given
    std::string statusIcon;
    std::string statusIconEtag;
};

struct CipidElement
{
    std::string card;
    std::string displayName;
    std::string homepage;
    std::string icon;
    std::string map;
    std::string sound;
    bool empty() const;
};

struct PresenceCallState
{
    std::string dataType;
    std::string impu; // the "uri" attribute of "impu"
    std::string status;
    std::string alertable;
    std::string callId;
    std::string callState;
    bool valid = false;
};

// Adds the person with its activity (and the note, also to the first tuple);
// PJ_EINVAL for options other than 0; nothing when id, activity, note and icon are empty.
pj_status_t addRpid(pj_pool_t *pool, pj_xml_node *document, unsigned options, const RpidElement &rpid);
// Adds the contact information to the document's person (made when missing);
// PJ_EINVAL for options other than 0; nothing for an empty element.
pj_status_t addCipid(pj_pool_t *pool, pj_xml_node *document, unsigned options, const CipidElement &cipid);

// PJSIP_SIMPLE_EBADRPID when the document has neither a person nor a tuple note.
pj_status_t readRpid(const pj_xml_node *document, RpidElement &rpid);
// kEbadCipid without a person.
pj_status_t readCipid(const pj_xml_node *document, CipidElement &cipid);
// PJSIP_SIMPLE_EBADPIDF without a person holding "subscriber-one".
pj_status_t readCallState(const pj_xml_node *document, PresenceCallState &state);

} // namespace sipext
