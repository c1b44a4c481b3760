#include "zorv.h"
#include "zorv_p.h"

#include <mutex>

using namespace zorv_internal;

namespace {

// The longest report file name, in UTF-16 units, plus one.
constexpr size_t kMaxFileChars = 260;

size_t length(const char16_t *text)
{
    size_t n = 0;
    while (text[n] && n < kMaxFileChars)
        ++n;
    return n;
}

} // namespace

int enable_call_report(int on)
{
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    if (on != 1)
        return ZORV_SUCCESS;
    zorvLog(2, "enable_call_report: call trace is not available");
    return ZORV_ERR_CALL_TRACE_DISABLED;
}

int start_call_report(int line, const char16_t *file)
{
    if (!lineArgumentValid(line)) {
        zorvLog(2, "start_call_report: invalid call line");
        return ZORV_ERR_INVALID_PARAMS;
    }
    if (!file || !file[0])
        return ZORV_ERR_INVALID_PARAMS;
    if (length(file) >= kMaxFileChars) {
        zorvLog(2, "start_call_report: log file too long");
        return ZORV_ERR_INVALID_PARAMS;
    }
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    int result = checkCallLine("start_call_report", line, true);
    if (result != ZORV_SUCCESS)
        return result;
    zorvLog(2, "start_call_report: trace disabled");
    return ZORV_ERR_CALL_TRACE_DISABLED;
}

int abort_call_report(int line)
{
    if (!lineArgumentValid(line)) {
        zorvLog(2, "start_call_report: invalid call line");
        return ZORV_ERR_INVALID_PARAMS;
    }
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    return checkCallLine("start_call_report", line, true);
}
