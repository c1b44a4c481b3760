#pragma once

#include "CLStringList.h"
#include "XMLEncoder.h"

#include <QString>

#include <string>

// UTF-16 text as UTF-8, for comparisons and readable failure messages.
inline std::string utf8(const char16_t *units, int length)
{
    return QString::fromUtf16(units, length).toStdString();
}

inline std::string utf8(const CLFixedString &text)
{
    return utf8(text.toUnicode(), text.length());
}

// The text a node writes, joined and converted to UTF-8 for comparisons.
inline std::string encodedText(const XMLEncoder &node, bool pretty)
{
    CLStringList out;
    node.encode(out, pretty);
    const CLString *text = out.join();
    return text ? text->toQString().toStdString() : std::string("<join failed>");
}
