// Splitting multipart NOTIFY bodies into their parts.

#include "NotifyBodyParts.h"

std::string multipartBoundary(const std::string &parameterValue)
{
    const char *blanks = " \t\r\n";
    size_t first = parameterValue.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = parameterValue.find_last_not_of(blanks);
    std::string value = parameterValue.substr(first, last - first + 1);
    // RFC 2046 allows the boundary as a quoted string; the quotes are not part of it.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

NotifyBodySplit splitMultipartBody(
    const std::string &boundary, const char *body, size_t length, std::vector<NotifyBodyPart> &parts)
{
    parts.clear();
    if (boundary.empty() || !body || length <= 2 * boundary.size() + 8)
        return NotifyBodySplit::TooShort;
    // A leading CR LF lets a delimiter at the very start be found like any other.
    std::string text = "\r\n";
    text.append(body, length);
    const std::string delimiter = "\r\n--" + boundary;
    const size_t searchEnd = text.size() - (8 + boundary.size());

    size_t found = text.find(delimiter);
    if (found == std::string::npos || found >= searchEnd)
        return NotifyBodySplit::NoDelimiter;
    size_t position = found + delimiter.size();
    while (position < searchEnd && text.compare(position, 2, "--") != 0) {
        size_t next = text.find(delimiter, position);
        size_t end = next == std::string::npos ? text.size() : next;
        // The part begins after the rest of the delimiter line.
        size_t lineEnd = text.find("\r\n", position);
        size_t start = lineEnd == std::string::npos || lineEnd >= end ? end : lineEnd + 2;
        NotifyBodyPart part;
        part.text = text.substr(start, end - start);
        size_t after = next == std::string::npos ? text.size() : next + delimiter.size();
        part.last = after >= searchEnd || text.compare(after, 2, "--") == 0;
        parts.push_back(std::move(part));
        position = after;
        if (next == std::string::npos)
            break;
    }
    if (text.compare(position, 4, "--\r\n") != 0)
        return NotifyBodySplit::MissingClose;
    return NotifyBodySplit::Parts;
}
