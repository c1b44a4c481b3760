#include "CrashHandler.h"

#include "CrashDumpFormat.h"
#include "PrivateFolder.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

extern char **environ;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// A fault this close to the stack pointer is the stack running into its guard page.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;
constexpr size_t kAlternateStackSize = 256 * 1024;
// Further crashes in the same minute get "-2" .. "-99" after the time stamp.
constexpr int kMaxDumpsPerMinute = 99;

const char kStackOverflowText[] = "Stack Overflow Detected - It is not possible to capture the stack trace.";
const char kNoCallbackText[] = "Crash Detected - The application can no longer receive the trace information.";

// libunwind's local unwinder, loaded privately at installation: libunwind also
// exports the C++ runtime's _Unwind_* entries, which must not replace those of
// the compiler's own runtime in the rest of the program.
struct Unwinder
{
    int (*initLocal2)(unw_cursor_t *, unw_context_t *, int) = nullptr;
    int (*step)(unw_cursor_t *) = nullptr;
    int (*getReg)(unw_cursor_t *, unw_regnum_t, unw_word_t *) = nullptr;
};

// Everything the handler touches is static: it allocates nothing.
struct CrashState
{
    CrashHandler::FailureCallback *callback = nullptr;
    bool installed = false;
    long utcOffset = 0;
    char folder[PATH_MAX] = {};
    char fileName[64] = {};
    char timeStamp[16] = {};
    int signalNumber = 0;
    char path[PATH_MAX + 64] = {};
    Unwinder unwinder;
    CrashDumpFrame frames[CrashDumpFormat::MaxFrames];
    char maps[CrashDumpFormat::MaxMapsLength];
};

CrashState g_state;
volatile sig_atomic_t g_handling = 0;
alignas(16) char g_alternateStack[kAlternateStackSize];

void writeText(int fd, const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            return;
        }
        text += written;
        length -= size_t(written);
    }
}

