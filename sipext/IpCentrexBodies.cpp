// Reading the NOTIFY bodies of the IP Centrex monitoring packages.

#include "IpCentrexBodies.h"

#include "EventBodyLimits.h"
#include "XmlElements.h"

#include <pjlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace sipext {

// Turns three kinds of NOTIFY body into fixed-size records. The presence and dialog readers parse
// the body into a bounded XML tree and pick children by the ending of their names, while the
// message summary reader walks the raw text line by line with helpers that advance a pointer
// towards a fixed end. The helpers share no state, so everything read ends up in the caller's
// record. The order of the names here is the first index of MessageSummary::counts, so it must
// stay in step with that table.
const char *const kMessageClassNames[kMessageClasses]
    = {"voice-message", "fax-message", "pager-message", "multimedia-message", "text-message", "none"};

namespace {

// The array reference fixes the size at compile time, and one byte is kept for the terminator: a
// text of 300 bytes keeps its first 255. The cut counts bytes, so a multi-byte character can be
// split at the end.
void copyText(char (&out)[kIpCentrexTextBytes], const char *text, size_t length)
{
    size_t n = text ? std::min(length, sizeof out - 1) : 0; // an empty element has no text at all
    if (n > 0)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

bool equalsIgnoringCase(const std::string &a, const char *b)
{
    // The sizes are compared first because the counted comparison alone would accept a mere prefix
    // of b.
    return a.size() == std::strlen(b) && pj_ansi_strnicmp(a.data(), b, a.size()) == 0;
}

// A missing indicator, a missing "value" attribute and any value other than "on" all count as off.
bool indicatorOn(pj_xml_node *indicators, const char *name)
{
    pj_xml_node *node = childEndingWith(indicators, name);
    if (!node)
        return false;
    pj_str_t valueName = pj_str(const_cast<char *>("value"));
    pj_xml_attr *value = pj_xml_find_attr(node, &valueName, nullptr);
    return value && pj_stricmp2(&value->value, "on") == 0;
}

std::string trimmed(const char *begin, const char *end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    // The '\r' is stripped only at the end: lines are split at '\n', so a CRLF ending leaves it
    // there.
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    return std::string(begin, end);
}

// An unsigned number at *p (blanks skipped before it); saturates instead of wrapping.
bool readCount(const char *&p, const char *end, unsigned *out)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p == end || *p < '0' || *p > '9')
        return false;
    unsigned long long value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // The value never exceeds 0xffffffff before the multiplication, so the 64-bit sum cannot
        // wrap. 4294967296 becomes 4294967295, and the remaining digits are still consumed so that
        // p ends behind the number.
        value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(*p - '0'), 0xffffffffULL);
        ++p;
    }
    *out = static_cast<unsigned>(value);
    return true;
}

// "new/old", and "(urgent new/urgent old)" after it when present.
bool readPair(const char *&p, const char *end, unsigned *first, unsigned *second)
{
    // On failure p may already have moved and *first may already be set, so callers pass locals
    // and use them only after a true result.
    if (!readCount(p, end, first))
        return false;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p == end || *p != '/')
        return false;
    ++p;
    return readCount(p, end, second);
}

// A value of "2/8 (0/2)" gives 2 new, 8 old, 0 urgent new and 2 urgent old. A value that does not
// start with a full pair leaves the counts as they were.
void readClassCounts(const std::string &value, unsigned (&counts)[kMessageCounts])
{
    const char *p = value.data();
    const char *end = p + value.size();
    unsigned fresh = 0, old = 0;
    if (!readPair(p, end, &fresh, &old))
        return;
    counts[kMessagesNew] = fresh;
    counts[kMessagesOld] = old;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '(') {
        ++p;
        unsigned urgentNew = 0, urgentOld = 0;
        // A malformed urgent part is dropped on its own; the new and old counts stored above stay.
        // The closing parenthesis is not checked.
        if (readPair(p, end, &urgentNew, &urgentOld)) {
            counts[kMessagesUrgentNew] = urgentNew;
            counts[kMessagesUrgentOld] = urgentOld;
        }
    }
}

} // namespace

