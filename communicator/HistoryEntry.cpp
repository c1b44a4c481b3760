/*
 * Copies history entries with everything they own and turns termination reasons into stored text
 * and back. Both conversions use one table, so a reason added there is written and read alike.
 */
#include "HistoryEntry.h"

#include <new>

namespace {

struct ReasonName
{
    int code;
    const char16_t *text;
};

// In alphabetical order: the order in which a stored text is matched.
const ReasonName kReasons[] = {
    {HistoryEntry::TERM_ABANDONED, u"ABANDONED"},
    {HistoryEntry::TERM_ANSWERED_ELSEWHERE, u"ANSWERED_ELSEWHERE"},
    {HistoryEntry::TERM_BUSY, u"BUSY"},
    {HistoryEntry::TERM_ERROR, u"ERROR"},
    {HistoryEntry::TERM_IGNORED, u"IGNORED"},
    {HistoryEntry::TERM_PARKED, u"PARKED"},
    {HistoryEntry::TERM_TRANSFERRED, u"TRANSFERRED"},
};

} // namespace

HistoryEntry::HistoryEntry(const CLString &fromNumber, const CLString &fromName, int type, bool incoming)
    : m_incoming(incoming)
    , m_fromName(fromName)
    , m_fromNumber(fromNumber)
    , m_type(type)
{
    m_entryTime.setCurrentTime();
}

// Only the two members without a default value need setting here; CopyFrom then assigns all of
// them.
HistoryEntry::HistoryEntry(const HistoryEntry &other)
    : m_incoming(other.m_incoming)
    , m_type(other.m_type)
{
    CopyFrom(other);
}

HistoryEntry &HistoryEntry::operator=(const HistoryEntry &other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

HistoryEntry::~HistoryEntry()
{
    delete m_message;
}

void HistoryEntry::CopyFrom(const HistoryEntry &other)
{
    m_id = other.m_id;
    m_read = other.m_read;
    m_incoming = other.m_incoming;
    m_visible = other.m_visible;
    m_fromName = other.m_fromName;
    m_fromNumber = other.m_fromNumber;
    m_type = other.m_type;
    m_destinations = other.m_destinations;
    m_entryTime = other.m_entryTime;
    m_duration = other.m_duration;
    m_terminationReason = other.m_terminationReason;
    // Each entry deletes its own message part, so the other's is cloned, never shared. If the
    // clone cannot be allocated, this entry has no part.
    SetMessage(other.m_message ? new (std::nothrow) HistoryMessage(*other.m_message) : nullptr);
    m_transferTarget = other.m_transferTarget;
}

const HistoryMessage &HistoryEntry::GetMessage() const
{
    static const HistoryMessage empty;
    return m_message ? *m_message : empty;
}

void HistoryEntry::SetMessage(HistoryMessage *message)
{
    // Setting the part already held must not delete it.
    if (message == m_message)
        return;
    delete m_message;
    m_message = message;
}

void HistoryEntry::AddDestination(HistoryDestination *destination)
{
    if (destination && !m_destinations.add(destination))
        delete destination;
}

CLString TermReasonToText(const HistoryEntry &entry)
{
    for (const ReasonName &reason : kReasons) {
        if (reason.code != entry.GetTerminationReason())
            continue;
        CLString text(reason.text);
        // Target "205" gives "TRANSFERRED205", without a separator.
        if (reason.code == HistoryEntry::TERM_TRANSFERRED)
            text.append(entry.GetTransferTarget());
        return text;
    }
    // Reached for TERM_NONE and for a code outside the table; both read back as none.
    return CLString();
}

int TermReasonFromText(const CLString &text, CLString &transferTarget)
{
    if (text.isEmpty())
        return HistoryEntry::TERM_NONE;
    for (const ReasonName &reason : kReasons) {
        // No name in the table begins with another, so at most one matches. A name that did would
        // have to stand before the shorter one.
        if (!text.startsWith(reason.text))
            continue;
        if (reason.code == HistoryEntry::TERM_TRANSFERRED) {
            const int prefix = CLFixedString(reason.text).length();
            // For "TRANSFERRED205" the prefix is 11 of 14 characters, which leaves the 3 of "205".
            transferTarget = text.getSubstring(prefix, text.length() - prefix);
        }
        return reason.code;
    }
    return HistoryEntry::TERM_NONE;
}
