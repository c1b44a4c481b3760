#pragma once

#include <cstdint>

// The layout of a crash dump ("crash_report_<stamp>.dmp"), written by the crash
// handler inside the crashed process and read back by CrashDump. All numbers
// are in the machine's byte order (x86-64, little-endian):
//
//   CrashDumpHeader
//   frameCount x CrashDumpFrame      the crashing thread's stack, innermost first
//   stackLength bytes                the raw stack from stackAddress upwards
//   mapsLength bytes                 the text of /proc/self/maps
namespace CrashDumpFormat {
constexpr char Magic[8] = {'L', 'M', 'D', 'K', 'D', 'M', 'P', '1'};
constexpr uint32_t Version = 1;
constexpr int RegisterCount = 23; // the general registers of the signal context (NGREG)
constexpr uint32_t MaxFrames = 128;
constexpr uint64_t MaxStackLength = 256 * 1024;
constexpr uint64_t MaxMapsLength = 512 * 1024;

// The frame's program counter is where the fault happened, not a return address.
constexpr uint32_t FrameIsExact = 1;
} // namespace CrashDumpFormat

struct CrashDumpHeader
{
    char magic[8];
    uint32_t version;
    uint32_t processId;
    uint32_t threadId;
    int32_t signalNumber;
    int32_t signalCode;
    int32_t lastError; // errno when the handler was entered
    uint64_t faultAddress;
    uint64_t registers[CrashDumpFormat::RegisterCount];
    uint32_t frameCount;
    uint32_t reserved;
    uint64_t stackAddress;
    uint64_t stackLength;
    uint64_t mapsLength;
};

struct CrashDumpFrame
{
    uint64_t programCounter;
    uint64_t stackPointer;
    uint32_t flags;
    uint32_t reserved;
};
