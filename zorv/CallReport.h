#pragma once

namespace CallReport {

// Finished call reports. Called on the zorv event thread.
class CallReportCallback
{
public:
    virtual ~CallReportCallback() = default;
    virtual void OnCallReport(int line, const char16_t *reportFile, int context) = 0;
};

} // namespace CallReport
