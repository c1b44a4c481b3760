#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The parts of a multipart NOTIFY body as the object side receives them: each part's
// own header lines and its content, in order, the last one marked.
struct NotifyBodyPart
{
    std::string text;
    bool last = false;
};

enum class NotifyBodySplit {
    Parts, // every part found and a proper close delimiter
    TooShort, // no room for a delimiter: nothing found
    NoDelimiter, // no delimiter at all: nothing found
    MissingClose, // parts found, but no close delimiter after them
};

// The boundary parameter's value as it stands in the Content-Type (quotes allowed).
std::string multipartBoundary(const std::string &parameterValue);

// Splits the body at CR LF "--" boundary delimiters (a delimiter at the very start
// counts too).
NotifyBodySplit splitMultipartBody(
    const std::string &boundary, const char *body, size_t length, std::vector<NotifyBodyPart> &parts);
