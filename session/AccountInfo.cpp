#include "AccountInfo.h"

#include <new>

namespace Orbiline {

AccountInfo::~AccountInfo()
{
    clips.clear();
    monitoredQueues.clear();
}

bool AccountInfo::AddClip(const ClipInfo &clip)
{
    if (clip.id.isEmpty() || clip.dialTemplate.isEmpty())
        return false;
    if (clip.number.isEmpty() && clip.type != ClipInfo::TypeAnonymous)
        return false;
    if (clips.count() >= kMaxClips)
        return false;
    auto *copy = new (std::nothrow) ClipInfo(clip);
    if (!copy)
        return false;

    // The list has no insertion in the middle: move the entries that stay in
    // front aside, append the new one, then the rest, and move all back.
    CLList<ClipInfo> ordered;
    while (clips.count() > 0 && clips.get(0)->type < clip.type)
        clips.moveFirstTo(ordered);
    const bool added = ordered.add(copy);
    if (!added)
        delete copy;
    while (clips.moveFirstTo(ordered)) { }
    while (ordered.moveFirstTo(clips)) { }
    return added;
}

bool AccountInfo::AddMonitoredQueue(const MonitoredQueueInfo &queue)
{
    auto *copy = new (std::nothrow) MonitoredQueueInfo(queue);
    if (copy && monitoredQueues.add(copy))
        return true;
    delete copy;
    return false;
}

} // namespace Orbiline
