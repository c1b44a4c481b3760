#pragma once

// The one rule from the call server's status of a queued call (0 to 3) to the
// kind of its offered-call record, for new and for changed calls alike.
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
