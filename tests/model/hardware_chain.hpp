#pragma once

#include "distance.hpp"

#include <cmath>
#include <limits>

// True where long double is the x87 extended format (64-bit significand):
// there hardware_chain<long double> is the original chain as the x87 unit
// forms it, and distance() must give the same float bit for bit.
inline constexpr bool x87_long_double = std::numeric_limits<long double>::digits == 64;

namespace hardware {

// The square of a coordinate difference, as pow(d, 2.0) gives it on an x87
// unit: the exact product rounded to Wide, then straight to a float.
// Writing pow() here would let the compiler turn it into a double multiply,
// which rounds to 53 bits first and can land on a float tie.
template <typename Wide> float square(float from, float to)
{
    const double difference = static_cast<double>(static_cast<Wide>(to) - static_cast<Wide>(from));
    const Wide wide = difference;
    return static_cast<float>(wide * wide);
}

} // namespace hardware

// The distance chain in the machine's own floating-point types: each
// difference and product at the precision of Wide, the difference and the
// sum passed on as doubles, the squares and the root stored as floats. With
// Wide = double it is the chain in double precision throughout.
template <typename Wide> float hardware_chain(const Point &p1, const Point &p2)
{
    const float x_square = hardware::square<Wide>(p1.x, p2.x);
    const float y_square = hardware::square<Wide>(p1.y, p2.y);
    const double sum =
        static_cast<double>(static_cast<Wide>(x_square) + static_cast<Wide>(y_square));
    return static_cast<float>(std::sqrt(static_cast<Wide>(sum)));
}
