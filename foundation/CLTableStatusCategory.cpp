/*
 * Scans the table from the front, so the first of two entries with the same code wins, and an
 * entry for 0 is never used.
 */
#include "CLTableStatusCategory.h"

QLatin1String CLTableStatusCategory::message(int code, bool *hasArgument) const
{
    if (code != 0) {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_table[i].code == code) {
                if (hasArgument)
                    *hasArgument = false;
                return QLatin1String(m_table[i].text);
            }
        }
    }
    return defaultMessage(code, hasArgument);
}
