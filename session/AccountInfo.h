#pragma once

#include "CLList.h"
#include "CLString.h"
#include "ClipInfo.h"
#include "CompanyInfo.h"
#include "MonitoredQueueInfo.h"

namespace Orbiline {

// What a web sign-in tells about the account. Made by the answer readers with
// every field empty and owned by whoever received it (the login service).
//
// Threads: not locked. Written by a reader before it hands the object over and
// by the login service while signing in; read by the other services afterwards.
class AccountInfo
{
public:
    // A hostile answer cannot grow the caller-line list past this (each
    // insertion keeps the list sorted, so its cost grows with the list).
    static constexpr int kMaxClips = 4096;

    virtual ~AccountInfo();

    // Inserts a copy before the first entry of the same or a greater type (the
    // list stays in type order, the newest first among equal types). False,
    // list unchanged, for an entry without id or dial template, without number
    // unless anonymous, or when the list is full.
    bool AddClip(const ClipInfo &clip);
    // Appends a copy.
    bool AddMonitoredQueue(const MonitoredQueueInfo &queue);

    CLString displayName;
    CompanyInfo company;
    CLList<MonitoredQueueInfo> monitoredQueues;
    CLList<ClipInfo> clips;
    CLString directoryHost;
    int directoryPort = 0;
    bool directorySecure = false;
    CLString directoryBaseDn;
    CLString directoryUser;
    CLString directoryPassword;

protected:
    AccountInfo() = default;
};

} // namespace Orbiline
