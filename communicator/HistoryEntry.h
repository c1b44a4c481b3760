#pragma once

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"
#include "HistoryDestination.h"
#include "HistoryMessage.h"

// One finished call or short message of the call history.
//
// Type: the low byte is the kind (1 a call, 2 a short message); the call
// services add a category above it (257, 513, 1025). Termination reasons:
// 1 ANSWERED_ELSEWHERE, 2 BUSY, 3 IGNORED, 4 ABANDONED, 5 ERROR, 6 PARKED,
// 7 TRANSFERRED (with a transfer target); 0 for none.
//
// A plain value that owns its destinations and message part; copies copy
// them. Not locked: the history manager's mutex guards the entries it keeps.
class HistoryEntry
{
public:
    enum Kind {
        KIND_CALL = 1,
        KIND_MESSAGE = 2,
    };
    enum TerminationReason {
        TERM_NONE = 0,
        TERM_ANSWERED_ELSEWHERE = 1,
        TERM_BUSY = 2,
        TERM_IGNORED = 3,
        TERM_ABANDONED = 4,
        TERM_ERROR = 5,
        TERM_PARKED = 6,
        TERM_TRANSFERRED = 7,
    };

    // Id 0, unread, visible, made now, no destinations, duration 0, no
    // reason, no message part, no transfer target.
    HistoryEntry(const CLString &fromNumber, const CLString &fromName, int type, bool incoming);
    HistoryEntry(const HistoryEntry &other);
    HistoryEntry &operator=(const HistoryEntry &other);
    ~HistoryEntry();

    // Row id in History; 0 until stored.
    const CLInteger &GetId() const { return m_id; }
    bool IsRead() const { return m_read; }
    bool IsIncoming() const { return m_incoming; }
    // False for entries added while their kind of history is switched off.
    bool IsVisible() const { return m_visible; }
    const CLString &GetFromName() const { return m_fromName; }
    const CLString &GetFromNumber() const { return m_fromNumber; }
    int GetType() const { return m_type; }
    bool IsCall() const { return (m_type & 0xFF) == KIND_CALL; }
    const CLList<HistoryDestination> &GetDestinations() const { return m_destinations; }
    CLList<HistoryDestination> &GetDestinations() { return m_destinations; }
    const CLDateTime &GetEntryTime() const { return m_entryTime; }
    // Seconds.
    int GetDuration() const { return m_duration; }
    int GetTerminationReason() const { return m_terminationReason; }
    const CLString &GetTransferTarget() const { return m_transferTarget; }
    // The message part, or a shared empty one when there is none.
    const HistoryMessage &GetMessage() const;
    // The message part to change; null when there is none.
    HistoryMessage *GetMessagePart() { return m_message; }

    void SetId(const CLInteger &id) { m_id = id; }
    void SetRead(bool read) { m_read = read; }
    void SetIncoming(bool incoming) { m_incoming = incoming; }
    void SetVisible(bool visible) { m_visible = visible; }
    void SetType(int type) { m_type = type; }
    void SetEntryTime(const CLDateTime &time) { m_entryTime = time; }
    void SetDuration(int seconds) { m_duration = seconds; }
    void SetTerminationReason(int reason) { m_terminationReason = reason; }
    void SetTransferTarget(const CLString &target) { m_transferTarget = target; }
    // Takes ownership and deletes the previous part.
    void SetMessage(HistoryMessage *message);
    // Appends and takes ownership; deleted at once when it cannot be stored.
    void AddDestination(HistoryDestination *destination);

private:
    void CopyFrom(const HistoryEntry &other);

    CLInteger m_id;
    bool m_read = false;
    bool m_incoming;
    bool m_visible = true;
    CLString m_fromName;
    CLString m_fromNumber;
    int m_type;
    CLList<HistoryDestination> m_destinations;
    CLDateTime m_entryTime;
    int m_duration = 0;
    int m_terminationReason = TERM_NONE;
    HistoryMessage *m_message = nullptr;
    CLString m_transferTarget;
};

// The text stored for the entry's termination reason: its name, for
// TRANSFERRED directly followed by the transfer target; empty for none.
CLString TermReasonToText(const HistoryEntry &entry);
// The reason whose name the text starts with (case-sensitive), 0 for none; for
// TRANSFERRED transferTarget receives the rest of the text.
int TermReasonFromText(const CLString &text, CLString &transferTarget);
