#pragma once

#include <cstdint>
#include <optional>

// A fraction with a whole part: numerator, denominator, whole part, in the
// order the converter keeps them. Fractions are never reduced.
struct Fraction {
    std::int32_t numerator;
    std::int32_t denominator;
    std::int32_t whole;
};

// The mixed number whole + numerator/denominator as one fraction:
// whole * denominator + numerator over the same denominator, signs as typed,
// wrapping modulo 2^32. The whole part of the result is 0.
Fraction to_fraction(const Fraction &mixed);

// The fraction as a mixed number: the whole part is the number of times the
// denominator goes into the numerator, the numerator what is left. Refused
// (no value) unless the denominator is positive and the numerator at least
// the denominator.
std::optional<Fraction> to_mixed(const Fraction &fraction);
