/*
 * Points at text it neither copies nor frees, so that text must outlive the view and its copies. A
 * null source is replaced by one static empty text, which lets the loops read m_data without a
 * null test. Hashing and comparison run to the first terminator, while charAt() goes by m_length.
 */
#include "CLFixedString.h"

#include "CLString.h"

#include <cstdlib>
#include <string>

namespace {
// Read-only; every empty string points here.
const char16_t kEmptyText[1] = {0};
} // namespace

const char16_t *const CLFixedString::s_emptyText = kEmptyText;

CLFixedString::CLFixedString()
    : m_data(s_emptyText)
    , m_length(0)
{ }

CLFixedString::CLFixedString(const CLFixedString &other)
    : CLObject(other)
    , m_data(other.m_data)
    , m_length(other.m_length)
{ }

CLFixedString::CLFixedString(const char16_t *text)
    : m_data(text ? text : s_emptyText)
    , m_length(text ? static_cast<uint32_t>(std::char_traits<char16_t>::length(text)) : 0)
{ }

CLFixedString::~CLFixedString()
{
    std::free(m_reserved);
}

bool CLFixedString::equals(const CLObject *other) const
{
    auto *text = dynamic_cast<const CLString *>(other);
    return text && *this == *text;
}

int32_t CLFixedString::hashCode() const
{
    uint32_t hash = 0;
    // Unsigned arithmetic wraps with a defined result; the text "ab" gives 31 * 97 + 98 = 3105.
    for (const char16_t *unit = m_data; *unit; ++unit)
        hash = 31 * hash + *unit;
    return static_cast<int32_t>(hash);
}

char16_t CLFixedString::charAt(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_length)
        return s_emptyText[0];
    return m_data[index];
}

bool CLFixedString::operator==(const CLFixedString &other) const
{
    return *this == other.m_data;
}

bool CLFixedString::operator==(const char16_t *other) const
{
    if (!other)
        return false;
    // Neither length is consulted: a shorter text ends the loop because its 0 differs from the
    // other's unit.
    for (const char16_t *unit = m_data;; ++unit, ++other) {
        if (*unit != *other)
            return false;
        if (*unit == 0)
            return true;
    }
}
