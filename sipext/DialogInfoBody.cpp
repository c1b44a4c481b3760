// Reading the dialog-info document of the "dialog" event package (RFC 4235).

#include "DialogInfoBody.h"

#include "EventBodyLimits.h"

#include <pjlib-util/xml.h>
#include <pjlib.h>

#include <cstring>

namespace sipext {

// Turns a dialog-info body into one state number. Size and nesting are checked first, because
// pj_xml_parse recurses per element level. It then parses a pool copy and follows the first dialog
// element to its state element. *state is written only when the result is State, so callers must
// look at the result first.
DialogInfoReading readDialogInfo(pj_pool_t *pool, const char *text, size_t length, int *state)
{
    static const char *const kStates[] = {"trying", "proceeding", "early", "confirmed", "terminated"};
    if (!text || length == 0 || length > kMaxEventBodyBytes || !xmlDepthWithin(text, length, kMaxXmlDepth))
        return DialogInfoReading::Bad;
    // The parser works in place and needs the text to end.
    char *copy = static_cast<char *>(pj_pool_alloc(pool, length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    pj_xml_node *root = pj_xml_parse(pool, copy, length);
    if (!root || pj_stricmp2(&root->name, "dialog-info") != 0)
        return DialogInfoReading::Bad;
    pj_str_t dialogName = pj_str(const_cast<char *>("dialog"));
    pj_xml_node *dialog = pj_xml_find_node(root, &dialogName);
    if (!dialog)
        return DialogInfoReading::Idle;
    pj_str_t stateName = pj_str(const_cast<char *>("state"));
    pj_xml_node *stateNode = pj_xml_find_node(dialog, &stateName);
    if (!stateNode)
        return DialogInfoReading::NoState;
    // The position in kStates plus one is the DialogInfoState value: "confirmed" at index 3 gives
    // 4. The comparison ignores case.
    for (int i = 0; i < 5; ++i) {
        if (pj_stricmp2(&stateNode->content, kStates[i]) == 0) {
            *state = i + 1;
            return DialogInfoReading::State;
        }
    }
    return DialogInfoReading::Bad;
}

} // namespace sipext
