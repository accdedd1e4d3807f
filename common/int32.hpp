#pragma once

#include <cstdint>

// The programs print 32-bit two's-complement results that wrap around.
// Signed overflow is undefined in C++, so each operation is done on unsigned
// words and converted back, which C++20 defines as modulo 2^32.
namespace int32 {

constexpr std::int32_t wrap(std::uint32_t word) { return static_cast<std::int32_t>(word); }

constexpr std::int32_t add(std::int32_t a, std::int32_t b)
{
    return wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t sub(std::int32_t a, std::int32_t b)
{
    return wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t mul(std::int32_t a, std::int32_t b)
{
    return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

} // namespace int32
