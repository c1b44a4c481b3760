// Load and address samples of the host for the media trace, read from /proc and
// getifaddrs. A value that cannot be read is written as -1.

#include "call_trace.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The start of a /proc file (enough for the lines read here).
bool readProc(const char *path, char *buffer, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, buffer, size - 1);
    close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    return true;
}

// All processors: busy and total ticks from the "cpu" line of /proc/stat.
bool readTotalTicks(uint64_t &busy, uint64_t &all)
{
    char text[512];
    if (!readProc("/proc/stat", text, sizeof text))
        return false;
    unsigned long long v[8] = {};
    if (std::sscanf(
            text, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7])
        < 4)
        return false;
    all = 0;
    for (unsigned long long x : v)
        all += x;
    busy = all - v[3] - v[4]; // less idle and iowait
    return true;
}

// This process's user and system ticks (fields 14 and 15 of /proc/self/stat, after
// the command name in parentheses, which may hold blanks).
bool readProcessTicks(uint64_t &ticks)
{
    char text[1024];
    if (!readProc("/proc/self/stat", text, sizeof text))
        return false;
    const char *after = std::strrchr(text, ')');
    if (!after)
        return false;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return false;
    ticks = user + system;
    return true;
}

int64_t readWorkingSet()
{
    char text[128];
    unsigned long long size = 0, resident = 0;
    if (!readProc("/proc/self/statm", text, sizeof text) || std::sscanf(text, "%llu %llu", &size, &resident) != 2)
        return -1;
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

int64_t readAvailable()
{
    char text[2048];
    if (!readProc("/proc/meminfo", text, sizeof text))
        return -1;
    const char *line = std::strstr(text, "MemAvailable:");
    unsigned long long kib = 0;
    if (!line || std::sscanf(line, "MemAvailable: %llu", &kib) != 1)
        return -1;
    return static_cast<int64_t>(kib) * 1024;
}

uint64_t wallTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t hz = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
    return static_cast<uint64_t>(now.tv_sec) * hz + static_cast<uint64_t>(now.tv_nsec) * hz / 1000000000u;
}

} // namespace

bool call_trace_read_load(call_trace_load &previous, call_trace_proc &sample)
{
    uint64_t busy = 0, all = 0, ticks = 0;
    const bool total = readTotalTicks(busy, all);
    const bool process = readProcessTicks(ticks);
    const uint64_t wall = wallTicks();
    sample.total_cpu = -1.0;
    sample.process_cpu = -1.0;
    if (previous.valid && total && all > previous.total_all)
        sample.total_cpu = 100.0 * static_cast<double>(busy - previous.total_busy) / (all - previous.total_all);
    // As the per-process counter of other systems: 100 per fully used processor.
    if (previous.valid && process && wall > previous.wall_ticks)
        sample.process_cpu = 100.0 * static_cast<double>(ticks - previous.process_ticks) / (wall - previous.wall_ticks);
    sample.working_set = readWorkingSet();
    sample.available = readAvailable();
    if (total && process) {
        previous = {true, busy, all, ticks, wall};
        return true;
    }
    return false;
}

void call_trace_read_ifaces(call_trace_ifaces &sample)
{
    sample.count = 0;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs *i = list; i && sample.count < CALL_TRACE_MAX_IFACES; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        pj_sockaddr_in &to = sample.addr[sample.count++];
        std::memset(&to, 0, sizeof to);
        to.sin_family = pj_AF_INET();
        to.sin_addr.s_addr = in->sin_addr.s_addr;
        to.sin_port = in->sin_port;
    }
    freeifaddrs(list);
}
