#include "distance.hpp"

#include <cmath>

namespace {

// The square of a coordinate difference, as pow(d, 2.0) gives it on an x87
// unit: the exact product rounded to 64 bits, then straight to a float.
// Writing pow() here would let the compiler turn it into a double multiply,
// which rounds to 53 bits first and can land on a float tie.
template <typename Wide> float square(float from, float to)
{
    const double difference = static_cast<double>(static_cast<Wide>(to) - static_cast<Wide>(from));
    const Wide wide = difference;
    return static_cast<float>(wide * wide);
}

template <typename Wide> float chain(const Point &p1, const Point &p2)
{
    const float x_square = square<Wide>(p1.x, p2.x);
    const float y_square = square<Wide>(p1.y, p2.y);
    const double sum =
        static_cast<double>(static_cast<Wide>(x_square) + static_cast<Wide>(y_square));
    return static_cast<float>(std::sqrt(static_cast<Wide>(sum)));
}

} // namespace

float distance(const Point &p1, const Point &p2)
{
    if constexpr (extended_chain)
        return chain<long double>(p1, p2);
    else
        return chain<double>(p1, p2);
}

float distance_in_double(const Point &p1, const Point &p2) { return chain<double>(p1, p2); }
