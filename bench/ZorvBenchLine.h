#pragma once

#include <chrono>

// One line of zorv registered as alice at a registrar on 127.0.0.1, for the
// benchmark programs: started at construction, the time counted from there.
class ZorvBenchLine
{
public:
    ZorvBenchLine();

    // Initialises the stack and registers at the port; true once the
    // registrar answered with success within ten seconds.
    bool registerAt(const char *port);
    double msSinceStart() const;
    // Un-registers and waits for the teardown.
    void quit();

private:
    std::chrono::steady_clock::time_point m_start;
};
