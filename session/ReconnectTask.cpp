#include "ReconnectTask.h"

#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "LogTag.h"
#include "SessionManager.h"
#include "SessionStateEvent.h"

namespace {

const LogTag kTag(u"ReconnectTask");

} // namespace

ReconnectTask::ReconnectTask(SessionManager *session, EventDispatcher *dispatcher)
    : m_session(session)
    , m_dispatcher(dispatcher)
{ }

bool ReconnectTask::Execute()
{
    do {
        const CLStatusCode status = m_session->RunReconnectAttempt();
        kTag.debug(u"ReconnectTask",
            CLString::format(u"Reconnect attempt returned: %s", CLString(status.message()).toUnicode()));
        if (!status.isSuccess()) {
            DNSResolver::rotateNameServer();
            m_dispatcher->Post(SessionStateEvent(1, 1, status));
        }
        // The task may be deleted once it reports its end: nothing of it is touched after.
    } while (m_session->ReconnectAttemptEnded(this));
    return true;
}
