#pragma once

#include <limits>

// A point of the plane in single precision, x first.
struct Point {
    float x;
    float y;
};

// True where long double is the x87 extended format (64-bit significand),
// so the distance can be formed exactly as the original platform formed it.
inline constexpr bool extended_chain = std::numeric_limits<long double>::digits == 64;

// The distance through the original chain of roundings: each difference at
// 64-bit significand passed on as a double, each square rounded to 64 bits
// and stored as a float, the sum of the floats at 64 bits passed on as a
// double, and its root rounded to 64 bits and returned as a float. Where
// long double is not that format, this is distance_in_double.
float distance(const Point &p1, const Point &p2);

// The same chain with every intermediate in double precision.
float distance_in_double(const Point &p1, const Point &p2);
