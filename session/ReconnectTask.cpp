#include "ReconnectTask.h"

#include "LogTag.h"
#include "SessionManager.h"

namespace {

const LogTag kTag(u"ReconnectTask");

} // namespace

ReconnectTask::ReconnectTask(SessionManager *session)
    : m_session(session)
{ }

bool ReconnectTask::Execute()
{
    do {
        const CLStatusCode status = m_session->RunReconnectAttempt();
        kTag.debug(u"ReconnectTask",
            CLString::format(u"Reconnect attempt returned: %s", CLString(status.message()).toUnicode()));
        if (!status.isSuccess())
            m_session->ReconnectAttemptFailed(status);
        // The task may be deleted once it reports its end: nothing of it is touched after.
    } while (m_session->ReconnectAttemptEnded(this));
    return true;
}
