// One registered line at rest, then its quit. Prints "registered in N ms" once the
// registrar has answered, stays idle until a line arrives on its input, then quits
// (un-REGISTER and teardown) and prints "quit in N ms". Usage:
// zorv_idle_bench <registrar port>; run by idle.sh, which measures the rest.

#include "ZorvBenchLine.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <registrar port>\n", argv[0]);
        return 2;
    }
    ZorvBenchLine line;
    if (!line.registerAt(argv[1]))
        return 1;
    std::printf("registered in %.1f ms\n", line.msSinceStart());
    std::fflush(stdout);

    std::string input;
    std::getline(std::cin, input);
    const auto quit = std::chrono::steady_clock::now();
    line.quit();
    std::printf("quit in %.1f ms\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - quit).count());
    return 0;
}
