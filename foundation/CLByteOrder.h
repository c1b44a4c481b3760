#pragma once

#include <cstdint>

// Byte-order conversions between host order and the big- or little-endian
// order of a wire format. The host order is fixed when the program is built.
namespace CLByteOrder {

constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

constexpr uint16_t swap16(uint16_t v)
{
    return static_cast<uint16_t>(((v & 0x00FFu) << 8) | ((v & 0xFF00u) >> 8));
}

constexpr uint32_t swap32(uint32_t v)
{
    return ((v & 0x000000FFu) << 24) | ((v & 0x0000FF00u) << 8) | ((v & 0x00FF0000u) >> 8) | ((v & 0xFF000000u) >> 24);
}

constexpr uint16_t toBigEndian16(uint16_t v)
{
    return kHostIsLittleEndian ? swap16(v) : v;
}
constexpr uint16_t fromBigEndian16(uint16_t v)
{
    return kHostIsLittleEndian ? swap16(v) : v;
}
constexpr uint32_t toBigEndian32(uint32_t v)
{
    return kHostIsLittleEndian ? swap32(v) : v;
}
constexpr uint32_t fromBigEndian32(uint32_t v)
{
    return kHostIsLittleEndian ? swap32(v) : v;
}
constexpr uint16_t toLittleEndian16(uint16_t v)
{
    return kHostIsLittleEndian ? v : swap16(v);
}
constexpr uint16_t fromLittleEndian16(uint16_t v)
{
    return kHostIsLittleEndian ? v : swap16(v);
}
constexpr uint32_t toLittleEndian32(uint32_t v)
{
    return kHostIsLittleEndian ? v : swap32(v);
}
constexpr uint32_t fromLittleEndian32(uint32_t v)
{
    return kHostIsLittleEndian ? v : swap32(v);
}

} // namespace CLByteOrder
