#pragma once

#include "CLObject.h"

class CLStringList;

// A node of the XML document model that writes itself as text: the pieces are
// appended to out, which the caller joins into one string. pretty ends each
// line with "\r\n"; there is never any indentation.
class XMLEncoder : public CLObject
{
public:
    virtual void encode(CLStringList &out, bool pretty) const = 0;
    ~XMLEncoder() override = default;
};
