#pragma once

#include "fraction.hpp"

#include <optional>

// The fraction as a mixed number the way the converter first counted it:
// one subtraction of the denominator per whole part. Up to 2^31 passes.
inline std::optional<Fraction> mixed_by_subtraction(const Fraction &fraction)
{
    if (fraction.denominator <= 0 || fraction.numerator < fraction.denominator)
        return std::nullopt;
    // Stays within range: the numerator only falls, and never below 0.
    Fraction mixed{fraction.numerator, fraction.denominator, 0};
    while (mixed.numerator >= mixed.denominator) {
        mixed.numerator -= mixed.denominator;
        ++mixed.whole;
    }
    return mixed;
}
