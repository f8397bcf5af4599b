#pragma once
// A set of bits over the values of an enumeration whose values are single
// bits. Plain value type; no allocation.

#include <cstdint>
#include <type_traits>

namespace Kerfa {

template<typename E>
    requires std::is_enum_v<E>
class enum_bitmask
{
public:
    using underlying = std::underlying_type_t<E>;

    constexpr enum_bitmask() = default;
    constexpr enum_bitmask(E bit) : m_bits(static_cast<uint32_t>(bit)) {}

    constexpr bool has(E bit) const { return (m_bits & static_cast<uint32_t>(bit)) != 0; }
    constexpr bool none() const { return m_bits == 0; }
    constexpr bool any() const { return m_bits != 0; }
    constexpr explicit operator bool() const { return this->any(); }
    constexpr uint32_t bits() const { return m_bits; }

    constexpr enum_bitmask &operator|=(enum_bitmask rhs)
    {
        m_bits |= rhs.m_bits;
        return *this;
    }
    constexpr enum_bitmask operator|(enum_bitmask rhs) const { return enum_bitmask(m_bits | rhs.m_bits); }
    constexpr enum_bitmask operator&(enum_bitmask rhs) const { return enum_bitmask(m_bits & rhs.m_bits); }
    constexpr bool operator==(const enum_bitmask &rhs) const = default;

private:
    constexpr explicit enum_bitmask(uint32_t bits) : m_bits(bits) {}
    uint32_t m_bits = 0;
};

} // namespace Kerfa
