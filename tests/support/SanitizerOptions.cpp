#include "TsanSuppressions.h"

#include <cstddef>

// Foundation allocations report exhaustion by returning null; under AddressSanitizer
// an impossible request must come back as null too instead of aborting the test.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// Qt is not built for ThreadSanitizer: its own reads and writes are invisible to it,
// and so are the locks of its event queues, but its calls into the C library are
// seen. A posted event, the queue that holds it, a queued signal's copied arguments
// and a host lookup's result are allocated by Qt on the posting thread and moved or
// freed by Qt on the receiving one, which the checker then reports as a race. Qt's
// own memory work is hidden from it through and through instead: every call from
// QtCore into the C library (allocations, frees, copies, and its POSIX locks with
// them) is left unchecked. Code of this program that Qt calls (an event's handler, a
// queued call, a slot, the copy or destruction of an argument of ours) stays checked;
// the program's own hand-overs are ordered by CLQueuedCall.
//
// Among the locks then unseen are those of the thread pool's wait for work, under
// which a QtConcurrent task (with the captures of its function) is handed to a pool
// thread and back: a report with the task's run or its end on either stack is left
// out, in every program, as it already was in those that ran such tasks.
//
// QtNetwork's host lookups are handed over the same way. GLib, under Qt's event loop
// and the keyring, is not built for it either, and its own locks are as unseen: its
// allocator hands blocks between threads under them.
constexpr char kEveryProgram[] = "called_from_lib:libQt5Core.so.5\n"
                                 "called_from_lib:libQt5Network.so.5\n"
                                 "called_from_lib:libglib-2.0.so.0\n"
                                 "race:QtConcurrent::RunFunctionTask\n"
                                 "race:~StoredFunctorCall0\n";

} // namespace

extern "C" const char *LumadeskTsanSuppressions() __attribute__((weak));

// Called while the checker starts, before any constructor of the program has run:
// the lists are joined by hand, into static storage.
extern "C" const char *__tsan_default_suppressions()
{
    static char joined[8192];
    std::size_t length = 0;
    const auto append = [&length](const char *text) {
        for (; text && *text && length + 1 < sizeof joined; ++text)
            joined[length++] = *text;
    };
    append(kEveryProgram);
    if (LumadeskTsanSuppressions)
        append(LumadeskTsanSuppressions());
    joined[length] = '\0';
    return joined;
}
