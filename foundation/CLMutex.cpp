#include "CLMutex.h"

#if defined(__SANITIZE_THREAD__)
#define CL_MUTEX_ANNOUNCED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CL_MUTEX_ANNOUNCED 1
#endif
#endif

#ifdef CL_MUTEX_ANNOUNCED
#include <sanitizer/tsan_interface.h>

namespace {

void *checkerKey(const bool *announced)
{
    return const_cast<bool *>(announced);
}

} // namespace
#endif

// Between a pre and a post annotation ThreadSanitizer ignores the guard and the
// condition: to the checker the semaphore is then one mutex, acquired and
// released by the annotations themselves. It knows that mutex by the address of
// m_announced, a field only ever read: the object's own address is the guard's.
CLMutex::CLMutex(Use use)
    : m_announced(use == Exclusion)
{
    if (pthread_mutex_init(&m_guard, nullptr) != 0)
        return;
    if (pthread_cond_init(&m_released, nullptr) != 0) {
        pthread_mutex_destroy(&m_guard);
        return;
    }
    m_valid = true;
#ifdef CL_MUTEX_ANNOUNCED
    if (m_announced)
        __tsan_mutex_create(checkerKey(&m_announced), 0);
#endif
}

CLMutex::~CLMutex()
{
    if (!m_valid)
        return;
#ifdef CL_MUTEX_ANNOUNCED
    if (m_announced)
        __tsan_mutex_destroy(checkerKey(&m_announced), 0);
#endif
    pthread_cond_destroy(&m_released);
    pthread_mutex_destroy(&m_guard);
}

bool CLMutex::lock()
{
    if (!m_valid)
        return false;
#ifdef CL_MUTEX_ANNOUNCED
    if (m_announced)
        __tsan_mutex_pre_lock(checkerKey(&m_announced), 0);
#endif
    pthread_mutex_lock(&m_guard);
    while (!m_available)
        pthread_cond_wait(&m_released, &m_guard);
    m_available = false;
    pthread_mutex_unlock(&m_guard);
#ifdef CL_MUTEX_ANNOUNCED
    if (m_announced)
        __tsan_mutex_post_lock(checkerKey(&m_announced), 0, 0);
#endif
    return true;
}

bool CLMutex::unlock()
{
    if (!m_valid)
        return false;
    pthread_mutex_lock(&m_guard);
    // A semaphore with maximum count 1: a second release is refused.
    const bool wasHeld = !m_available;
#ifdef CL_MUTEX_ANNOUNCED
    // Only a release that frees the count is one to the checker; the annotation
    // comes before the count is freed, so that the next holder sees all this
    // holder wrote.
    const bool announce = m_announced && wasHeld;
    if (announce)
        __tsan_mutex_pre_unlock(checkerKey(&m_announced), 0);
#endif
    m_available = true;
    if (wasHeld)
        pthread_cond_signal(&m_released);
    pthread_mutex_unlock(&m_guard);
#ifdef CL_MUTEX_ANNOUNCED
    if (announce)
        __tsan_mutex_post_unlock(checkerKey(&m_announced), 0);
#endif
    return wasHeld;
}
