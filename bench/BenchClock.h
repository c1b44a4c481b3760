#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

// The benchmarks' measures of processor time.
namespace BenchClock {

// The processor time the calling thread has used, in ms: unlike wall time, not
// stretched by other programs on a busy machine.
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace BenchClock
