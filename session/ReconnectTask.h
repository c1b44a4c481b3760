#pragma once

#include "AsyncTask.h"

class EventDispatcher;
class SessionManager;

// One reconnect attempt of the session service, run on the Communicator's
// timer thread; repeats while further attempts were asked for during it.
// The session service owns the task.
class ReconnectTask : public AsyncTask
{
public:
    ReconnectTask(SessionManager *session, EventDispatcher *dispatcher);

    // Starts the session again; a start that fails before sending rotates the
    // name servers and posts SessionStateEvent(1, 1, status). True.
    bool Execute() override;

private:
    SessionManager *m_session;
    EventDispatcher *m_dispatcher;
};
