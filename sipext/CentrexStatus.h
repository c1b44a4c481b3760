#pragma once

#include <cstdint>
#include <string>

// The Centrex monitoring reports: the service named by a "Centrex-Service" header and
// the calls described by "Terminal-Status" header fields. Every text lands in a fixed
// buffer, so a report never grows anything beyond its row.
namespace sipext {

enum CentrexService { kCentrexMyCalls = 0, kCentrexQueue = 1, kCentrexCallPark = 2, kCentrexOther = 3 };
enum { kCentrexMaxEntries = 16 };

const char *centrexServiceName(int service); // null for kCentrexOther
// A value matches a name when it is a leading part of it (byte for byte) or equals it
// ignoring case, tried in the order MyCalls, Queue, CallPark.
int classifyCentrexService(const std::string &value);
// "Operator-Monitoring": the value before the first ";" is exactly "required".
bool operatorMonitoringRequired(const std::string &value);

struct MyCallsEntry
{
    char textE[11];
    uint32_t numberD;
    char tailF[32];
    char textC[32];
    uint32_t numberB;
    uint32_t kindA;
};

struct QueueEntry
{
    char callId[12];
    uint32_t first;
    char number[12]; // "+" and up to 10 characters
    int64_t startTime;
    uint32_t priority;
};

struct CallParkEntry
{
    char parkedId[64];
    int kind;
    char thirdText[32];
    uint32_t stateDigit;
    char secondText[32];
    int64_t startTime;
    char slotDigits[5];
};

// One "Terminal-Status" value each; receiveTime is the NOTIFY's arrival (Unix time).
// MyCalls and CallPark answer whether the field makes an entry; a queue field always does.
bool readMyCallsField(const std::string &value, MyCallsEntry &entry);
void readQueueField(const std::string &value, int64_t receiveTime, QueueEntry &entry);
bool readCallParkField(const std::string &value, int64_t receiveTime, CallParkEntry &entry);

} // namespace sipext
