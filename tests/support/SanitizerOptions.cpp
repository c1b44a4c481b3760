#include "TsanSuppressions.h"

#include <cstddef>
#include <cstdlib>

#include <unistd.h>

// Foundation allocations report exhaustion by returning null; under AddressSanitizer
// an impossible request must come back as null too instead of aborting the test.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// Qt is not built for ThreadSanitizer: its own reads, writes and locks are invisible
// to it. It sees Qt's calls into the C library (allocations, frees, copies, POSIX
// locks), each with the Qt function that made it as its top frame, and the Qt
// functions that call code of this program directly; no other Qt frame. Where Qt
// hands its own memory from one thread to another under its own locks, the checker
// sees two such calls unordered and reports a race. Each line below names the Qt
// function that makes one side of such a hand-over; a report with it on either stack
// is left out. Every other race stays reported: in the program's code (whose own
// hand-overs go through CLQueuedCall and CLPoolTask), and where Qt copies the
// program's memory (QByteArray(pointer, size), QIODevice::write) while another thread
// writes it. tests/foundation/SanitizerOptionsTest shows both, and what the lines below hide.
//
// Hidden with Qt's hand-overs: any race whose one side is a call QtGui itself makes
// into the C library (an image it copies from a buffer of the program's while another
// thread writes it); a race with the allocation of a Qt container's data
// (a string Qt filled on one thread and another thread reads with no hand-over at
// all), or with Qt growing or closing up a QList's array (a QList of the program's
// that two threads use at once); and a race inside code of the program's that a
// named frame calls: an event's destructor after its delivery (CLQueuedCall's own
// takes its hand-over first), the copy and destruction of a registered type of the
// program's as a queued signal's argument.
//
// Not silenced, the Qt functions having no name the checker can read: the call event
// of a queued signal with at most two arguments, which a slot of the program's reads
// on a thread that took the event without a wake-up; and the receiving thread's event
// queue, grown or moved up by a post from another thread (ahead of a lower-priority
// event such as a widget's update request) and by the receiving thread's own posts.
// Such hand-overs of the program's go through CLQueuedCall instead, which posts
// unchecked.
constexpr char kEveryProgram[] =
    // A posted event freed after its delivery; the receiving thread's event list,
    // grown by the posting thread.
    "race:QCoreApplicationPrivate::sendPostedEvents\n"
    "race:QArrayData::allocate\n"
    // A queued signal's call event with its argument lists, and its arguments' copies
    // (a host lookup's result is one).
    "race:QMetaCallEvent::QMetaCallEvent\n"
    "race:QMetaType::create\n"
    "race:QMetaType::destroy\n"
    // The thread pool: the queue of waiting work (made by the starting thread, freed
    // by the pool thread that empties it), a pool thread's wait for work (made, woken
    // and destroyed on different threads), the pool's lists of its threads, which
    // every pool thread changes, and their end with the pool.
    "race:QThreadPoolPrivate::enqueueTask\n"
    "race:QWaitCondition::QWaitCondition\n"
    "race:QWaitCondition::~QWaitCondition\n"
    "race:QListData::append\n"
    "race:QListData::detach_grow\n"
    "race:QListData::realloc_grow\n"
    "race:QListData::remove\n"
    "race:QThreadPoolPrivate::reset\n"
    // Work Qt itself hands to the pool: the runnable it wraps a function in; the
    // function, as QtGui's image conversions make and free it, has no readable name,
    // and QtGui's own calls into the C library are left out instead.
    "race:QRunnable::create\n"
    "called_from_lib:libQt5Gui.so.5\n"
    // A URL's shared part, freed by its last owner: Qt counts the owners in its own
    // code, out of the checker's sight.
    "race:QUrl::~QUrl\n";

} // namespace

extern "C" const char *LumadeskTsanSuppressions() __attribute__((weak));

// Called while the checker starts, before any constructor of the program has run:
// the lists are joined by hand, into static storage.
extern "C" const char *__tsan_default_suppressions()
{
    static char joined[8192];
    std::size_t length = 0;
    const auto append = [&length](const char *text) {
        for (; text && *text; ++text) {
            // A list cut short would leave the rest of it unsaid, and races reported or
            // hidden with nothing to tell why.
            if (length + 1 >= sizeof joined) {
                static const char kTooLong[] = "ThreadSanitizer's suppressions do not fit in the buffer that joins "
                                               "them (tests/support/SanitizerOptions.cpp): make it larger\n";
                (void)!write(STDERR_FILENO, kTooLong, sizeof kTooLong - 1);
                abort();
            }
            joined[length++] = *text;
        }
    };
    append(kEveryProgram);
    if (LumadeskTsanSuppressions)
        append(LumadeskTsanSuppressions());
    joined[length] = '\0';
    return joined;
}
