// Reading and writing PIDF and watcher-information documents.

#include "PresenceDocuments.h"

#include "XmlElements.h"

#include "EventBodyLimits.h"

#include <pjlib-util.h>
#include <pjlib.h>
#include <pjsip-simple/pidf.h>
#include <pjsip-simple/xpidf.h>

#include <cstring>

namespace sipext {

namespace {

// Converts PIDF, XPIDF and watcher-information documents to plain records, and writes the first
// two. The readers clear their result, parse the body within size and depth limits and then copy
// what they find out of the tree, so a refused body leaves an empty record. The PIDF readers all
// end in the overload that takes a parsed root. The writers build a document in the pool and print
// it into a buffer of fixed size. This table serves both directions: a class number is the
// position of its name plus one.
const char *const kClassNames[] = {"presence", "personal", "team", "business", "public"};

// Positions count from 1 and 0 means no match, so the order of the names passed in is the
// numbering seen by callers. The comparison is exact: with the status names below, "active" gives
// 2 and "Active" gives 0.
int indexOf(const std::string &value, std::initializer_list<const char *> names)
{
    int index = 1;
    for (const char *name : names) {
        if (value == name)
            return index;
        ++index;
    }
    return 0;
}

std::string printed(int length, const std::string &buffer)
{
    // A negative length reports a failed print and gives an empty string, which makeBody in the
    // body writer treats as an error.
    return buffer.substr(0, length > 0 ? static_cast<size_t>(length) : 0);
}

constexpr size_t kPrintBytes = 16384;

} // namespace

const char *pidfTupleClassName(int tupleClass)
{
    return tupleClass >= 1 && tupleClass <= 5 ? kClassNames[tupleClass - 1] : nullptr;
}

// "Team" gives 3. An empty name gives kPidfClassUnknown, not kPidfClassNone, which is left for
// tuples without a class element.
int pidfTupleClassValue(const std::string &name)
{
    for (int i = 0; i < 5; ++i) {
        pj_str_t value = {const_cast<char *>(name.data()), static_cast<pj_ssize_t>(name.size())};
        if (pj_stricmp2(&value, kClassNames[i]) == 0)
            return i + 1;
    }
    return kPidfClassUnknown;
}

bool readPidf(pj_pool_t *pool, const char *body, size_t length, std::vector<PidfTuple> &tuples)
{
    PidfDocument document;
    bool ok = readPidfDocument(pool, body, length, document);
    // Moved on failure too: the document was cleared first, so the caller's old tuples do not
    // survive a refused body.
    tuples = std::move(document.tuples);
    return ok;
}

bool readPidfDocument(pj_pool_t *pool, const char *body, size_t length, PidfDocument &document)
{
    document = PidfDocument();
    pj_xml_node *root = parseBoundedXml(pool, body, length);
    if (!root || !nameEndsWith(root->name, "presence"))
        return false;
    readPidfDocument(root, document);
    return true;
}

void readPidfDocument(const pj_xml_node *root, PidfDocument &document)
{
    // Cleared here as well, since this overload is also called directly with a parsed root.
    document = PidfDocument();
    pj_str_t tupleName = pj_str(const_cast<char *>("tuple"));
    // Tuples beyond kMaxPidfTuples are ignored; the document still counts as read.
    for (pj_xml_node *tuple = pj_xml_find_node(root, &tupleName); tuple && document.tuples.size() < kMaxPidfTuples;
         tuple = pj_xml_find_next_node(root, tuple, &tupleName)) {
        PidfTuple entry;
        entry.id = xmlAttribute(tuple, "id");
        if (pj_xml_node *contact = childEndingWith(tuple, "contact"))
            entry.contact = xmlText(contact->content);
        if (pj_xml_node *status = childEndingWith(tuple, "status")) {
            // Without a status or basic element the tuple stays closed, the default of basicOpen.
            if (pj_xml_node *basic = childEndingWith(status, "basic"))
                entry.basicOpen = pj_stricmp2(&basic->content, "open") == 0;
        }
        if (pj_xml_node *tupleClass = childEndingWith(tuple, "class"))
            entry.tupleClass = pidfTupleClassValue(xmlText(tupleClass->content));
        if (pj_xml_node *note = childEndingWith(tuple, "note"))
            entry.note = xmlText(note->content);
        document.tuples.push_back(entry);
    }
    document.hasRpid = readRpid(root, document.rpid) == PJ_SUCCESS;
    document.hasCipid = readCipid(root, document.cipid) == PJ_SUCCESS;
    readCallState(root, document.callState);
}

std::string writePidf(pj_pool_t *pool, const std::string &entity, const std::vector<PidfTuple> &tuples,
    const RpidElement &rpid, const CipidElement &cipid)
{
    pj_str_t entityText;
    pj_strdup2(pool, &entityText, entity.c_str());
    pjpidf_pres *document = pjpidf_create(pool, &entityText);
    for (const PidfTuple &entry : tuples) {
        pj_str_t id;
        if (entry.id.empty()) {
            pj_create_unique_string(pool, &id);
            // The id of a tuple is an XML ID, which may not start with a digit as a generated
            // string can; the underscore makes it valid.
            id.ptr[0] = '_';
        } else {
            pj_strdup2(pool, &id, entry.id.c_str());
        }
        pjpidf_tuple *tuple = pjpidf_pres_add_tuple(pool, document, &id);
        // An empty contact, like an empty note below, is left out instead of being written as an
        // empty element.
        if (!entry.contact.empty()) {
            pj_str_t contact;
            pj_strdup2(pool, &contact, entry.contact.c_str());
            pjpidf_tuple_set_contact(pool, tuple, &contact);
        }
        pjpidf_status_set_basic_open(pjpidf_tuple_get_status(tuple), entry.basicOpen);
        if (!entry.note.empty()) {
            pj_str_t note;
            pj_strdup2(pool, &note, entry.note.c_str());
            pjpidf_tuple_add_note(pool, tuple, &note);
        }
        // Only classes 1 to 5 have a name, so a class read as kPidfClassUnknown is not written
        // back.
        if (const char *name = pidfTupleClassName(entry.tupleClass)) {
            pj_str_t rpidName = pj_str(const_cast<char *>("xmlns:rpid"));
            // The namespace is declared on the root by the first tuple with a class. Later tuples
            // find it there; a second declaration would make the XML ill-formed.
            if (!pj_xml_find_attr(document, &rpidName, nullptr)) {
                pj_str_t rpidValue = pj_str(const_cast<char *>("urn:ietf:params:xml:ns:pidf:rpid"));
                pj_xml_add_attr(document, pj_xml_attr_new(pool, &rpidName, &rpidValue));
            }
            pj_str_t className = pj_str(const_cast<char *>("rpid:class"));
            pj_xml_node *node = pj_xml_node_new(pool, &className);
            pj_strdup2(pool, &node->content, name);
            pj_xml_add_node(tuple, node);
        }
    }
    // A closed first entry sends no person at all.
    if (!tuples.empty() && tuples.front().basicOpen) {
        addRpid(pool, document, 0, rpid);
        addCipid(pool, document, 0, cipid);
    }
    // A document that does not fit into kPrintBytes is not cut: the print fails and the result is
    // empty.
    std::string buffer(kPrintBytes, '\0');
    return printed(pjpidf_print(document, &buffer[0], buffer.size()), buffer);
}

bool readXpidf(pj_pool_t *pool, const char *body, size_t length, PidfTuple &entry)
{
    entry = PidfTuple();
    // Nesting is checked before parsing because the stack's XML parser recurses into each level.
    if (!pool || !body || length == 0 || length > kMaxEventBodyBytes || !xmlDepthWithin(body, length, kMaxXmlDepth))
        return false;
    // The stack's scanner expects a NUL behind the text, while the body comes only with a length.
    // The copy lives in the pool, so it outlasts the parsed document's use of it.
    char *copy = static_cast<char *>(pj_pool_alloc(pool, length + 1));
    std::memcpy(copy, body, length);
    copy[length] = '\0';
    pjxpidf_pres *document = pjxpidf_parse(pool, copy, length);
    if (!document)
        return false;
    entry.contact = xmlText(*pjxpidf_get_uri(document));
    entry.basicOpen = pjxpidf_get_status(document) == PJ_TRUE;
    return true;
}

std::string writeXpidf(pj_pool_t *pool, const std::string &entity, const std::vector<PidfTuple> &tuples)
{
    PJ_LOG(4, ("presence_body", "Warning: XPIDF format is not fully supported by PJSIP"));
    pj_str_t entityText;
    pj_strdup2(pool, &entityText, entity.c_str());
    pjxpidf_pres *document = pjxpidf_create(pool, &entityText);
    // The test for an empty list must come first, as front() needs an element.
    pjxpidf_set_status(document, !tuples.empty() && tuples.front().basicOpen);
    std::string buffer(kPrintBytes, '\0');
    return printed(pjxpidf_print(document, &buffer[0], buffer.size()), buffer);
}

bool readWatcherInfo(pj_pool_t *pool, const char *body, size_t length, WatcherInfo &info)
{
    info = WatcherInfo();
    pj_xml_node *root = parseBoundedXml(pool, body, length);
    if (!root || !nameEndsWith(root->name, "watcherinfo"))
        return false;
    pj_xml_node *list = childEndingWith(root, "watcher-list");
    // A document without a list is valid and simply has no watchers, whereas a list without a
    // "resource" attribute is refused below.
    if (!list)
        return true;
    pj_str_t resourceName = pj_str(const_cast<char *>("resource"));
    if (!pj_xml_find_attr(list, &resourceName, nullptr))
        return false;
    info.resource = xmlAttribute(list, "resource");
    // The child list is circular and its head is not a node, so the walk ends on coming back to
    // the head; there is no null at the end.
    for (pj_xml_node *node = list->node_head.next; node != reinterpret_cast<pj_xml_node *>(&list->node_head);
         node = node->next) {
        if (!nameEndsWith(node->name, "watcher"))
            continue;
        // Watchers past the limit are dropped, and the document still counts as read.
        if (info.watchers.size() >= kMaxWatchers)
            break;
        Watcher watcher;
        watcher.uri = xmlText(node->content);
        watcher.displayName = xmlAttribute(node, "display-name");
        watcher.status = indexOf(xmlAttribute(node, "status"), {"pending", "active", "waiting", "terminated"});
        // The order gives the event number: "subscribe" is 1, "timeout" 6 and "noresource" 8.
        watcher.event = indexOf(xmlAttribute(node, "event"),
            {"subscribe", "approved", "deactivated", "probation", "rejected", "timeout", "giveup", "noresource"});
        info.watchers.push_back(watcher);
    }
    return true;
}

} // namespace sipext
