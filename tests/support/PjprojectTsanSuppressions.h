#pragma once

#include "TsanSuppressions.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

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
// A program that needs suppressions of its own as well defines
// LUMADESK_MORE_TSAN_SUPPRESSIONS to them before including this header.
#ifndef LUMADESK_MORE_TSAN_SUPPRESSIONS
#define LUMADESK_MORE_TSAN_SUPPRESSIONS ""
#endif
extern "C" const char *LumadeskTsanSuppressions()
{
    return "deadlock:pj_mutex_lock\n"
           "deadlock:pj_rwmutex_lock_read\n"
           "deadlock:pj_rwmutex_lock_write\n"
           "race:init_mutex\n" LUMADESK_MORE_TSAN_SUPPRESSIONS;
}

#if defined(__SANITIZE_THREAD__)
namespace {

// ThreadSanitizer reads the symbol tables and debug information of every loaded
// library the first time it builds a report, and it builds one for each cycle above
// before it finds the cycle silenced. The first such report comes in the middle of
// the first SIP exchange, on the stack's worker, which stands still meanwhile (and so
// does every thread that sleeps: they wait for the reporter's lock). On a busy machine
// that took longer than a test waits for a registration. Reading them once here,
// before any test starts, leaves each report only its own stacks to look up.
const bool kSymbolizerReady = [] {
    char text[256];
    __sanitizer_symbolize_pc(__builtin_return_address(0), "%p %F %L", text, sizeof text);
    return true;
}();

} // namespace
#endif
