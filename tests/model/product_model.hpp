#pragma once

// The generators' lines the long way: each value in 64-bit arithmetic,
// reduced to the signed 32-bit range by its definition, and printed by
// printf. The tests check the block line writer and the programs against it.

#include <cstdint>
#include <cstdio>
#include <string>

namespace model {

inline constexpr std::int64_t two_to_32 = std::int64_t{1} << 32;

// The one value in [-2^31, 2^31) that differs from n by a multiple of 2^32.
constexpr std::int64_t wrapped(std::int64_t n)
{
    const std::int64_t residue = (n % two_to_32 + two_to_32) % two_to_32;
    return residue >= two_to_32 / 2 ? residue - two_to_32 : residue;
}

// i·(i+1) wrapped, for any i: only i modulo 2^32 counts. Both factors are
// taken below 2^32 first, so their product is exact in unsigned 64-bit
// arithmetic.
constexpr std::int64_t product(std::int64_t i)
{
    const auto a = static_cast<std::uint64_t>(wrapped(i) + two_to_32) % two_to_32;
    const std::uint64_t b = (a + 1) % two_to_32;
    return wrapped(static_cast<std::int64_t>(a * b % two_to_32));
}

// The lines "%d\n" of i = first .. last (none when last < first): each
// product, or each i itself, wrapped.
inline std::string printed_lines(bool products, std::int64_t first, std::int64_t last)
{
    std::string lines;
    char line[32];
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t value = products ? product(i) : wrapped(i);
        std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(value));
        lines += line;
    }
    return lines;
}

} // namespace model
