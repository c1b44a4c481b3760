#pragma once

#include "ActiveCallInfo.h"

// The SIP back-end's bookkeeping record of a call in progress: its line and
// its info. The destructor tells the destructor callback (the back-end writes
// the call history there) before the fields go.
class ActiveCall
{
public:
    class DestructorCallback
    {
    public:
        virtual ~DestructorCallback() = default;
        virtual void OnActiveCallDestroyed(ActiveCall *call) = 0;
    };

    // No destructor callback.
    ActiveCall(int line, const CLString &id, const CLInteger &queueId, const CLDateTime &startTime,
        const CLString &number, const CLString &displayName, const CLDateTime &stateTime, int origin, int callState,
        int mediaState);
    virtual ~ActiveCall();
    ActiveCall(const ActiveCall &) = delete;
    ActiveCall &operator=(const ActiveCall &) = delete;

    // A call taken from an offered one: its id, queue, number and name; its
    // time as start time, now as state time; origin 3 for a parked (kind 2 or
    // 3) offered call, else 1; media active.
    static ActiveCall *FromOffered(int line, const GenericCallInfo &offered, int callState);
    // A new outgoing call: no queue, now, origin 2, state 1, no media.
    static ActiveCall *ForOutgoing(int line, const CLString &id, const CLString &number, const CLString &displayName);

    int GetLine() const { return m_line; }
    const ActiveCallInfo &GetInfo() const { return m_info; }
    void SetDestructorCallback(DestructorCallback *callback) { m_callback = callback; }

    // Reaching state 4 from below restarts the state time and clears the
    // transfer target; any other change keeps both.
    void SetState(int callState, int mediaState);
    void SetCallState(int callState) { m_info.SetCallState(callState); }
    void SetTransferTarget(const CLString &target) { m_info.SetTransferTarget(target); }

private:
    int m_line;
    DestructorCallback *m_callback = nullptr;
    ActiveCallInfo m_info;
};
