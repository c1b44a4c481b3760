#pragma once

// Reading gzip files back in tests.

#include <zlib.h>

#include <string>

// The decompressed content; empty when the file cannot be read.
inline std::string gunzipFile(const std::string &path)
{
    std::string text;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return text;
    char buffer[16384];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    gzclose(in);
    return text;
}

// How often what occurs in text (overlapping occurrences count).
inline size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
