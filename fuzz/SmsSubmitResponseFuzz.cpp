// Fuzz target of the SMS gateway's answer reader: any bytes as the body of a
// "SubmitResponse", read the way the messaging service reads it. A document
// that is accepted must keep its fields within the answer's size.
#include "CLBuffer.h"
#include "SubmitRequestResponseParser.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    const CLBuffer body(data, static_cast<int>(size));
    SubmitResponse record;
    if (SubmitRequestResponseParser::parse(body, record)) {
        const int longest = static_cast<int>(size);
        if (record.messageId.length() > longest || record.errorCode.length() > longest
            || record.commandStatus.length() > longest || record.sequenceNumber.length() > longest)
            abort();
    }
    return 0;
}
