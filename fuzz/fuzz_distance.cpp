// The distance chain on any two points: the same float as the exact model
// of the chain (or NaN where the model gives NaN).
#include "chain_model.hpp"
#include "distance.hpp"
#include "hardware_chain.hpp"

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static ChainModel extended(64);
    static ChainModel doubles(53);
    float v[4] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    const Point p1{v[0], v[1]};
    const Point p2{v[2], v[3]};
    if (!same(distance(p1, p2), extended.distance(p1, p2)))
        std::abort();
    if (!same(hardware_chain<double>(p1, p2), doubles.distance(p1, p2)))
        std::abort();
    return 0;
}
