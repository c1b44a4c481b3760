#pragma once

#include <time.h>

// Measures the processor time of the calling thread, which a busy machine does
// not stretch the way it stretches wall time: a growth test that compares two
// sizes then sees the work, not the other programs.
class ThreadCpuStopwatch
{
public:
    ThreadCpuStopwatch() : m_start(now()) {}

    double seconds() const { return now() - m_start; }

private:
    static double now()
    {
        timespec time = {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
    }

    double m_start;
};
