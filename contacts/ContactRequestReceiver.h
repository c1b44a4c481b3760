#pragma once

#include "ContactAsyncRequest.h"

#include <functional>

class QObject;

// Hears a contact request on the thread it lives on. A back-end emits the
// request's signals on the thread that finished the work (a pool thread for
// searches); a queued connection would hand them to this thread inside Qt,
// under a lock race checkers cannot see, and the checker would report the
// handler's read of the signal's arguments. The handlers are handed over
// through CLQueuedCall instead: they run on the request's thread, after the
// emission, in the order the signals came, and are dropped when the request or
// the receiver is deleted first.
//
// Threads: connect on the thread the request and the receiver live on; the
// handlers run there. Emissions may come from any thread.
class ContactRequestReceiver
{
public:
    static void Connect(ContactAsyncRequest *request, QObject *receiver, std::function<void()> onResults,
        std::function<void(ContactAsyncRequest::State)> onStateChanged);
};
