// Reading and writing PIDF and watcher-information documents.

#include "PresenceDocuments.h"

#include "EventBodyLimits.h"

#include <pjlib-util.h>
#include <pjlib.h>
#include <pjsip-simple/pidf.h>

#include <cstring>

namespace sipext {

namespace {

const char *const kClassNames[] = {"presence", "personal", "team", "business", "public"};

// A parsed copy of the text, or null (bounded size and depth first).
pj_xml_node *parseBounded(pj_pool_t *pool, const char *text, size_t length)
{
    if (!text || length == 0 || length > kMaxEventBodyBytes || !xmlDepthWithin(text, length, kMaxXmlDepth))
        return nullptr;
    char *copy = static_cast<char *>(pj_pool_alloc(pool, length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return pj_xml_parse(pool, copy, length);
}

bool endsWithIgnoringCase(const pj_str_t &name, const char *suffix)
{
    pj_ssize_t n = static_cast<pj_ssize_t>(std::strlen(suffix));
    if (name.slen < n)
        return false;
    pj_str_t tail = {name.ptr + name.slen - n, n};
    return pj_stricmp2(&tail, suffix) == 0;
}

// The first direct child whose name ends with suffix (so "rpid:class" matches "class").
pj_xml_node *childEndingWith(pj_xml_node *parent, const char *suffix)
{
    for (pj_xml_node *node = parent->node_head.next; node != reinterpret_cast<pj_xml_node *>(&parent->node_head);
         node = node->next) {
        if (endsWithIgnoringCase(node->name, suffix))
            return node;
    }
    return nullptr;
}

std::string text(const pj_str_t &value)
{
    return std::string(value.ptr ? value.ptr : "", value.slen > 0 ? static_cast<size_t>(value.slen) : 0);
}

std::string attribute(pj_xml_node *node, const char *name)
{
    pj_str_t attrName = pj_str(const_cast<char *>(name));
    pj_xml_attr *attr = pj_xml_find_attr(node, &attrName, nullptr);
    return attr ? text(attr->value) : std::string();
}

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

} // namespace

const char *pidfTupleClassName(int tupleClass)
{
    return tupleClass >= 1 && tupleClass <= 5 ? kClassNames[tupleClass - 1] : nullptr;
}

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
    tuples.clear();
    pj_xml_node *root = parseBounded(pool, body, length);
    if (!root || !endsWithIgnoringCase(root->name, "presence"))
        return false;
    pj_str_t tupleName = pj_str(const_cast<char *>("tuple"));
    for (pj_xml_node *tuple = pj_xml_find_node(root, &tupleName); tuple && tuples.size() < kMaxPidfTuples;
         tuple = pj_xml_find_next_node(root, tuple, &tupleName)) {
        PidfTuple entry;
        entry.id = attribute(tuple, "id");
        if (pj_xml_node *contact = childEndingWith(tuple, "contact"))
            entry.contact = text(contact->content);
        if (pj_xml_node *status = childEndingWith(tuple, "status")) {
            if (pj_xml_node *basic = childEndingWith(status, "basic"))
                entry.basicOpen = pj_stricmp2(&basic->content, "open") == 0;
        }
        if (pj_xml_node *tupleClass = childEndingWith(tuple, "class"))
            entry.tupleClass = pidfTupleClassValue(text(tupleClass->content));
        tuples.push_back(entry);
    }
    return true;
}

std::string writePidf(pj_pool_t *pool, const std::string &entity, const std::vector<PidfTuple> &tuples)
{
    pj_str_t entityText = pj_str(const_cast<char *>(entity.c_str()));
    pjpidf_pres *document = pjpidf_create(pool, &entityText);
    pj_str_t rpidName = pj_str(const_cast<char *>("xmlns:rpid"));
    pj_str_t rpidValue = pj_str(const_cast<char *>("urn:ietf:params:xml:ns:pidf:rpid"));
    pj_xml_add_attr(document, pj_xml_attr_new(pool, &rpidName, &rpidValue));
    for (const PidfTuple &entry : tuples) {
        pj_str_t id;
        pj_strdup2(pool, &id, entry.id.c_str());
        pjpidf_tuple *tuple = pjpidf_pres_add_tuple(pool, document, &id);
        if (!entry.contact.empty()) {
            pj_str_t contact;
            pj_strdup2(pool, &contact, entry.contact.c_str());
            pjpidf_tuple_set_contact(pool, tuple, &contact);
        }
        pjpidf_status_set_basic_open(pjpidf_tuple_get_status(tuple), entry.basicOpen);
        if (const char *name = pidfTupleClassName(entry.tupleClass)) {
            pj_str_t className = pj_str(const_cast<char *>("rpid:class"));
            pj_xml_node *node = pj_xml_node_new(pool, &className);
            pj_strdup2(pool, &node->content, name);
            pj_xml_add_node(tuple, node);
        }
    }
    std::string printed(8192, '\0');
    int length = pjpidf_print(document, &printed[0], printed.size());
    printed.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return printed;
}

bool readWatcherInfo(pj_pool_t *pool, const char *body, size_t length, WatcherInfo &info)
{
    info = WatcherInfo();
    pj_xml_node *root = parseBounded(pool, body, length);
    if (!root || !endsWithIgnoringCase(root->name, "watcherinfo"))
        return false;
    pj_xml_node *list = childEndingWith(root, "watcher-list");
    if (!list)
        return true;
    pj_str_t resourceName = pj_str(const_cast<char *>("resource"));
    if (!pj_xml_find_attr(list, &resourceName, nullptr))
        return false;
    info.resource = attribute(list, "resource");
    for (pj_xml_node *node = list->node_head.next; node != reinterpret_cast<pj_xml_node *>(&list->node_head);
         node = node->next) {
        if (!endsWithIgnoringCase(node->name, "watcher"))
            continue;
        if (info.watchers.size() >= kMaxWatchers)
            break;
        Watcher watcher;
        watcher.uri = text(node->content);
        watcher.displayName = attribute(node, "display-name");
        watcher.status = indexOf(attribute(node, "status"), {"pending", "active", "waiting", "terminated"});
        watcher.event = indexOf(attribute(node, "event"),
            {"subscribe", "approved", "deactivated", "probation", "rejected", "timeout", "giveup", "noresource"});
        info.watchers.push_back(watcher);
    }
    return true;
}

} // namespace sipext
