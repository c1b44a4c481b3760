// Time from process start (initialize) to CONNECTED against a registrar, and the
// peak RSS of the process. Usage: zorv_registration_bench <registrar port>; run by registration.sh.

#include "ZorvBenchLine.h"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <registrar port>\n", argv[0]);
        return 2;
    }
    ZorvBenchLine line;
    const bool connected = line.registerAt(argv[1]);
    const double elapsed = line.msSinceStart();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "zorv: %s in %.1f ms, peak RSS %ld KiB\n", connected ? "CONNECTED" : "not connected", elapsed, usage.ru_maxrss);
    std::fflush(stdout);
    line.quit();
    return connected ? 0 : 1;
}
