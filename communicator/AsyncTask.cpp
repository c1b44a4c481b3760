#include "AsyncTask.h"

#include "AsyncTaskEvent.h"
#include "EventDispatcher.h"

AsyncTask::AsyncTask() = default;

AsyncTask::~AsyncTask() = default;

void AsyncTask::run(CLTimer *timer)
{
    // Read before the work: a task may delete itself in Execute.
    EventDispatcher *poster = m_poster;
    const int runnerId = m_runnerId;
    const int ownerId = m_ownerId;
    const int taskNumber = m_taskNumber;

    const bool result = Execute();
    if (poster) {
        AsyncTaskEvent event(runnerId, ownerId, taskNumber, result);
        poster->Post(event);
    }
}
