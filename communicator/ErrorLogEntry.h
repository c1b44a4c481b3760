#pragma once

#include "CLDateTime.h"
#include "CLObject.h"
#include "CLString.h"

#include <cstdint>

// One failed operation of the user-visible error log. A plain value (equality
// and hash are identity, as for CLObject); events and lists hold their own
// copies. Not locked.
class ErrorLogEntry : public CLObject
{
public:
    // Empty details, the epoch, action 0, no error code, unread.
    ErrorLogEntry() = default;
    ErrorLogEntry(const ErrorLogEntry &other) = default;
    ErrorLogEntry &operator=(const ErrorLogEntry &other) = default;

    // The caller's text about the failure; not stored in the table.
    const CLString &GetDetails() const { return m_details; }
    // Whole seconds.
    const CLDateTime &GetTime() const { return m_time; }
    // The performed-action code the caller chose.
    int GetAction() const { return m_action; }
    // 0 means none.
    int64_t GetErrorCode() const { return m_errorCode; }
    bool IsRead() const { return m_read; }

    void SetDetails(const CLString &details) { m_details = details; }
    void SetTime(const CLDateTime &time) { m_time = time; }
    void SetAction(int action) { m_action = action; }
    void SetErrorCode(int64_t errorCode) { m_errorCode = errorCode; }
    void SetRead(bool read) { m_read = read; }

private:
    CLString m_details;
    CLDateTime m_time;
    int m_action = 0;
    int64_t m_errorCode = 0;
    bool m_read = false;
};
