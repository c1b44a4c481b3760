// RLMI documents and the multipart/related bodies of resource-list NOTIFYs.

#include "ResourceList.h"

#include "EventBodyLimits.h"
#include "XmlElements.h"

#include <pjsip-simple/errno.h>
#include <pjsip.h>

#include <cstring>

namespace sipext {

namespace {

// Turns a resource-list NOTIFY body into one ReceivedResource per kept RLMI resource, in document
// order. readRelatedBody splits a copy of the body into parts, picks the root by the start
// parameter and has readRlmi read it; each instance that names a cid is then followed to its part,
// whose PIDF is folded into the resource. A malformed list or a missing part ends the read with an
// error, while entries beyond the caps are dropped silently. Outputs are cleared first but may be
// partly filled on failure, so they count only after PJ_SUCCESS.
bool hasAttribute(const pj_xml_node *node, const char *name)
{
    pj_str_t attrName = pj_str(const_cast<char *>(name));
    return pj_xml_find_attr(node, &attrName, nullptr) != nullptr;
}

// The "name" children's contents, matched whole (case ignored), at most kMaxRlmiNames.
std::vector<std::string> namesOf(const pj_xml_node *node)
{
    std::vector<std::string> names;
    // Children form a circular list whose head lies inside the parent, so the head's address,
    // viewed as a node, serves as the end mark. It must not be read as an element. Without
    // children, next points back to it and the loop does not run.
    const auto *end = reinterpret_cast<const pj_xml_node *>(&node->node_head);
    for (const pj_xml_node *child = node->node_head.next; child != end && names.size() < kMaxRlmiNames;
         child = child->next) {
        if (pj_stricmp2(&child->name, "name") == 0)
            names.push_back(xmlText(child->content));
    }
    return names;
}

// Fourteen digits stay below 10^14, well within long long, so the multiplication cannot overflow.
// Signs, blanks and an empty text are refused; "007" gives 7. After a failure version may hold the
// digits read so far, 12 for "12x".
bool parseVersion(const std::string &text, long long &version)
{
    if (text.empty() || text.size() > 14)
        return false;
    version = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        version = version * 10 + (c - '0');
    }
    return true;
}

std::string contentId(const pjsip_multipart_part *part)
{
    pj_str_t name = pj_str(const_cast<char *>("Content-ID"));
    // The stack keeps Content-ID as a generic string header, which the cast relies on.
    auto *header = static_cast<const pjsip_generic_string_hdr *>(pjsip_hdr_find_by_name(&part->hdr, &name, nullptr));
    return header ? xmlText(header->hvalue) : std::string();
}

// A Content-ID without its angle brackets.
std::string bare(const std::string &id)
{
    return id.size() >= 2 && id.front() == '<' && id.back() == '>' ? id.substr(1, id.size() - 2) : id;
}

// The cid must come without angle brackets: "a@b" finds a part labelled "<a@b>" or "a@b", while
// "<a@b>" finds neither. With duplicate ids the first part wins.
const pjsip_multipart_part *partWithId(const pjsip_msg_body *body, const std::string &cid)
{
    for (const pjsip_multipart_part *part = pjsip_multipart_get_first_part(body); part;
         part = pjsip_multipart_get_next_part(body, const_cast<pjsip_multipart_part *>(part))) {
        if (bare(contentId(part)) == cid)
            return part;
    }
    return nullptr;
}

// Without a start parameter the first part is the root. A start that matches no part gives null
// rather than falling back to the first one, and readRelatedBody then refuses the body.
const pjsip_multipart_part *rootPart(const pjsip_msg_body *body, const std::string &start)
{
    const pjsip_multipart_part *first = pjsip_multipart_get_first_part(body);
    if (start.empty())
        return first;
    for (const pjsip_multipart_part *part = first; part;
         part = pjsip_multipart_get_next_part(body, const_cast<pjsip_multipart_part *>(part))) {
        const std::string id = contentId(part);
        // A start of "<a@b>" must equal the whole Content-ID; a start of "a@b" is compared with
        // the id less its first and last characters. The front() call relies on the empty case
        // having returned above.
        if (start.front() == '<' ? id == start : id.size() >= 2 && id.substr(1, id.size() - 2) == start)
            return part;
    }
    return nullptr;
}

// Gives a view of the part's data, not a copy, and leaves both outputs alone on failure.
bool partText(const pjsip_multipart_part *part, const char **text, size_t *length)
{
    if (!part->body || !part->body->data)
        return false;
    *text = static_cast<const char *>(part->body->data);
    *length = part->body->len;
    return true;
}

// Reads the PIDF part of one instance into the resource.
pj_status_t readInstancePart(pj_pool_t *pool, const pjsip_multipart_part *part, ReceivedResource &resource)
{
    // The stack's parser gives an untyped part a default type; only a header counts here.
    if (!pjsip_hdr_find(&part->hdr, PJSIP_H_CONTENT_TYPE, nullptr))
        return PJSIP_SIMPLE_EBADCONTENT;
    // The caller has already checked that the part has a body.
    const pjsip_media_type &type = part->body->content_type;
    // An instance in another format is no error: it adds nothing, and the resource keeps the id
    // and state from the list.
    if (pj_stricmp2(&type.subtype, "pidf+xml") != 0)
        return PJ_SUCCESS;
    const char *text = nullptr;
    size_t length = 0;
    PidfDocument document;
    if (!partText(part, &text, &length) || !readPidfDocument(pool, text, length, document))
        return PJSIP_SIMPLE_EBADCONTENT;
    // These fields are replaced by each PIDF part, so with several instances the last one read
    // wins, whereas the other tuples add up across instances under one cap.
    resource.callState = document.callState;
    resource.hasRpid = document.hasRpid;
    resource.rpid = document.rpid;
    resource.hasCipid = document.hasCipid;
    resource.cipid = document.cipid;
    for (const PidfTuple &tuple : document.tuples) {
        // If several tuples qualify as the main one, the last replaces those before it.
        if (tuple.tupleClass == kPidfClassNone || tuple.tupleClass == kPidfClassPresence) {
            resource.main.basicOpen = tuple.basicOpen;
            resource.main.id = tuple.id;
            resource.main.tupleClass = tuple.tupleClass;
            continue;
        }
        // The loop goes on instead of stopping, because the main tuple may still follow the
        // dropped ones.
        if (resource.others.size() >= kMaxOtherTuples)
            continue;
        OtherTuple other;
        other.tupleClass = tuple.tupleClass;
        // A class without a name is recorded by its class alone; contact and note stay empty.
        if (pidfTupleClassName(tuple.tupleClass)) {
            other.contact = tuple.contact;
            other.note = tuple.note;
        }
        resource.others.push_back(other);
    }
    return PJ_SUCCESS;
}

} // namespace

