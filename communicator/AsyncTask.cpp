#include "AsyncTask.h"

#include "AsyncTaskEvent.h"
#include "EventDispatcher.h"

AsyncTask::AsyncTask() = default;

AsyncTask::~AsyncTask() = default;

void AsyncTask::run(CLTimer *timer)
{
    const bool result = Execute();
    if (m_poster) {
        AsyncTaskEvent event(m_runnerId, m_ownerId, m_taskNumber, result);
        m_poster->Post(event);
    }
}
