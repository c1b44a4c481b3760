#include "LsanSuppressions.h"
#include "TsanSuppressions.h"

#include <cstddef>
#include <cstdlib>

#include <unistd.h>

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

// LeakSanitizer's list. A library's own leak is named by the innermost call of that
// library's whose name the checker reads, never by the library: a leak of the
// program's own that goes through the same library (a font pattern it makes and never
// frees) stays reported. tests/app/LeakSuppressionsTest shows both. The built program,
// started by a test, is given the same list (tests/app/ProgramProcess.h).
constexpr char kEveryProgramLeaks[] =
    // Fontconfig 2.14 holds a block of the configuration it loads (at the first font a
    // program adds or looks up) through a reference the checker does not read: the
    // block goes with the configuration, yet is reported lost or not depending on the
    // lengths of the home's folders (an XDG_DATA_HOME of 98 or 162 characters), so a
    // test would fail or pass with the checkout's path. Fontconfig has no frame
    // pointers: the stack that names the call needs the slow unwinder, which the built
    // program runs with under a test (tests/app/ProgramProcess.h); the test programs
    // that draw text load the configuration unchecked instead
    // (tests/support/fonts/FontconfigLoaded.cpp). Hidden with it: a whole configuration
    // loaded through that call and dropped; the program loads none itself (Qt loads the
    // one it keeps).
    "leak:FcInitLoadConfigAndFonts\n";

// Called while the sanitizer starts, before any constructor of the program has run:
// every program's list and the program's own are joined by hand, into static storage.
template <std::size_t N> const char *Join(char (&joined)[N], const char *list, const char *every, const char *own)
{
    std::size_t length = 0;
    const auto append = [&](const char *text) {
        for (; text && *text; ++text) {
            // A list cut short would leave the rest of it unsaid, and reports made or
            // hidden with nothing to tell why.
            if (length + 1 >= N) {
                static const char kTooLong[] = " do not fit in the buffer that joins them "
                                               "(tests/support/SanitizerOptions.cpp): make it larger\n";
                std::size_t listLength = 0;
                while (list[listLength])
                    ++listLength;
                (void)!write(STDERR_FILENO, list, listLength);
                (void)!write(STDERR_FILENO, kTooLong, sizeof kTooLong - 1);
                abort();
            }
            joined[length++] = *text;
        }
    };
    append(every);
    append(own);
    joined[length] = '\0';
    return joined;
}

} // namespace

extern "C" const char *LumadeskTsanSuppressions() __attribute__((weak));
extern "C" const char *LumadeskLsanSuppressions() __attribute__((weak));
extern "C" const char *LumadeskAsanOptions() __attribute__((weak));

// Foundation allocations report exhaustion by returning null; under AddressSanitizer
// an impossible request must come back as null too instead of aborting the test.
extern "C" const char *__asan_default_options()
{
    static char joined[512];
    return Join(joined, "AddressSanitizer's options",
        "allocator_may_return_null=1:", LumadeskAsanOptions ? LumadeskAsanOptions() : nullptr);
}

extern "C" const char *__tsan_default_suppressions()
{
    static char joined[8192];
    return Join(joined, "ThreadSanitizer's suppressions", kEveryProgram,
        LumadeskTsanSuppressions ? LumadeskTsanSuppressions() : nullptr);
}

extern "C" const char *__lsan_default_suppressions()
{
    static char joined[2048];
    return Join(joined, "LeakSanitizer's suppressions", kEveryProgramLeaks,
        LumadeskLsanSuppressions ? LumadeskLsanSuppressions() : nullptr);
}
