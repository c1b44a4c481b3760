#pragma once

#include "AsyncTask.h"

class SessionManager;

// One reconnect attempt of the session service, run on the Communicator's
// timer thread; repeats while further attempts were asked for during it.
// The session service owns the task.
class ReconnectTask : public AsyncTask
{
public:
    explicit ReconnectTask(SessionManager *session);

    // Starts the session again; a start that fails before sending is handed
    // to the session service's ReconnectAttemptFailed. True.
    bool Execute() override;

private:
    SessionManager *m_session;
};
