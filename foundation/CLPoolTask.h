#pragma once

#include <functional>

class QObject;
class QThreadPool;

// Runs work on Qt's global thread pool, or on a pool of the caller's: the one
// way this program hands work to a pool.
//
// Qt orders the starting thread's writes before the pool thread's reads with
// the pool's own locks, which race checkers cannot see when Qt is not built for
// them. Work started here is ordered for them too: the start publishes
// everything the starting thread wrote before it (the work's captures
// included), and the pool thread takes that over before it runs the work. The
// work's captures are freed on the pool thread as soon as it returns, and a
// `done` call comes back through CLQueuedCall, so it sees everything the work
// and that freeing did. What the starting thread writes after the start is not
// ordered with the work, and a checker reports a race with it.
//
// Threads: Start may be called from any thread; with a context, from the
// context's thread. The work runs on a pool thread, then done on the context's
// thread; done is dropped unrun (and freed there) when the context is deleted
// before it can run.
class CLPoolTask
{
public:
    // False, with nothing started, when there is no work.
    static bool Start(std::function<void()> work);
    // The same on the given pool, for work that must not wait behind the
    // global pool's (a sign-out that waits for work queued there). False, with
    // nothing started, when there is no pool.
    static bool Start(QThreadPool *pool, std::function<void()> work);
    // False, with nothing started, when there is no work, context or done, or
    // when called on another thread than the context's.
    static bool Start(std::function<void()> work, QObject *context, std::function<void()> done);
};
