#pragma once

// Include in exactly one source of a test program that places calls on the SIP
// stack, in place of PjprojectTsanSuppressions.h.
//
// The stack's own suppressions (see PjprojectTsanSuppressions.h), and two more:
// get_call_context copies a call's texts and prints its remote URI from the
// stack's call record under the stack's global lock, while the stack's own
// threads rewrite that record under the call's dialog lock. The race is inside
// the stack (built without the checker) and cannot be closed from outside it.
extern "C" const char *__tsan_default_suppressions()
{
    return "deadlock:pj_mutex_lock\n"
           "deadlock:pj_rwmutex_lock_read\n"
           "deadlock:pj_rwmutex_lock_write\n"
           "race:init_mutex\n"
           "race:pj_strncpy\n"
           "race:pjsip_url_print\n";
}
