// Call reports: the report switch, the per-line requests and the writer threads
// "call_trace_thread" that turn a finished call's trace into a gzip report.
//
// The requests are guarded by g_reportLock, taken after the API lock by the API
// functions and alone by the stack's call-state callback and the writers; nothing
// calls into the stack or waits for a thread while holding it.

#include "zorv.h"
#include "zorv_p.h"

#include "call_trace.h"
#include "call_trace_report.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

using namespace zorv_internal;

namespace {

// The longest report file name, in UTF-16 units, plus one.
constexpr size_t kMaxFileChars = 260;

struct ReportRequest
{
    bool requested = false;
    std::string file; // UTF-8, a plain file name
    // The last writer started for the line; joined by the next start or disconnect.
    pj_thread_t *writer = nullptr;
    // The trace being written, null when none.
    call_trace_ctx *context = nullptr;
    // Set to end the writing early (teardown): the file is removed.
    std::atomic<bool> stop {false};
    // What the writer works on, set before it starts.
    std::string folder;
    std::string path; // the .gz file's full path
    std::string name; // the .gz file's name: the request may be cleared meanwhile
};

std::mutex g_reportLock;
std::atomic<bool> g_traceEnabled {false};
ReportRequest g_requests[ZORV_MAX_LINES];
std::string g_folder; // g_reportLock

size_t length(const char16_t *text)
{
    size_t n = 0;
    while (text[n] && n < kMaxFileChars)
        ++n;
    return n;
}

// A name inside the report folder only: no folder parts, not "." or "..", no
// control characters.
bool isPlainFileName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

void clearRequestsLocked()
{
    for (ReportRequest &r : g_requests) {
        r.requested = false;
        r.file.clear();
    }
}

int writerMain(void *argument)
{
    const int line = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    ReportRequest &request = g_requests[line];
    call_trace_ctx *ctx = nullptr;
    std::string folder, name;
    {
        std::lock_guard<std::mutex> lock(g_reportLock);
        ctx = request.context;
        folder = request.folder;
        name = request.name;
    }
    int error = 0;
    int dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) {
        error = errno;
    } else {
        error = call_trace_write_report(ctx, dirfd, name.c_str(), &request.stop);
        close(dirfd);
    }
    const std::string path = folder + "/" + name;
    if (error)
        zorvLog(1, "call_report_create_report: unable to write the report '%s' (%s)", path.c_str(), strerror(error));

    bool post = false;
    zorvLog(3, "call_report_create_report: free trace context");
    {
        std::lock_guard<std::mutex> lock(g_reportLock);
        request.requested = false;
        request.file.clear();
        call_trace_ctx_destroy(ctx);
        request.context = nullptr;
        post = g_traceEnabled && !request.stop;
    }
    if (post) {
        const std::u16string wide = toUtf16(path.c_str(), path.size());
        postCallReport(line, error ? nullptr : wide.c_str());
    }
    return 0;
}

void joinWriter(pj_thread_t *writer)
{
    if (writer) {
        pj_thread_join(writer);
        pj_thread_destroy(writer);
    }
}

} // namespace

