#pragma once

// A point of the plane in single precision, x first.
struct Point {
    float x;
    float y;
};

// The distance through the original platform's chain of roundings, each to
// nearest, ties to even: each coordinate difference formed at 64-bit
// significand and passed on as a double, each square rounded to 64 bits and
// stored as a float, the sum of the two floats at 64 bits passed on as a
// double, and its root rounded to 64 bits and stored as a float. That is the
// x87 extended format of long double on x86; here every step is done with
// integers, so every platform gets the same float, NaNs included (they
// propagate as an x87 unit propagates them).
float distance(const Point &p1, const Point &p2);
