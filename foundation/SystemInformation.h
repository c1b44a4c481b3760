#pragma once

#include <QString>

// The system and memory sections of a crash report, from uname, sysconf,
// /etc/os-release and /proc/meminfo.
class SystemInformation
{
public:
    // "\r\nSystem:\r\n" with processors and operating system, then
    // "\r\nMemory:\r\n" with the memory load and sizes.
    static QString systemInformation();
    // The distribution's name (PRETTY_NAME of os-release) and the kernel's
    // name, release and machine; empty when neither can be read.
    static QString operatingSystemName();
};
