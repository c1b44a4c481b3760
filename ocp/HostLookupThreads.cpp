#include "HostLookupThreads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ocp {

namespace {

struct LookupThreadList
{
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    std::vector<std::weak_ptr<std::atomic<bool>>> stopFlags; // guarded by lock
};

// Never destroyed: a thread still running past the end's wait may reach it.
LookupThreadList &threadList()
{
    static LookupThreadList *list = [] {
        auto *created = new LookupThreadList;
        // Registered after every static that exists by the first lookup, so it runs
        // before their destruction.
        std::atexit([] { HostLookupThreads::StopAndWait(HostLookupThreads::kEndWait); });
        return created;
    }();
    return *list;
}

// True on a lookup's own thread.
thread_local bool t_onLookupThread = false;

} // namespace

bool HostLookupThreads::Run(const std::shared_ptr<std::atomic<bool>> &stop, std::function<void()> lookup)
{
    LookupThreadList &list = threadList();
    {
        std::lock_guard<std::mutex> locker(list.lock);
        ++list.running;
        auto &flags = list.stopFlags;
        flags.erase(
            std::remove_if(flags.begin(), flags.end(), [](const auto &flag) { return flag.expired(); }), flags.end());
        flags.push_back(stop);
    }
    try {
        std::thread([work = std::move(lookup), &list]() mutable {
            t_onLookupThread = true;
            work();
            work = nullptr; // what the lookup holds goes before the end may go on
            std::lock_guard<std::mutex> locker(list.lock);
            --list.running;
            list.ended.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        std::lock_guard<std::mutex> locker(list.lock);
        --list.running;
        list.ended.notify_all();
        return false;
    }
    return true;
}

int HostLookupThreads::Running()
{
    LookupThreadList &list = threadList();
    std::lock_guard<std::mutex> locker(list.lock);
    return list.running;
}

bool HostLookupThreads::StopAndWait(std::chrono::milliseconds limit)
{
    LookupThreadList &list = threadList();
    std::unique_lock<std::mutex> locker(list.lock);
    for (const auto &flag : list.stopFlags)
        if (const auto stop = flag.lock())
            *stop = true;
    // An exit on a lookup's thread waits here: that thread ends only after it.
    const int own = t_onLookupThread ? 1 : 0;
    return list.ended.wait_for(locker, limit, [&] { return list.running == own; });
}

} // namespace ocp