pj_status_t readRlmi(pj_pool_t *pool, const char *text, size_t length, ResourceList &list)
{
    list = ResourceList();
    const pj_xml_node *root = parseBoundedXml(pool, text, length);
    // Presence is tested apart from the value, so an attribute that is there but empty passes this
    // check. An empty version still fails in parseVersion.
    if (!root || !hasAttribute(root, "uri") || !hasAttribute(root, "version") || !hasAttribute(root, "fullState"))
        return PJSIP_SIMPLE_EBADCONTENT;
    list.uri = xmlAttribute(root, "uri");
    if (!parseVersion(xmlAttribute(root, "version"), list.version))
        return PJSIP_SIMPLE_EBADCONTENT;
    list.fullState = xmlAttribute(root, "fullState") != "false";
    list.cid = xmlAttribute(root, "cid");
    list.names = namesOf(root);
    const auto *end = reinterpret_cast<const pj_xml_node *>(&root->node_head);
    for (const pj_xml_node *node = root->node_head.next; node != end; node = node->next) {
        if (pj_stricmp2(&node->name, "resource") != 0)
            continue;
        if (!hasAttribute(node, "uri"))
            return PJSIP_SIMPLE_EBADCONTENT;
        if (list.resources.size() >= kMaxRlmiResources)
            continue; // still checked, no longer kept
        RlmiResource resource;
        resource.uri = xmlAttribute(node, "uri");
        resource.names = namesOf(node);
        const auto *last = reinterpret_cast<const pj_xml_node *>(&node->node_head);
        for (const pj_xml_node *child = node->node_head.next; child != last; child = child->next) {
            if (pj_stricmp2(&child->name, "instance") != 0)
                continue;
            // Tested ahead of the cap, so a seventeenth instance without "id" or "state" still
            // fails the whole document although it would not be kept.
            if (!hasAttribute(child, "id") || !hasAttribute(child, "state"))
                return PJSIP_SIMPLE_EBADCONTENT;
            if (resource.instances.size() >= kMaxRlmiInstances)
                continue;
            resource.instances.push_back({xmlAttribute(child, "id"), xmlAttribute(child, "state"),
                xmlAttribute(child, "reason"), xmlAttribute(child, "cid")});
        }
        list.resources.push_back(std::move(resource));
    }
    return PJ_SUCCESS;
}

