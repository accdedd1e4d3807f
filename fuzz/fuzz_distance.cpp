// The distance chain on any two points: the same float as the exact model
// of the chain (or NaN where the model gives NaN) and, where long double is
// the x87 format, bit for bit the float the x87 unit gives.
#include "chain_model.hpp"
#include "distance.hpp"
#include "hardware_chain.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A signalling NaN made quiet, as loading it onto the x87 stack does. Which
// NaN comes out of two NaN operands, one of them signalling, depends on the
// order the compiler loads them in (GCC and Clang differ); distance() loads
// both first, so the comparison gives the x87 chain quiet NaNs only.
float quiet(float value)
{
    return std::isnan(value) ? std::bit_cast<float>(bits(value) | 0x00400000) : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static ChainModel extended(64);
    static ChainModel doubles(53);
    float v[4] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    const Point p1{v[0], v[1]};
    const Point p2{v[2], v[3]};
    const float got = distance(p1, p2);
    if (!same(got, extended.distance(p1, p2)))
        std::abort();
    if constexpr (x87_long_double) {
        const Point q1{quiet(p1.x), quiet(p1.y)};
        const Point q2{quiet(p2.x), quiet(p2.y)};
        if (bits(got) != bits(hardware_chain<long double>(q1, q2)))
            std::abort();
    }
    if (!same(hardware_chain<double>(p1, p2), doubles.distance(p1, p2)))
        std::abort();
    return 0;
}
