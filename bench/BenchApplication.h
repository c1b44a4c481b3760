#pragma once

// What the benchmarks that run the program's own application object share:
// the object with its start open to them, and the figures of a series.

#include "OrbilineApplication.h"

#include <algorithm>
#include <cstdio>
#include <vector>

class BenchApplication : public OrbilineApplication
{
public:
    using OrbilineApplication::OrbilineApplication;
    CLStatusCode start() { return initialize(); }
};

struct Figures
{
    double median = 0;
    double p90 = 0;
};

// Prints the median and the 90th percentile of the milliseconds, named what.
inline Figures report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const Figures figures {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
    std::printf("%-48s median %7.3f ms, p90 %7.3f ms (%zu calls)\n", what, figures.median, figures.p90, ms.size());
    return figures;
}
