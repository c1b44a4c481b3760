#pragma once

#include "CLStatusCategory.h"

#include <cstddef>

// A category whose texts come from a static table of {code, text}, looked up by
// code; 0 and codes the table lacks get the default texts. Errors are below 0
// and warnings above, so every code from 0 up counts as success.
class CLTableStatusCategory : public CLStatusCategory
{
public:
    struct Entry
    {
        int code;
        const char *text;
    };

    QLatin1String message(int code, bool *hasArgument) const override;
    bool isSuccess(int code) const override { return code >= 0; }

protected:
    // The table must live for the whole run (a static array).
    template <std::size_t N>
    explicit CLTableStatusCategory(const Entry (&table)[N])
        : m_table(table)
        , m_count(N)
    { }
    ~CLTableStatusCategory() = default;

private:
    const Entry *m_table;
    std::size_t m_count;
};
