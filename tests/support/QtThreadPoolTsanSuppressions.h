#pragma once

#include "TsanSuppressions.h"

// Qt is not built for ThreadSanitizer: the queue where QThreadPool keeps the runnables
// that wait for a thread, its lists of threads, and the QtConcurrent task handed from the
// thread that starts it to the pool thread that runs it (and frees it, with its
// captures) are guarded by locks the sanitizer cannot see. For the suppressions of a test program that runs work on
// Qt's thread pool and shares no QList between threads itself.
#define LUMADESK_QT_THREAD_POOL_TSAN_SUPPRESSIONS                                                                      \
    "race:QThreadPoolPrivate::enqueueTask\n"                                                                           \
    "race:QListData\n"                                                                                                 \
    "race:QtConcurrent::RunFunctionTask\n"                                                                             \
    "race:~StoredFunctorCall0\n"
