// Fuzz target of the Centrex monitoring readers: every line of the input is one
// header value, read as a service name, an Operator-Monitoring value and a MyCalls,
// queue and call-park Terminal-Status field.
#include "CentrexStatus.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        std::string value = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        sipext::classifyCentrexService(value);
        sipext::operatorMonitoringRequired(value);
        sipext::MyCallsEntry myCalls;
        sipext::readMyCallsField(value, myCalls);
        sipext::QueueEntry queue;
        sipext::readQueueField(value, 1700000000, queue);
        sipext::CallParkEntry parked;
        sipext::readCallParkField(value, 1700000000, parked);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
