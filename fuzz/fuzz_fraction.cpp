// The fraction conversions on any numbers: no undefined behaviour, the
// product and sum wrap modulo 2^32, and a fraction is refused exactly when
// its denominator is not positive or its numerator is below it.
#include "fraction.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::int32_t v[3] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    const Fraction typed{v[0], v[1], v[2]};

    const Fraction whole = to_fraction(typed);
    const auto expected = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(typed.whole) * typed.denominator) +
        static_cast<std::uint64_t>(typed.numerator));
    if (static_cast<std::uint32_t>(whole.numerator) != expected ||
        whole.denominator != typed.denominator || whole.whole != 0)
        std::abort();

    const bool refused = typed.denominator <= 0 || typed.numerator < typed.denominator;
    const auto mixed = to_mixed(typed);
    if (mixed.has_value() == refused)
        std::abort();
    if (mixed && (mixed->whole != typed.numerator / typed.denominator ||
                  mixed->numerator != typed.numerator % typed.denominator ||
                  mixed->denominator != typed.denominator))
        std::abort();
    return 0;
}
