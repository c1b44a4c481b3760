#pragma once

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLString.h"

// One party a history entry went to (the recipients of a message), with its
// delivery status. A plain value; not locked.
class HistoryDestination
{
public:
    // Id 0, status 0 as of now, billed.
    HistoryDestination(const CLString &name, const CLString &number);

    // Row id in HISTORY_DEST; 0 until stored.
    const CLInteger &GetId() const { return m_id; }
    const CLString &GetName() const { return m_name; }
    const CLString &GetNumber() const { return m_number; }
    // Delivery status 0 to 3.
    int GetStatus() const { return m_status; }
    const CLDateTime &GetStatusTime() const { return m_statusTime; }
    bool IsBilled() const { return m_billed; }

    void SetId(const CLInteger &id) { m_id = id; }
    void SetBilled(bool billed) { m_billed = billed; }
    void SetStatusTime(const CLDateTime &time) { m_statusTime = time; }
    // Also stamps the status time with now.
    void SetStatus(int status);

private:
    CLInteger m_id;
    CLString m_name;
    CLString m_number;
    int m_status = 0;
    CLDateTime m_statusTime;
    bool m_billed = true;
};
