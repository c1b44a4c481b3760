#pragma once

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLString.h"

#include <vector>

// One short message on its way through the gateway: its addresses and text,
// its id in the program, the part being sent and, for a split message, the
// text of every part (its octets as upper-case hexadecimal digits).
// A plain value; the messaging service keeps it while a part is in flight.
class SmsMessage
{
public:
    enum SendStatus {
        StatusPending = 0,
        StatusSent = 1,
        StatusFailed = 2,
    };

    SmsMessage(
        const CLString &source, const CLString &destination, const CLString &text, const CLDateTime &created, int id)
        : m_source(source)
        , m_destination(destination)
        , m_text(text)
        , m_created(created)
        , m_id(id)
    { }

    const CLString &GetSource() const { return m_source; }
    const CLString &GetDestination() const { return m_destination; }
    const CLString &GetText() const { return m_text; }
    const CLDateTime &GetCreationTime() const { return m_created; }
    const CLInteger &GetId() const { return m_id; }
    // From 0.
    const CLInteger &GetPartIndex() const { return m_partIndex; }
    void SetPartIndex(int index) { m_partIndex = CLInteger(index); }
    int GetSendStatus() const { return m_sendStatus; }
    void SetSendStatus(int status) { m_sendStatus = status; }

    // Empty for a message sent whole.
    const std::vector<CLString> &GetPartTexts() const { return m_partTexts; }
    void AddPartText(const CLString &text) { m_partTexts.push_back(text); }
    // 1 for a message sent whole.
    int GetPartCount() const { return m_partTexts.empty() ? 1 : static_cast<int>(m_partTexts.size()); }

private:
    CLString m_source;
    CLString m_destination;
    CLString m_text;
    CLDateTime m_created;
    CLInteger m_id;
    CLInteger m_partIndex {0};
    int m_sendStatus = StatusPending;
    std::vector<CLString> m_partTexts;
};
