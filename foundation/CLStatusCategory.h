#pragma once

#include <QLatin1String>

// Gives the codes of one component their meaning: a name, a message per code
// and which codes count as success. Each category is one static instance that
// lives for the whole run and never changes after its first use, so it may be
// read from any thread.
class CLStatusCategory
{
public:
    virtual QLatin1String name() const = 0;
    // The text for code. When it holds the placeholder "%1", *hasArgument is
    // set and the caller puts the code in its place.
    virtual QLatin1String message(int code, bool *hasArgument) const = 0;
    // Only 0 by default; a category may count more codes (pending, warnings) as success.
    virtual bool isSuccess(int code) const { return code == 0; }

    // The fallback for codes a category's table lacks: "Success" for 0,
    // otherwise "Unknown error (%1)", or "Unknown error" when the caller passed
    // no hasArgument flag.
    static QLatin1String defaultMessage(int code, bool *hasArgument);

protected:
    CLStatusCategory() = default;
    // Categories are static singletons: never deleted through this base.
    ~CLStatusCategory() = default;
};