pj_status_t readRelatedBody(pj_pool_t *pool, const RelatedParameters &parameters, const char *body, size_t length,
    std::vector<ReceivedResource> &resources)
{
    resources.clear();
    // The length is bounded before anything is allocated, so an oversized body costs no pool
    // memory.
    if (pj_ansi_stricmp(parameters.type.c_str(), "application/rlmi+xml") != 0 || !pool || !body || length == 0
        || length > kMaxEventBodyBytes)
        return PJSIP_SIMPLE_EBADCONTENT;
    // The stack's multipart parser takes the boundary quoted or not; it works on a copy
    // it may keep pointers into.
    char *copy = static_cast<char *>(pj_pool_alloc(pool, length + 1));
    std::memcpy(copy, body, length);
    // The terminator lies one byte past the length handed to the parser, hence the extra byte
    // allocated.
    copy[length] = '\0';
    // The parser learns the boundary from a media type, so one is rebuilt here from the
    // parameters. Only the boundary matters to it; type and start are handled by this function.
    pjsip_media_type type;
    pj_str_t multipart = pj_str(const_cast<char *>("multipart"));
    pj_str_t related = pj_str(const_cast<char *>("related"));
    pjsip_media_type_init(&type, &multipart, &related);
    pjsip_param *boundary = PJ_POOL_ZALLOC_T(pool, pjsip_param);
    boundary->name = pj_str(const_cast<char *>("boundary"));
    pj_strdup2(pool, &boundary->value, parameters.boundary.c_str());
    pj_list_push_back(&type.param, boundary);
    pjsip_msg_body *parts = pjsip_multipart_parse(pool, copy, length, &type, 0);
    if (!parts || !pjsip_multipart_get_first_part(parts))
        return PJSIP_SIMPLE_EBADCONTENT;

    const pjsip_multipart_part *root = rootPart(parts, parameters.start);
    const char *text = nullptr;
    size_t textLength = 0;
    ResourceList list;
    if (!root || !partText(root, &text, &textLength) || readRlmi(pool, text, textLength, list) != PJ_SUCCESS)
        return PJSIP_SIMPLE_EBADCONTENT;
    for (const RlmiResource &entry : list.resources) {
        ReceivedResource resource;
        resource.contact = entry.uri;
        for (const RlmiInstance &instance : entry.instances) {
            // Set before the cid test, so an instance without a part still reports its id and
            // state. With several instances the last one's values remain.
            resource.instanceId = instance.id;
            resource.instanceState = instance.state;
            if (instance.cid.empty())
                continue;
            const pjsip_multipart_part *part = partWithId(parts, instance.cid);
            // A cid is a promise that the part exists: a dangling one refuses the whole body, not
            // just this resource.
            if (!part || !part->body)
                return PJSIP_SIMPLE_EBADCONTENT;
            pj_status_t status = readInstancePart(pool, part, resource);
            if (status != PJ_SUCCESS)
                return status;
        }
        // A resource without instances is reported too, with its URI alone.
        resources.push_back(std::move(resource));
    }
    return PJ_SUCCESS;
}

} // namespace sipext
