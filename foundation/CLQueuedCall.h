#pragma once

#include <functional>

class QObject;

// Runs a call on the thread a QObject lives on, through that thread's event queue:
// the one way this program hands work from one thread to another's event loop.
//
// Qt orders the posting thread's writes before the receiving thread's reads with
// its queue's lock, which race checkers cannot see when Qt is not built for them.
// A call posted here is ordered for them too: the post publishes everything the
// posting thread wrote before it (the call's captures included), and the
// receiving thread takes that over before it runs or frees the call. What the
// posting thread writes after the post is not ordered, and a checker reports it.
//
// Threads: Post may be called from any thread. The call runs on the context's
// thread, after the calls posted to that thread before it at the same priority;
// it is dropped unrun (and freed) when the context is deleted first.
class CLQueuedCall
{
public:
    // False, with nothing posted, when there is no context or no call.
    static bool Post(QObject *context, std::function<void()> call);
};