bool readIpCentrexPresence(pj_pool_t *pool, const char *text, size_t length, IpCentrexPresence *presence)
{
    pj_xml_node *root = parseBoundedXml(pool, text, length);
    pj_xml_node *tuple = childEndingWith(root, "tuple");
    pj_xml_node *person = childEndingWith(root, "person");
    if (!tuple || !person)
        return false;
    // Filled from its defaults, so an element absent from this body resets its field instead of
    // keeping the value of an earlier one.
    IpCentrexPresence read;
    if (pj_xml_node *note = childEndingWith(tuple, "note"))
        copyText(read.note, note->content.ptr, static_cast<size_t>(std::max<pj_ssize_t>(note->content.slen, 0)));
    if (pj_xml_node *activities = childEndingWith(person, "activities")) {
        // The first match wins: a person who is both busy and away is reported as busy.
        read.activity = childEndingWith(activities, "busy") ? kIpCentrexBusy
            : childEndingWith(activities, "away")           ? kIpCentrexAway
            : childEndingWith(activities, "available")      ? kIpCentrexAvailable
                                                            : kIpCentrexOtherActivity;
    }
    if (pj_xml_node *indicators = childEndingWith(person, "indicators")) {
        read.dnd = indicatorOn(indicators, "dnd");
        read.followMe = indicatorOn(indicators, "follow-me");
        read.callWaiting = indicatorOn(indicators, "call-waiting");
        read.secretaryScreening = indicatorOn(indicators, "secretary-screening");
        read.absentReason = indicatorOn(indicators, "absent_reason");
    }
    *presence = read;
    return true;
}

bool readIpCentrexDialogState(pj_pool_t *pool, const char *text, size_t length, int *state)
{
    static const char *const kStates[] = {"trying", "proceeding", "early", "confirmed", "terminated"};
    pj_xml_node *root = parseBoundedXml(pool, text, length);
    if (!root)
        return false;
    pj_xml_node *dialog = childEndingWith(root, "dialog");
    if (!dialog) {
        // Nothing happens on the watched line: it is idle, not still in its last state.
        if (!nameEndsWith(root->name, "dialog-info"))
            return false;
        *state = kIpCentrexDialogTerminated;
        return true;
    }
    pj_xml_node *stateNode = childEndingWith(dialog, "state");
    if (!stateNode)
        return false;
    *state = kIpCentrexDialogOther;
    // The position in kStates maps onto the enum, so both must keep the same order: "early" is at
    // 2 and gives 2 + 2 = 4, kIpCentrexDialogEarly. A name not in the list leaves
    // kIpCentrexDialogOther.
    for (int i = 0; i < 5; ++i) {
        if (pj_strcmp2(&stateNode->content, kStates[i]) == 0)
            *state = kIpCentrexDialogTrying + i;
    }
    return true;
}

bool readMessageSummary(const char *text, size_t length, MessageSummary *summary)
{
    *summary = MessageSummary();
    if (!text || length > kMaxEventBodyBytes)
        return false;
    const char *end = text + length;
    for (const char *line = text; line < end;) {
        const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!lineEnd)
            lineEnd = end;
        // The search stops at the end of this line and takes the first colon, so "Message-Account:
        // sip:bob@host" keeps the colon of the URI in its value.
        const char *colon = static_cast<const char *>(std::memchr(line, ':', static_cast<size_t>(lineEnd - line)));
        if (colon) {
            std::string name = trimmed(line, colon);
            std::string value = trimmed(colon + 1, lineEnd);
            if (equalsIgnoringCase(name, "Messages-Waiting")) {
                summary->waiting = equalsIgnoringCase(value, "yes");
            } else if (equalsIgnoringCase(name, "Message-Account")) {
                copyText(summary->account, value.data(), value.size());
            } else {
                for (int i = 0; i < kMessageClasses; ++i) {
                    // A class named on two lines takes the later counts, but urgent counts from
                    // the earlier line remain if the later one has none.
                    if (equalsIgnoringCase(name, kMessageClassNames[i]))
                        readClassCounts(value, summary->counts[i]);
                }
            }
        }
        line = lineEnd + 1;
    }
    return true;
}

} // namespace sipext
