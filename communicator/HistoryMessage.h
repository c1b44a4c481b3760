#pragma once

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLString.h"

#include <cstdint>

// The message part of a short-message history entry: its text, references and
// delivery state. A plain value; not locked (the history manager's mutex
// guards the entries it keeps).
class HistoryMessage
{
public:
    // Id 0, empty text, no delivery report, references 0, delivered at the epoch.
    HistoryMessage() = default;

    // Row id in HISTORY_SMS; 0 until stored.
    const CLInteger &GetId() const { return m_id; }
    const CLString &GetText() const { return m_text; }
    int GetDeliveryReport() const { return m_deliveryReport; }
    // The message's reference in the program.
    int GetReference() const { return m_reference; }
    // The one-byte reference of the network message.
    uint8_t GetSmsReference() const { return m_smsReference; }
    // When the delivery report arrived; the epoch until then.
    const CLDateTime &GetDeliveryTime() const { return m_deliveryTime; }

    void SetId(const CLInteger &id) { m_id = id; }
    void SetText(const CLString &text) { m_text = text; }
    void SetDeliveryReport(int deliveryReport) { m_deliveryReport = deliveryReport; }
    void SetReference(int reference) { m_reference = reference; }
    void SetSmsReference(uint8_t smsReference) { m_smsReference = smsReference; }
    void SetDeliveryTime(const CLDateTime &time) { m_deliveryTime = time; }

private:
    CLInteger m_id;
    CLString m_text;
    int m_deliveryReport = 0;
    int m_reference = 0;
    uint8_t m_smsReference = 0;
    CLDateTime m_deliveryTime;
};