namespace zorv_internal {

void traceCallState(int line)
{
    if (!call_trace_slot_has(line))
        return;
    pjsua_call_info info;
    if (pjsua_call_get_info(line, &info) != PJ_SUCCESS || info.state != PJSIP_INV_STATE_DISCONNECTED)
        return;
    // The media is gone already; this waits only for a packet still being recorded.
    call_trace_ctx *ctx = call_trace_slot_take(line, false);
    if (!ctx)
        return;
    ctx->call_id = line;
    pj_thread_t *previous = nullptr;
    bool handed = false;
    {
        std::lock_guard<std::mutex> lock(g_reportLock);
        ReportRequest &r = g_requests[line];
        ZorvState &s = state();
        if (g_traceEnabled && r.requested && !r.context && s.logPool && !g_folder.empty()) {
            ctx->busy = true;
            r.context = ctx;
            r.stop = false;
            r.folder = g_folder;
            r.name = r.file + ".gz";
            previous = r.writer;
            r.writer = nullptr;
            pj_thread_t *writer = nullptr;
            if (pj_thread_create(s.logPool, "call_trace_thread", &writerMain, reinterpret_cast<void *>(intptr_t(line)),
                    0, 0, &writer)
                == PJ_SUCCESS) {
                r.writer = writer;
                handed = true;
            } else {
                r.context = nullptr;
                r.requested = false;
                zorvLog(1, "on_call_trace_ready: unable to start the report writer of line %d", line);
            }
        }
    }
    // The previous writer of the line has cleared its request: it only returns.
    joinWriter(previous);
    if (!handed)
        call_trace_ctx_destroy(ctx);
}

void switchCallReportsOff()
{
    std::lock_guard<std::mutex> lock(g_reportLock);
    g_traceEnabled = false;
    call_trace_set_enabled(false);
    clearRequestsLocked();
}

void joinCallReportWriters()
{
    pj_thread_t *writers[ZORV_MAX_LINES] = {};
    {
        std::lock_guard<std::mutex> lock(g_reportLock);
        for (int i = 0; i < ZORV_MAX_LINES; ++i) {
            // A writer checks this between records, so the join below is short.
            g_requests[i].stop = true;
            writers[i] = g_requests[i].writer;
            g_requests[i].writer = nullptr;
        }
    }
    for (pj_thread_t *writer : writers)
        joinWriter(writer);
}

void releaseCallTraces()
{
    for (int line = 0; line < CALL_TRACE_MAX_CALLS; ++line)
        call_trace_ctx_destroy(call_trace_slot_take(line, false));
}

} // namespace zorv_internal

int enable_call_report(int on)
{
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    if (on != 1) {
        switchCallReportsOff();
        return ZORV_SUCCESS;
    }
    std::lock_guard<std::mutex> reports(g_reportLock);
    g_traceEnabled = true;
    call_trace_set_enabled(true);
    return ZORV_SUCCESS;
}

int start_call_report(int line, const char16_t *file)
{
    if (!lineArgumentValid(line)) {
        zorvLog(2, "start_call_report: invalid call line");
        return ZORV_ERR_INVALID_PARAMS;
    }
    if (!file || !file[0])
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    if (!s.registered)
        return ZORV_ERR_NOT_REGISTERED;
    if (!g_traceEnabled) {
        zorvLog(2, "start_call_report: trace disabled");
        return ZORV_ERR_CALL_TRACE_DISABLED;
    }
    int result = checkCallLine("start_call_report", line, true);
    if (result != ZORV_SUCCESS)
        return result;
    if (length(file) >= kMaxFileChars) {
        zorvLog(2, "start_call_report: log file too long");
        return ZORV_ERR_INVALID_PARAMS;
    }
    const std::string name = toUtf8(file);
    if (!isPlainFileName(name)) {
        zorvLog(2, "start_call_report: not a plain file name");
        return ZORV_ERR_INVALID_PARAMS;
    }
    // The report is the name with ".gz", which must fit a file name.
    if (name.size() + 3 > NAME_MAX) {
        zorvLog(2, "start_call_report: log file too long");
        return ZORV_ERR_INVALID_PARAMS;
    }
    if (!call_trace_slot_has(line)) {
        zorvLog(2, "start_call_report: trace disabled when call started");
        return ZORV_ERR_CALL_TRACE_DISABLED;
    }
    std::lock_guard<std::mutex> reports(g_reportLock);
    if (g_folder.empty()) {
        zorvLog(2, "start_call_report: no report folder");
        return ZORV_ERR_INVALID_PARAMS;
    }
    ReportRequest &r = g_requests[line];
    if (r.requested)
        return ZORV_ERR_ALREADY_LOGGING;
    r.file = name;
    r.requested = true;
    return ZORV_SUCCESS;
}

int abort_call_report(int line)
{
    if (!lineArgumentValid(line)) {
        zorvLog(2, "start_call_report: invalid call line");
        return ZORV_ERR_INVALID_PARAMS;
    }
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    int result = checkCallLine("start_call_report", line, true);
    if (result != ZORV_SUCCESS)
        return result;
    std::lock_guard<std::mutex> reports(g_reportLock);
    ReportRequest &r = g_requests[line];
    if (r.requested) {
        if (r.context)
            return ZORV_ERR_CALL_TRACE_NOT_CANCELLED;
        r.requested = false;
        r.file.clear();
    }
    return ZORV_SUCCESS;
}

int zorv_set_call_report_folder(const char16_t *folder)
{
    std::string path = toUtf8(folder);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::lock_guard<std::mutex> reports(g_reportLock);
    g_folder = path;
    return ZORV_SUCCESS;
}
