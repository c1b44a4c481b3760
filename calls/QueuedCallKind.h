#pragma once

// The kind of an offered-call record from the call server's status of a
// queued call (0 to 3), for a call that changed in its queue.
inline int QueuedCallKind(int status)
{
    switch (status) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 5;
    default:
        return 1;
    }
}

// The same for a call that enters the offered calls: one that comes in with
// status 3 waits in its queue like any other.
inline int AddedQueuedCallKind(int status)
{
    return status == 3 ? 1 : QueuedCallKind(status);
}
