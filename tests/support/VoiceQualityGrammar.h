#pragma once

// The lines of an "application/vq-rtcpxr" session report (RFC 6035) that the
// program writes, as regular expressions, and a check of a whole body against them:
// CRLF line ends, the report line first, the session lines in their order, each
// metrics block opened by its line and started with its Timestamps.

#include <regex>
#include <string>
#include <vector>

namespace vqgrammar {

inline std::vector<std::string> lines(const std::string &body)
{
    std::vector<std::string> result;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find("\r\n", at);
        if (end == std::string::npos)
            end = body.size();
        result.push_back(body.substr(at, end - at));
        at = end + 2;
    }
    return result;
}

// Empty when the body follows the grammar, else what is wrong.
inline std::string violation(const std::string &body)
{
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0)
        return "the body does not end with CRLF";
    const std::string word = "[!-~]+";
    const std::string noSemicolon = "[!-:<-~]+";
    const std::string when = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";
    const std::string address = " ?IP=[0-9a-fA-F.:]+ PORT=[0-9]{1,5} SSRC=0x[0-9A-F]{8}";
    // In order; "?" marks optional lines.
    const std::vector<std::pair<std::string, bool>> session = {
        {"VQSessionReport: CallTerm", true},
        {"CallID: " + noSemicolon, true},
        {"LocalID: [^\\x00-\\x1f\\x7f]+", true},
        {"RemoteID: [^\\x00-\\x1f\\x7f]+", true},
        {"OrigID: [^\\x00-\\x1f\\x7f]+", true},
        {"LocalAddr:" + address, true},
        {"RemoteAddr:" + address, true},
    };
    const std::vector<std::string> metrics = {
        "Timestamps: START=" + when + " STOP=" + when,
        "SessionDesc: PT=[0-9]{1,3}( PD=" + noSemicolon + ")?( SR=[0-9]+)?( FD=[0-9]+)?( FPP=[0-9]+)?( PPS=[0-9]+)?"
            + " SSUP=(on|off)",
        "JitterBuffer: JBA=[0-3] JBN=[0-9]+ JBM=[0-9]+ JBX=[0-9]+",
        "PacketLoss: NLR=[0-9]+\\.[0-9]( JDR=[0-9]+\\.[0-9])?",
        "Delay:( RTD=[0-9]+)? IAJ=[0-9]+",
    };
    const std::regex dialog("DialogID: " + noSemicolon + ";to-tag=" + noSemicolon + ";from-tag=" + noSemicolon);

    std::vector<std::string> all = lines(body);
    size_t i = 0;
    for (const auto &rule : session) {
        if (i >= all.size() || !std::regex_match(all[i], std::regex(rule.first)))
            return "expected " + rule.first + " at line " + std::to_string(i + 1) + ": "
                + (i < all.size() ? all[i] : "<end>");
        ++i;
    }
    bool sawLocal = false;
    for (const char *block : {"LocalMetrics:", "RemoteMetrics:"}) {
        if (i >= all.size() || all[i] != block) {
            if (!sawLocal)
                return "LocalMetrics: missing at line " + std::to_string(i + 1);
            break;
        }
        sawLocal = true;
        ++i;
        if (i >= all.size() || !std::regex_match(all[i], std::regex(metrics[0])))
            return "a metrics block without Timestamps at line " + std::to_string(i + 1);
        ++i;
        size_t next = 1;
        while (i < all.size() && next < metrics.size()) {
            size_t match = next;
            while (match < metrics.size() && !std::regex_match(all[i], std::regex(metrics[match])))
                ++match;
            if (match == metrics.size())
                break;
            next = match + 1;
            ++i;
        }
    }
    if (i < all.size() && std::regex_match(all[i], dialog))
        ++i;
    if (i != all.size())
        return "unexpected line " + std::to_string(i + 1) + ": " + all[i];
    return std::string();
}

} // namespace vqgrammar
