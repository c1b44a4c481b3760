/*
 * Passes hand-over marks to ThreadSanitizer when the build has it on, found by GCC's macro or by
 * Clang's feature test; in other builds the bodies do nothing.
 */
#include "CLHandOver.h"

#if defined(__SANITIZE_THREAD__)
#define CL_HAND_OVER_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CL_HAND_OVER_CHECKED 1
#endif
#endif

#ifdef CL_HAND_OVER_CHECKED
#include <sanitizer/tsan_interface.h>

// ThreadSanitizer's own, not in its header.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

void CLHandOver::Publish(const void *key)
{
#ifdef CL_HAND_OVER_CHECKED
    __tsan_release(const_cast<void *>(key));
#else
    (void)key;
#endif
}

void CLHandOver::TakeOver(const void *key)
{
#ifdef CL_HAND_OVER_CHECKED
    __tsan_acquire(const_cast<void *>(key));
#else
    (void)key;
#endif
}

CLHandOver::Unchecked::Unchecked()
{
#ifdef CL_HAND_OVER_CHECKED
    // The ignore state belongs to the calling thread, so the object must be destroyed on the
    // thread that made it.
    __tsan_ignore_thread_begin();
#endif
}

CLHandOver::Unchecked::~Unchecked()
{
#ifdef CL_HAND_OVER_CHECKED
    __tsan_ignore_thread_end();
#endif
}
