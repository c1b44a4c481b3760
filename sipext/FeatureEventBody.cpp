// Reading and writing the bodies of the "as-feature-event" package.

#include "FeatureEventBody.h"

#include "EventBodyLimits.h"

#include <cstdio>
#include <cstring>

namespace sipext {

namespace {

// Reads do-not-disturb from a feature-event body by plain text search, and builds the XML for the
// requests that set do-not-disturb or forwarding. The search takes explicit ends, so the text
// needs no terminator. A built tree goes to createFeatureEventBody, which clones it into a message
// body that is printed when the message is sent.
const char *findText(const char *from, const char *end, const char *needle)
{
    size_t n = std::strlen(needle);
    for (const char *p = from; p + n <= end; ++p) {
        if (std::memcmp(p, needle, n) == 0)
            return p;
    }
    return nullptr;
}

pj_xml_node *addChild(pj_pool_t *pool, pj_xml_node *parent, const char *name, const char *content)
{
    pj_str_t nodeName = pj_str(const_cast<char *>(name));
    pj_xml_node *node = pj_xml_node_new(pool, &nodeName);
    if (content)
        pj_strdup2(pool, &node->content, content);
    pj_xml_add_node(parent, node);
    return node;
}

// A negative result from pj_xml_print tells the stack that the buffer was too small.
int printXml(pjsip_msg_body *body, char *buffer, pj_size_t size)
{
    return pj_xml_print(static_cast<const pj_xml_node *>(body->data), buffer, size, PJ_TRUE);
}

// The length is ignored because data is a node tree, not a flat buffer.
void *cloneXml(pj_pool_t *pool, const void *data, unsigned)
{
    return pj_xml_clone(pool, static_cast<const pj_xml_node *>(data));
}

} // namespace

bool scanDoNotDisturb(const char *text, size_t length, bool *dndOn)
{
    *dndOn = false;
    if (!text || length > kMaxEventBodyBytes)
        return false;
    const char *end = text + length;
    const char *tag = findText(text, end, "doNotDisturbOn");
    if (!tag)
        return false;
    // On needs "true" after the first tag name and the name once more after that, as in
    // <doNotDisturbOn>true</doNotDisturbOn>. A missing closing name reads as off, though the
    // function still returns true.
    const char *value = findText(tag, end, "true");
    *dndOn = value && findText(value, end, "doNotDisturbOn");
    return true;
}

pj_xml_node *buildSetDoNotDisturb(pj_pool_t *pool, bool on)
{
    pj_str_t rootName = pj_str(const_cast<char *>("SetDoNotDisturb"));
    pj_xml_node *root = pj_xml_node_new(pool, &rootName);
    addChild(pool, root, "doNotDisturbOn", on ? "true" : "false");
    return root;
}

pj_xml_node *buildSetForwarding(pj_pool_t *pool, int type, bool activate, const pj_str_t *target, int ringCount)
{
    static const char *const kTypes[] = {"forwardImmediate", "forwardBusy", "forwardNoAns"};
    // type indexes kTypes, so it must be checked before use; callers have to handle the null
    // result.
    if (type < kForwardImmediate || type > kForwardNoAnswer)
        return nullptr;
    pj_str_t rootName = pj_str(const_cast<char *>("SetForwarding"));
    pj_xml_node *root = pj_xml_node_new(pool, &rootName);
    addChild(pool, root, "forwardingType", kTypes[type]);
    addChild(pool, root, "activateForward", activate ? "true" : "false");
    if (activate) {
        // The forwardDN element is written even without a target, and then stays empty.
        pj_xml_node *target_node = addChild(pool, root, "forwardDN", nullptr);
        if (target)
            pj_strdup(pool, &target_node->content, target);
        // The range keeps the number to two digits, which fit count with the terminator; outside
        // it the element is left out.
        if (type == kForwardNoAnswer && ringCount >= 1 && ringCount <= 99) {
            char count[4];
            std::snprintf(count, sizeof count, "%d", ringCount);
            addChild(pool, root, "ringCount", count);
        }
    }
    return root;
}

pjsip_msg_body *createFeatureEventBody(pj_pool_t *pool, pj_xml_node *root)
{
    auto *body = PJ_POOL_ZALLOC_T(pool, pjsip_msg_body);
    body->content_type.type = pj_str(const_cast<char *>("application"));
    body->content_type.subtype = pj_str(const_cast<char *>("x-as-feature-event+xml"));
    pj_list_init(&body->content_type.param);
    body->data = pj_xml_clone(pool, root);
    // The length stays 0 because the size is known only once print_body has run.
    body->len = 0;
    body->print_body = &printXml;
    body->clone_data = &cloneXml;
    return body;
}

} // namespace sipext