// The raw system call: the raw stack holds the sanitizers' poisoned zones, which
// their interceptor of write() would report.
bool writeAll(int fd, const void *data, size_t length)
{
    const char *bytes = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t written = syscall(SYS_write, fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

// Appends text to a fixed buffer, always keeping a final zero.
void appendText(char *buffer, size_t size, const char *text)
{
    size_t used = strlen(buffer);
    while (*text && used + 1 < size)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

// Ends the process as the signal would have without a handler.
void dieBySignal(int signalNumber)
{
    signal(signalNumber, SIG_DFL);
    // Blocked while the handler runs: delivered on return. A fault that is not
    // raised again by returning (SIGFPE from a kill) still ends the process.
    raise(signalNumber);
}

void fatalExit(const char *text, int signalNumber)
{
    writeText(STDERR_FILENO, text);
    writeText(STDERR_FILENO, "\n");
    dieBySignal(signalNumber);
}

// Parks the main thread while another thread's crash is handled: the windows
// and the single-instance channel it serves stop at once.
void parkThread(int)
{
    for (;;)
        pause();
}

int parkSignal()
{
    return SIGRTMIN + 2;
}

void loadUnwinder()
{
    void *library = dlopen("libunwind-x86_64.so.8", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    Unwinder unwinder;
    unwinder.initLocal2 = reinterpret_cast<decltype(unwinder.initLocal2)>(dlsym(library, "_Ux86_64_init_local2"));
    unwinder.step = reinterpret_cast<decltype(unwinder.step)>(dlsym(library, "_Ux86_64_step"));
    unwinder.getReg = reinterpret_cast<decltype(unwinder.getReg)>(dlsym(library, "_Ux86_64_get_reg"));
    if (unwinder.initLocal2 && unwinder.step && unwinder.getReg)
        g_state.unwinder = unwinder;
}

uint32_t walkStack(ucontext_t *context)
{
    const Unwinder &unwinder = g_state.unwinder;
    if (!unwinder.initLocal2)
        return 0;
    unw_cursor_t cursor;
    if (unwinder.initLocal2(&cursor, reinterpret_cast<unw_context_t *>(context), UNW_INIT_SIGNAL_FRAME) < 0)
        return 0;
    uint32_t count = 0;
    do {
        unw_word_t pc = 0;
        unw_word_t sp = 0;
        unwinder.getReg(&cursor, UNW_REG_IP, &pc);
        unwinder.getReg(&cursor, UNW_REG_SP, &sp);
        if (pc == 0)
            break;
        CrashDumpFrame &frame = g_state.frames[count];
        frame.programCounter = pc;
        frame.stackPointer = sp;
        frame.flags = count == 0 ? CrashDumpFormat::FrameIsExact : 0;
        frame.reserved = 0;
        ++count;
    } while (count < CrashDumpFormat::MaxFrames && unwinder.step(&cursor) > 0);
    return count;
}

uint64_t parseHex(const char *&text)
{
    uint64_t value = 0;
    for (;; ++text) {
        const char c = *text;
        if (c >= '0' && c <= '9')
            value = value * 16 + uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + uint64_t(c - 'a' + 10);
        else
            return value;
    }
}

size_t readMaps()
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t used = 0;
    while (used < sizeof g_state.maps) {
        ssize_t got = read(fd, g_state.maps + used, sizeof g_state.maps - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += size_t(got);
    }
    close(fd);
    return used;
}

// The end of the mapping that holds address, from the map text; 0 when none does.
uint64_t mappingEnd(const char *maps, size_t length, uint64_t address)
{
    const char *line = maps;
    const char *end = maps + length;
    while (line < end) {
        const char *cursor = line;
        const uint64_t start = parseHex(cursor);
        uint64_t stop = 0;
        if (cursor < end && *cursor == '-') {
            ++cursor;
            stop = parseHex(cursor);
        }
        if (address >= start && address < stop)
            return stop;
        while (line < end && *line != '\n')
            ++line;
        ++line;
    }
    return 0;
}

void putNumber(char *out, int value)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

// Names the dump after the minute of the crash; attempt 1 is the plain name,
// later attempts add "-<attempt>" to the time stamp.
void fixDumpPath(const char *minute, int attempt)
{
    g_state.timeStamp[0] = '\0';
    appendText(g_state.timeStamp, sizeof g_state.timeStamp, minute);
    if (attempt > 1) {
        char suffix[8] = "-";
        putNumber(suffix + 1, attempt);
        appendText(g_state.timeStamp, sizeof g_state.timeStamp, suffix);
    }
    g_state.fileName[0] = '\0';
    appendText(g_state.fileName, sizeof g_state.fileName, "crash_report_");
    appendText(g_state.fileName, sizeof g_state.fileName, g_state.timeStamp);
    appendText(g_state.fileName, sizeof g_state.fileName, ".dmp");
    g_state.path[0] = '\0';
    appendText(g_state.path, sizeof g_state.path, g_state.folder);
    appendText(g_state.path, sizeof g_state.path, g_state.fileName);
}

// A new file of this crash's own in the crash folder, created exclusively and
// never through a link: a file already there (another crash in the same
// minute, or one planted) is left alone and the next name is tried. -1, with
// the path cleared, when there is no folder or no free name.
int createDumpFile()
{
    if (!g_state.folder[0]) {
        g_state.path[0] = '\0';
        return -1;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char minute[11];
    CrashHandler::formatTimeStamp(now.tv_sec, g_state.utcOffset, minute);
    for (int attempt = 1; attempt <= kMaxDumpsPerMinute; ++attempt) {
        fixDumpPath(minute, attempt);
        const int fd = open(g_state.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    g_state.path[0] = '\0';
    g_state.fileName[0] = '\0';
    g_state.timeStamp[0] = '\0';
    return -1;
}

void writeDump(int signalNumber, const siginfo_t *info, const ucontext_t *context, int lastError, uint32_t frameCount)
{
    const int fd = createDumpFile();
    if (fd < 0)
        return;

    const size_t mapsLength = readMaps();
    const uint64_t stackPointer = uint64_t(context->uc_mcontext.gregs[REG_RSP]);
    uint64_t stackLength = 0;
    if (const uint64_t top = mappingEnd(g_state.maps, mapsLength, stackPointer))
        stackLength = top - stackPointer;
    if (stackLength > CrashDumpFormat::MaxStackLength)
        stackLength = CrashDumpFormat::MaxStackLength;

    CrashDumpHeader header;
    memset(&header, 0, sizeof header);
    memcpy(header.magic, CrashDumpFormat::Magic, sizeof header.magic);
    header.version = CrashDumpFormat::Version;
    header.processId = uint32_t(getpid());
    header.threadId = uint32_t(syscall(SYS_gettid));
    header.signalNumber = signalNumber;
    header.signalCode = info ? info->si_code : 0;
    header.lastError = lastError;
    // A signal sent by a process (another one, or this one through abort or
    // raise) carries the sender's id, not a fault address.
    if (info && info->si_code <= 0)
        header.faultAddress = uint64_t(uint32_t(info->si_pid));
    else
        header.faultAddress = info ? uint64_t(uintptr_t(info->si_addr)) : 0;
    for (int i = 0; i < CrashDumpFormat::RegisterCount; ++i)
        header.registers[i] = uint64_t(context->uc_mcontext.gregs[i]);
    header.frameCount = frameCount;
    header.stackAddress = stackPointer;
    header.stackLength = stackLength;
    header.mapsLength = mapsLength;

    bool written = writeAll(fd, &header, sizeof header)
        && writeAll(fd, g_state.frames, sizeof(CrashDumpFrame) * frameCount)
        && writeAll(fd, reinterpret_cast<const void *>(uintptr_t(stackPointer)), size_t(stackLength))
        && writeAll(fd, g_state.maps, mapsLength);
    close(fd);
    if (!written) {
        // A part-written dump is no dump of this crash.
        unlink(g_state.path);
        g_state.path[0] = '\0';
    }
}

void handleSignal(int signalNumber, siginfo_t *info, void *rawContext)
{
    const int lastError = errno;
    if (g_handling) {
        // A crash while one is handled (another thread, or the handler itself).
        dieBySignal(signalNumber);
        return;
    }
    g_handling = 1;
    g_state.signalNumber = signalNumber;
    auto *context = static_cast<ucontext_t *>(rawContext);
    if (syscall(SYS_gettid) != getpid())
        syscall(SYS_tgkill, getpid(), getpid(), parkSignal());

    if (signalNumber == SIGSEGV && info) {
        const uintptr_t address = uintptr_t(info->si_addr);
        const uintptr_t stackPointer = uintptr_t(context->uc_mcontext.gregs[REG_RSP]);
        const uintptr_t distance = address > stackPointer ? address - stackPointer : stackPointer - address;
        if (distance < kStackOverflowReach) {
            fatalExit(kStackOverflowText, signalNumber);
            return;
        }
    }

    const uint32_t frameCount = walkStack(context);
    writeDump(signalNumber, info, context, lastError, frameCount);

    CrashHandler::FailureCallback *callback = g_state.callback;
    if (!callback) {
        fatalExit(kNoCallbackText, signalNumber);
        return;
    }
    callback->onFailure();
    dieBySignal(signalNumber);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(int64_t days, int &year, int &month, int &day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

void putTwoDigits(char *out, int value)
{
    out[0] = char('0' + value / 10 % 10);
    out[1] = char('0' + value % 10);
}

} // namespace

CrashHandler::FailureCallback::~FailureCallback() = default;

void CrashHandler::install(FailureCallback *callback)
{
    if (!g_state.installed) {
        g_state.installed = true;
        PrivateFolder::find(g_state.folder, sizeof g_state.folder);
        time_t now = time(nullptr);
        struct tm local;
        if (localtime_r(&now, &local))
            g_state.utcOffset = local.tm_gmtoff;
        loadUnwinder();
    }

    stack_t alternate;
    memset(&alternate, 0, sizeof alternate);
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = handleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);

    struct sigaction park;
    memset(&park, 0, sizeof park);
    park.sa_handler = parkThread;
    sigemptyset(&park.sa_mask);
    sigaction(parkSignal(), &park, nullptr);

    g_state.callback = callback;
}

void CrashHandler::getDumpFilePath(CLString &folder, CLString *fileName, CLString *timeStamp)
{
    folder = CLString(g_state.folder, 2);
    if (fileName)
        *fileName = CLString(g_state.fileName, 2);
    if (timeStamp)
        *timeStamp = CLString(g_state.timeStamp, 2);
}

const char *CrashHandler::dumpFilePath()
{
    return g_state.path;
}

int CrashHandler::caughtSignal()
{
    return g_state.signalNumber;
}

void CrashHandler::endProcess(int code)
{
    syscall(SYS_exit_group, code);
}

bool CrashHandler::runAndWait(const char *path, const char *const argv[], int timeoutMs)
{
    // The raw system call: the C library's fork runs handlers that may lock.
    const long child = syscall(SYS_fork);
    if (child < 0)
        return false;
    if (child == 0) {
        execve(path, const_cast<char *const *>(argv), environ);
        endProcess(127);
    }
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        const pid_t done = waitpid(pid_t(child), &status, WNOHANG);
        if (done == pid_t(child))
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        nanosleep(&pause, nullptr);
    }
    kill(pid_t(child), SIGKILL);
    waitpid(pid_t(child), nullptr, 0);
    return false;
}

void CrashHandler::formatTimeStamp(int64_t seconds, long utcOffset, char out[11])
{
    const int64_t local = seconds + utcOffset;
    int64_t days = local / 86400;
    int64_t secondOfDay = local % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    putTwoDigits(out, year % 10);
    putTwoDigits(out + 2, month);
    putTwoDigits(out + 4, day);
    putTwoDigits(out + 6, int(secondOfDay / 3600));
    putTwoDigits(out + 8, int(secondOfDay / 60 % 60));
    out[10] = '\0';
}
