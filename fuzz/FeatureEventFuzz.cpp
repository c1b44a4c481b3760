// Fuzz target of the feature-event NOTIFY readers: the first line of the input is the
// Content-Type's boundary parameter as sent (quotes and blanks included), the rest the
// body, read for do-not-disturb and split into parts as the zorv layer does.
#include "FeatureEventBody.h"
#include "NotifyBodyParts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t lineEnd = input.find('\n');
    std::string parameter = lineEnd == std::string::npos ? std::string() : input.substr(0, lineEnd);
    std::string body = lineEnd == std::string::npos ? input : input.substr(lineEnd + 1);
    bool dndOn = false;
    sipext::scanDoNotDisturb(body.data(), body.size(), &dndOn);
    std::vector<NotifyBodyPart> parts;
    splitMultipartBody(multipartBoundary(parameter), body.data(), body.size(), parts);
    return 0;
}
