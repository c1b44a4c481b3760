#pragma once

// Include in exactly one source of a test program that runs the SIP stack.
//
// The SIP stack (pjproject, built without ThreadSanitizer) takes its endpoint,
// transaction, dialog and user-agent locks in orders that ThreadSanitizer reports as
// potential deadlocks; they are the stack's own design and cannot be fixed here.
// Only cycles whose locks are taken through pjlib's lock wrappers are silenced: the
// program's own locks are never taken through them.
extern "C" const char *__tsan_default_suppressions()
{
    return "deadlock:pj_mutex_lock\n"
           "deadlock:pj_rwmutex_lock_read\n"
           "deadlock:pj_rwmutex_lock_write\n";
}
