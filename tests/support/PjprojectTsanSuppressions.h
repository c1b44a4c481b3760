#pragma once

// Include in exactly one source of a test program that runs the SIP stack.
//
// The SIP stack (pjproject, built without ThreadSanitizer) takes its endpoint,
// transaction, dialog and user-agent locks in orders that ThreadSanitizer reports as
// potential deadlocks; they are the stack's own design and cannot be fixed here.
// Only cycles whose locks are taken through pjlib's lock wrappers are silenced: the
// program's own locks are never taken through them.
// The stack hands its objects (a conference bridge with its mutex, a sound port) to
// the sound devices' threads by plain stores that ThreadSanitizer cannot see, so a
// device thread's first lock of a mutex the stack made on another thread is reported
// as a race with the mutex's creation; only races with that creation are silenced.
extern "C" const char *__tsan_default_suppressions()
{
    return "deadlock:pj_mutex_lock\n"
           "deadlock:pj_rwmutex_lock_read\n"
           "deadlock:pj_rwmutex_lock_write\n"
           "race:init_mutex\n";
}
