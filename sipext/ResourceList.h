#pragma once

#include "PresenceDocuments.h"

#include <pjlib.h>

#include <string>
#include <vector>

// Resource lists (RFC 4662): the RLMI document and the multipart/related NOTIFY body
// that carries it with one PIDF part per resource instance. Bodies come from the
// network: bounded sizes, counts capped below, nothing taken from a count in the body.
// Plain functions on the caller's pool, no locks.
namespace sipext {

enum {
    kMaxRlmiResources = 256,
    kMaxRlmiInstances = 16, // per resource
    kMaxRlmiNames = 16, // per list or resource
    kMaxOtherTuples = 8, // per received resource; later ones are dropped
};

struct RlmiInstance
{
    std::string id;
    std::string state;
    std::string reason;
    std::string cid;
};

struct RlmiResource
{
    std::string uri;
    std::vector<std::string> names;
    std::vector<RlmiInstance> instances;
};

struct ResourceList
{
    std::string uri;
    long long version = 0;
    bool fullState = true; // unless the attribute reads "false"
    std::string cid;
    std::vector<std::string> names;
    std::vector<RlmiResource> resources;
};

// PJSIP_SIMPLE_EBADCONTENT for no XML, a missing "uri", "version" or "fullState", a
// version that is no number of at most 14 digits, a resource without "uri" or an
// instance without "id" or "state".
pj_status_t readRlmi(pj_pool_t *pool, const char *text, size_t length, ResourceList &list);

// A tuple of a resource besides its main one.
struct OtherTuple
{
    int tupleClass = kPidfClassNone;
    std::string contact; // for the named classes only
    std::string note;
};

// What a NOTIFY said about one resource of the list.
struct ReceivedResource
{
    std::string contact; // the resource's URI
    std::string instanceId;
    std::string instanceState;
    PidfTuple main; // the tuple without class or of class "presence"
    bool hasRpid = false;
    RpidElement rpid;
    bool hasCipid = false;
    CipidElement cipid;
    PresenceCallState callState;
    std::vector<OtherTuple> others; // at most kMaxOtherTuples
};

// The Content-Type parameters of a multipart/related NOTIFY, as they stand (a quoted
// boundary is allowed).
struct RelatedParameters
{
    std::string type;
    std::string start;
    std::string boundary;
};

// The resources of a multipart/related body whose root is an RLMI document;
// PJSIP_SIMPLE_EBADCONTENT for another root type, no part, no root part, a bad RLMI
// document, or an instance whose part is missing, untyped or a bad PIDF document.
// The part headers go through the stack's SIP parser: an endpoint must exist.
pj_status_t readRelatedBody(pj_pool_t *pool, const RelatedParameters &parameters, const char *body, size_t length,
    std::vector<ReceivedResource> &resources);

} // namespace sipext
