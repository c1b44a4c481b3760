// Rich presence (RPID), contact information (CIPID) and the call-state extension of
// PIDF documents.

#include "RichPresence.h"

#include "XmlElements.h"

#include <cstring>

namespace sipext {

namespace {

// Writes rich presence and contact details into a PIDF tree and reads them, with the call state,
// back out of one. Both sides centre on the document's person element: addRpid appends one, while
// addCipid reuses an existing person and creates one only if there is none, so calling addRpid
// first lets both share it. The readers look elements up by the end of their names, whatever the
// namespace prefix, and reset their output before filling it. New nodes and copied text live in
// the caller's pool, which must outlast the tree.
pj_str_t literal(const char *text)
{
    return pj_str(const_cast<char *>(text));
}

pj_xml_node *newNode(pj_pool_t *pool, const char *name, const std::string &content = std::string())
{
    pj_str_t nodeName = literal(name);
    pj_xml_node *node = pj_xml_node_new(pool, &nodeName);
    // The text is copied into the pool because the tree outlives the caller's string.
    if (!content.empty())
        pj_strdup2(pool, &node->content, content.c_str());
    return node;
}

void addAttribute(pj_pool_t *pool, pj_xml_node *node, const char *name, const std::string &value)
{
    pj_str_t attrName = literal(name);
    pj_str_t attrValue;
    pj_strdup2(pool, &attrValue, value.c_str());
    pj_xml_add_attr(node, pj_xml_attr_new(pool, &attrName, &attrValue));
}

// Only the name is compared: a prefix the document already declares keeps its value, and no
// duplicate attribute is added, which would make the XML ill-formed.
void addNamespaceOnce(pj_pool_t *pool, pj_xml_node *root, const char *name, const char *value)
{
    pj_str_t attrName = literal(name);
    if (!pj_xml_find_attr(root, &attrName, nullptr))
        addAttribute(pool, root, name, value);
}

// "_" followed by a unique string.
std::string uniqueId(pj_pool_t *pool)
{
    // An XML id may not begin with a digit, which a bare unique string could; the underscore rules
    // that out.
    pj_str_t unique;
    pj_create_unique_string(pool, &unique);
    return "_" + xmlText(unique);
}

// The first tuple's note, or null.
pj_xml_node *firstTupleNote(const pj_xml_node *document)
{
    pj_xml_node *tuple = childEndingWith(document, "tuple");
    return tuple ? childEndingWith(tuple, "note") : nullptr;
}

std::string contentOf(const pj_xml_node *parent, const char *suffix)
{
    pj_xml_node *node = childEndingWith(parent, suffix);
    return node ? xmlText(node->content) : std::string();
}

// Some documents wrap the person's details in a "subscriber-one" child. The readers look there
// when it exists and directly in the person otherwise.
const pj_xml_node *sourceOf(const pj_xml_node *person)
{
    const pj_xml_node *subscriber = childEndingWith(person, "subscriber-one");
    return subscriber ? subscriber : person;
}

} // namespace

bool CipidElement::empty() const
{
    return card.empty() && displayName.empty() && homepage.empty() && icon.empty() && map.empty() && sound.empty();
}

pj_status_t addRpid(pj_pool_t *pool, pj_xml_node *document, unsigned options, const RpidElement &rpid)
{
    if (!pool || !document || options != 0)
        return PJ_EINVAL;
    // An element with nothing to say leaves the document untouched and still succeeds. An icon
    // etag alone does not count as content.
    if (rpid.id.empty() && rpid.activity == kRpidActivityUnknown && rpid.note.empty() && rpid.statusIcon.empty())
        return PJ_SUCCESS;
    // The note goes into the first tuple as well as the person, so a reader that ignores person
    // elements still finds it. readRpid itself falls back to the tuple's note.
    if (!rpid.note.empty()) {
        if (pj_xml_node *tuple = childEndingWith(document, "tuple"))
            pj_xml_add_node(tuple, newNode(pool, "note", rpid.note));
    }
    pj_str_t dm = literal("xmlns:dm");
    if (!pj_xml_find_attr(document, &dm, nullptr)) {
        addAttribute(pool, document, "xmlns:dm", "urn:ietf:params:xml:ns:pidf:data-model");
        addNamespaceOnce(pool, document, "xmlns:rpid", "urn:ietf:params:xml:ns:pidf:rpid");
    }
    pj_xml_node *person = newNode(pool, "dm:person");
    addAttribute(pool, person, "id", rpid.id.empty() ? uniqueId(pool) : rpid.id);
    pj_xml_add_node(document, person);
    pj_xml_node *activities = newNode(pool, "rpid:activities");
    pj_xml_add_node(person, activities);
    // Any value other than away or busy is written as unknown, so activities always gets exactly
    // one child.
    const char *activity = rpid.activity == kRpidActivityAway ? "rpid:away"
        : rpid.activity == kRpidActivityBusy                  ? "rpid:busy"
                                                              : "rpid:unknown";
    pj_xml_add_node(activities, newNode(pool, activity));
    if (!rpid.statusIcon.empty()) {
        addNamespaceOnce(pool, document, "xmlns:pde", "urn:oma:xml:pde:pidf:ext");
        pj_xml_node *icon = newNode(pool, "rpid:status-icon", rpid.statusIcon);
        addAttribute(pool, icon, "etag", rpid.statusIconEtag);
        pj_xml_add_node(person, icon);
    }
    // Added after the other children; addCipid keeps the note last by inserting ahead of it.
    if (!rpid.note.empty())
        pj_xml_add_node(person, newNode(pool, "dm:note", rpid.note));
    return PJ_SUCCESS;
}

pj_status_t addCipid(pj_pool_t *pool, pj_xml_node *document, unsigned options, const CipidElement &cipid)
{
    if (!pool || !document || options != 0)
        return PJ_EINVAL;
    // Returning here avoids declaring namespaces or adding an empty person when there is nothing
    // to write.
    if (cipid.empty())
        return PJ_SUCCESS;
    addNamespaceOnce(pool, document, "xmlns:dm", "urn:ietf:params:xml:ns:pidf:data-model");
    addNamespaceOnce(pool, document, "xmlns:c", "urn:ietf:params:xml:ns:pidf:cipid");
    pj_xml_node *person = childEndingWith(document, "person");
    if (!person) {
        person = newNode(pool, "dm:person");
        addAttribute(pool, person, "id", uniqueId(pool));
        pj_xml_add_node(document, person);
    }
    const std::pair<const char *, const std::string *> fields[]
        = {{"c:card", &cipid.card}, {"c:display-name", &cipid.displayName}, {"c:homepage", &cipid.homepage},
            {"c:icon", &cipid.icon}, {"c:map", &cipid.map}, {"c:sound", &cipid.sound}};
    for (const auto &field : fields) {
        if (field.second->empty())
            continue;
        pj_xml_node *node = newNode(pool, field.first, *field.second);
        // Inserting each field just ahead of the note keeps both the table's order and the note's
        // last place: card, then display-name, then note.
        if (pj_xml_node *note = childEndingWith(person, "note"))
            pj_list_insert_before(note, node);
        else
            pj_xml_add_node(person, node);
    }
    return PJ_SUCCESS;
}

pj_status_t readRpid(const pj_xml_node *document, RpidElement &rpid)
{
    rpid = RpidElement();
    const pj_xml_node *person = childEndingWith(document, "person");
    // Without a person the first tuple's note is all that can be read, and the other fields keep
    // their defaults. Only when that is missing too does the read fail.
    if (!person) {
        const pj_xml_node *note = firstTupleNote(document);
        if (!note)
            return PJSIP_SIMPLE_EBADRPID;
        rpid.note = xmlText(note->content);
        return PJ_SUCCESS;
    }
    rpid.type = 1;
    rpid.id = xmlAttribute(person, "id");
    const pj_xml_node *source = sourceOf(person);
    if (childEndingWith(source, "overriding-willingness"))
        rpid.basic = contentOf(person, "basic");
    const pj_xml_node *personNote = childEndingWith(person, "note");
    const pj_xml_node *tupleNote = firstTupleNote(document);
    // The nearest note wins: one inside activities, read below, replaces the person's, which in
    // turn goes before the first tuple's.
    const pj_xml_node *note = personNote ? personNote : tupleNote;
    if (const pj_xml_node *activities = childEndingWith(source, "activities")) {
        const auto *end = reinterpret_cast<const pj_xml_node *>(&activities->node_head);
        for (const pj_xml_node *child = activities->node_head.next; child != end; child = child->next) {
            // The first child that is not a note decides, and the search stops there. A note
            // followed by "rpid:busy" gives busy; "rpid:away" followed by "rpid:busy" gives away;
            // an unrecognised name in front gives unknown, whatever follows.
            if (nameEndsWith(child->name, "note"))
                continue;
            rpid.activity = nameEndsWith(child->name, "busy") ? kRpidActivityBusy
                : nameEndsWith(child->name, "away")           ? kRpidActivityAway
                                                              : kRpidActivityUnknown;
            break;
        }
        if (const pj_xml_node *activitiesNote = childEndingWith(activities, "note"))
            note = activitiesNote;
    }
    if (note)
        rpid.note = xmlText(note->content);
    if (const pj_xml_node *icon = childEndingWith(source, "status-icon")) {
        rpid.statusIcon = xmlText(icon->content);
        rpid.statusIconEtag = xmlAttribute(icon, "etag");
    }
    return PJ_SUCCESS;
}

pj_status_t readCipid(const pj_xml_node *document, CipidElement &cipid)
{
    cipid = CipidElement();
    const pj_xml_node *person = childEndingWith(document, "person");
    // Only a missing person is an error; a person without any of these fields succeeds with empty
    // strings.
    if (!person)
        return kEbadCipid;
    const pj_xml_node *source = sourceOf(person);
    cipid.card = contentOf(source, "card");
    cipid.displayName = contentOf(source, "display-name");
    cipid.homepage = contentOf(source, "homepage");
    cipid.icon = contentOf(source, "icon");
    cipid.map = contentOf(source, "map");
    cipid.sound = contentOf(source, "sound");
    return PJ_SUCCESS;
}

pj_status_t readCallState(const pj_xml_node *document, PresenceCallState &state)
{
    state = PresenceCallState();
    const pj_xml_node *person = childEndingWith(document, "person");
    // The call state is read only from inside subscriber-one, with no fallback to the person as in
    // sourceOf. Without that element state keeps its defaults and an error is returned.
    const pj_xml_node *subscriber = person ? childEndingWith(person, "subscriber-one") : nullptr;
    if (!subscriber)
        return PJSIP_SIMPLE_EBADPIDF;
    state.dataType = contentOf(subscriber, "data-type");
    // Each level is optional: without "impu" just the data type is filled, and without "call" the
    // call id and call state stay at their defaults.
    if (const pj_xml_node *impu = childEndingWith(subscriber, "impu")) {
        state.impu = xmlAttribute(impu, "uri");
        state.status = contentOf(impu, "status");
        state.alertable = contentOf(impu, "alertable");
        if (const pj_xml_node *call = childEndingWith(impu, "call")) {
            state.callId = xmlAttribute(call, "call-id");
            state.callState = contentOf(call, "state");
        }
    }
    // Means that subscriber-one was found, not that a call or any other field was present.
    state.valid = true;
    return PJ_SUCCESS;
}

} // namespace sipext
