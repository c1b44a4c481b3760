#pragma once

#include <string>

// The first line of a SIP message or of its SDP body (as sipp, pjsua or the stack
// print it) that starts with start, such as "m=audio " or "Refer-To: ", without its
// line end; empty when no line does. A check looks at the header or SDP line it
// means: elsewhere in a message stand random parts (CSeq numbers, tags, branches,
// ports, session ids) that a short text may match.
inline std::string messageLine(const std::string &message, const std::string &start)
{
    for (size_t at = 0; at < message.size();) {
        size_t end = message.find('\n', at);
        if (end == std::string::npos)
            end = message.size();
        std::string line = message.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, start.size(), start) == 0)
            return line;
        at = end + 1;
    }
    return std::string();
}
