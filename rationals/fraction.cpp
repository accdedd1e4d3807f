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
    // Over a zero denominator, counting the whole parts would never end, and
    // over a negative one it would run past the 32-bit range: both are
    // refused.
    if (fraction.denominator <= 0 || fraction.numerator < fraction.denominator)
        return std::nullopt;

    // Both positive here, so the quotient and the remainder are the count
    // of denominators the numerator holds and what is left of it.
    return Fraction{fraction.numerator % fraction.denominator, fraction.denominator,
                    fraction.numerator / fraction.denominator};
}
