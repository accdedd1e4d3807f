#include "fraction.hpp"

#include "int32.hpp"

Fraction to_fraction(const Fraction &mixed)
{
    const std::int32_t numerator =
        int32::add(int32::mul(mixed.whole, mixed.denominator), mixed.numerator);
    return {numerator, mixed.denominator, 0};
}

std::optional<Fraction> to_mixed(const Fraction &fraction)
{
    // Over a zero denominator the subtraction would never end, and over a
    // negative one it would run past the 32-bit range: both are refused.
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
