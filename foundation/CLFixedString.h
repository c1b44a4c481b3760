#pragma once

#include "CLObject.h"

// A read-only view of NUL-terminated UTF-16 text owned by someone else; the
// base of CLString, which shares its fields and its equality and hash.
// Not locked: a view belongs to one thread at a time, like the text it shows.
class CLFixedString : public CLObject
{
public:
    // The shared empty text.
    CLFixedString();
    // Shares the other's text and length.
    CLFixedString(const CLFixedString &other);
    // Views the units up to the NUL; a null pointer views the shared empty text.
    CLFixedString(const char16_t *text);
    ~CLFixedString() override;

    CLFixedString &operator=(const CLFixedString &) = delete;

    // True only when other is a CLString with the same units, so nothing equals
    // a plain view this way; operator== compares views and strings alike.
    bool equals(const CLObject *other) const override;
    // h = 31 * h + unit over the units before the first 0, wrapping in 32 bits.
    int32_t hashCode() const override;

    int length() const { return static_cast<int>(m_length); }
    bool isEmpty() const { return m_length == 0; }
    const char16_t *toUnicode() const { return m_data; }
    operator const char16_t *() const { return m_data; }
    // The unit at index; outside the text the 0 of the shared empty text.
    char16_t charAt(int index) const;
    char16_t operator[](int index) const { return charAt(index); }

    // Units compared up to and including the first terminator.
    bool operator==(const CLFixedString &other) const;
    // False against a null text.
    bool operator==(const char16_t *other) const;
    bool operator!=(const CLFixedString &other) const { return !(*this == other); }
    bool operator!=(const char16_t *other) const { return !(*this == other); }

    // The one empty text every empty string points at; never written.
    static const char16_t *emptyText() { return s_emptyText; }

protected:
    const char16_t *m_data;
    uint32_t m_length;
    // Reserved; always null, freed by the destructor when set.
    void *m_reserved = nullptr;

private:
    static const char16_t *const s_emptyText;
};
