#pragma once

class CLMutex;

// Scoped guard: locks the given mutex (when not null) for as long as it lives.
class CLMutexLocker
{
public:
    explicit CLMutexLocker(CLMutex *mutex);
    ~CLMutexLocker();
    CLMutexLocker(const CLMutexLocker &) = delete;
    CLMutexLocker &operator=(const CLMutexLocker &) = delete;

    // Releases the lock before the end of the scope; the destructor then does nothing.
    void unlock();

private:
    CLMutex *m_mutex;
};
