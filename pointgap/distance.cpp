// The distance chain with integer arithmetic only. Every intermediate is a
// value of the x87 extended format (64-bit significand); narrowing it to a
// double or a float rounds the 64-bit value again, as storing an x87
// register does, so the double roundings of the original chain happen here
// too. The extended exponent range is never approached: from float inputs
// every intermediate lies between 2^-300 and 2^260, or is 0, infinite or NaN.
#include "distance.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == sizeof(std::uint32_t),
              "float must be IEEE single precision");

using std::uint64_t;

// std::bit_cast, or the compiler builtin behind it where the standard
// library predates it (the WebAssembly build's).
template <class To, class From> constexpr To bit_cast(const From &from)
{
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

constexpr uint64_t top_bit = uint64_t{1} << 63;

// An unsigned 128-bit integer.
struct U128 {
    uint64_t high;
    uint64_t low;
};

bool operator==(U128 a, U128 b) { return a.high == b.high && a.low == b.low; }
bool operator<(U128 a, U128 b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }

U128 operator+(U128 a, U128 b)
{
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

// a - b for b <= a.
U128 operator-(U128 a, U128 b)
{
    return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
}

// v * 2^n for 0 <= n < 128; the bits shifted past the top are lost.
U128 shifted_left(U128 v, int n)
{
    if (n == 0)
        return v;
    if (n >= 64)
        return {v.low << (n - 64), 0};
    return {v.high << n | v.low >> (64 - n), v.low << n};
}

// floor(v / 2^n) for n >= 0; `lost` is set when a nonzero bit is dropped.
U128 shifted_right(U128 v, int n, bool &lost)
{
    if (n == 0)
        return v;
    if (n >= 128) {
        lost = lost || v.high != 0 || v.low != 0;
        return {0, 0};
    }
    if (n >= 64) {
        lost = lost || v.low != 0 || (n > 64 && v.high << (128 - n) != 0);
        return {0, v.high >> (n - 64)};
    }
    lost = lost || v.low << (64 - n) != 0;
    return {v.high >> n, v.low >> n | v.high << (64 - n)};
}

int bit_length(U128 v) { return v.high != 0 ? 64 + std::bit_width(v.high) : std::bit_width(v.low); }

// The full product of two 64-bit integers, from 32-bit halves.
U128 product(uint64_t a, uint64_t b)
{
    const uint64_t mask = 0xFFFFFFFF;
    const uint64_t a_low = a & mask, a_high = a >> 32;
    const uint64_t b_low = b & mask, b_high = b >> 32;
    const uint64_t low_low = a_low * b_low;
    const uint64_t high_low = a_high * b_low;
    const uint64_t low_high = a_low * b_high;
    const uint64_t high_high = a_high * b_high;
    // The middle column: at most 3 * (2^32 - 1), no overflow.
    const uint64_t middle = (low_low >> 32) + (high_low & mask) + (low_high & mask);
    return {high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & mask)};
}

// floor(sqrt(n)), which is below 2^64, and n minus its square: two bits of
// n at a time from the top, as a square root is taken by hand.
uint64_t integer_root(U128 n, U128 &remainder)
{
    U128 rest{0, 0};
    uint64_t root = 0;
    for (int pair = 63; pair >= 0; --pair) {
        const uint64_t digits = (pair >= 32 ? n.high >> (2 * pair - 64) : n.low >> (2 * pair)) & 3;
        rest = shifted_left(rest, 2) + U128{0, digits};
        const U128 trial = shifted_left(U128{0, root}, 2) + U128{0, 1}; // 4 * root + 1
        root <<= 1;
        if (!(rest < trial)) {
            rest = rest - trial;
            root |= 1;
        }
    }
    remainder = rest;
    return root;
}

enum class Kind { zero, finite, infinite, nan };

// A value of the x87 extended format. A finite one is significand * 2^exponent
// with the significand's top bit set; a NaN keeps its 64-bit significand
// (integer bit and quiet bit set) and its sign.
struct Extended {
    Kind kind;
    bool negative;
    int exponent;
    uint64_t significand;
};

constexpr Extended positive_zero{Kind::zero, false, 0, 0};
// What an invalid operation delivers: the negative quiet NaN with no payload.
constexpr Extended indefinite{Kind::nan, true, 0, top_bit | top_bit >> 1};

// The float as an x87 unit loads it: exact, a signalling NaN made quiet.
Extended loaded(float value)
{
    const auto bits = bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    const uint64_t fraction = bits & 0x7FFFFF;
    if (biased == 0xFF)
        return fraction != 0
                   ? Extended{Kind::nan, negative, 0, top_bit | top_bit >> 1 | fraction << 40}
                   : Extended{Kind::infinite, negative, 0, 0};
    if (biased == 0 && fraction == 0)
        return {Kind::zero, negative, 0, 0};
    const uint64_t significand = biased != 0 ? fraction | 0x800000 : fraction;
    const int exponent = biased != 0 ? biased - 150 : -149;
    const int shift = 64 - std::bit_width(significand);
    return {Kind::finite, negative, exponent - shift, significand << shift};
}

// The float of a value already narrowed to float precision and range.
float stored(const Extended &x)
{
    std::uint32_t bits = x.negative ? 0x80000000u : 0;
    switch (x.kind) {
    case Kind::zero: break;
    case Kind::infinite: bits |= 0x7F800000; break;
    case Kind::nan:
        bits |= 0x7F800000 | static_cast<std::uint32_t>(x.significand >> 40 & 0x7FFFFF);
        break;
    case Kind::finite:
        if (const int top = x.exponent + 63; top >= -126)
            bits |= static_cast<std::uint32_t>(top + 127) << 23 |
                    static_cast<std::uint32_t>(x.significand >> 40 & 0x7FFFFF);
        else // subnormal: a multiple of 2^-149
            bits |= static_cast<std::uint32_t>(x.significand >> (-149 - x.exponent));
        break;
    }
    return bit_cast<float>(bits);
}

// (magnitude + f) * 2^exponent rounded to 64 bits, to nearest, ties to even,
// where f is 0, or somewhere strictly between 0 and 1 if `sticky`. With
// sticky set the magnitude must have at least 65 bits, so that f lies below
// the bits that decide the rounding.
Extended rounded(bool negative, U128 magnitude, int exponent, bool sticky)
{
    const int shift = 128 - bit_length(magnitude);
    const U128 m = shifted_left(magnitude, shift);
    uint64_t significand = m.high;
    int result_exponent = exponent - shift + 64;
    const bool half = (m.low & top_bit) != 0;
    const bool beyond_half = (m.low << 1) != 0 || sticky;
    if (half && (beyond_half || (significand & 1) != 0)) {
        if (++significand == 0) {
            significand = top_bit;
            ++result_exponent;
        }
    }
    return {Kind::finite, negative, result_exponent, significand};
}

// Of two operands, at least one a quiet NaN, the NaN an x87 unit delivers:
// the NaN operand, or of two the one with the larger significand, and where
// the significands are equal the positive one.
Extended chosen_nan(const Extended &a, const Extended &b)
{
    if (a.kind != Kind::nan)
        return b;
    if (b.kind != Kind::nan || a.significand > b.significand)
        return a;
    if (b.significand > a.significand)
        return b;
    return a.negative ? b : a;
}

// a + b, exact and then rounded to 64 bits.
Extended sum(Extended a, Extended b)
{
    if (a.kind == Kind::nan || b.kind == Kind::nan)
        return chosen_nan(a, b);
    if (a.kind == Kind::infinite && b.kind == Kind::infinite)
        return a.negative == b.negative ? a : indefinite;
    if (a.kind == Kind::infinite || b.kind == Kind::zero)
        return a.kind == Kind::zero ? Extended{Kind::zero, a.negative && b.negative, 0, 0} : a;
    if (b.kind == Kind::infinite || a.kind == Kind::zero)
        return b;
    if (b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand))
        std::swap(a, b); // now |a| >= |b|
    // a with its top bit at bit 126, b aligned below it: exact where the gap
    // is at most 63 bits, and otherwise b's lost bits are summed up in sticky.
    // Then |a| - |b| is above 2^125, so a sticky value has 126 bits or more.
    const int gap = a.exponent - b.exponent;
    const U128 big = shifted_left(U128{0, a.significand}, 63);
    bool sticky = false;
    const U128 small = gap <= 63 ? shifted_left(U128{0, b.significand}, 63 - gap)
                                 : shifted_right(U128{0, b.significand}, gap - 63, sticky);
    const int exponent = a.exponent - 63;
    if (a.negative == b.negative)
        return rounded(a.negative, big + small, exponent, sticky);
    // big - (small + f) = (big - small - 1) + (1 - f)
    const U128 magnitude = big - small - U128{0, sticky ? 1u : 0u};
    if (magnitude == U128{0, 0} && !sticky)
        return positive_zero;
    return rounded(a.negative, magnitude, exponent, sticky);
}

// to - from, exact and then rounded to 64 bits.
Extended difference(const Extended &to, Extended from)
{
    if (to.kind == Kind::nan || from.kind == Kind::nan)
        return chosen_nan(to, from);
    from.negative = !from.negative;
    return sum(to, from);
}

// x * x, exact and then rounded to 64 bits.
Extended square(const Extended &x)
{
    if (x.kind != Kind::finite)
        return x.kind == Kind::nan ? x : Extended{x.kind, false, 0, 0};
    return rounded(false, product(x.significand, x.significand), 2 * x.exponent, false);
}

// The square root of x, correctly rounded to 64 bits.
Extended root(const Extended &x)
{
    if (x.kind == Kind::nan || x.kind == Kind::zero)
        return x;
    if (x.negative)
        return indefinite;
    if (x.kind == Kind::infinite)
        return x;
    // n = significand * 2^shift, from 2^126 to 2^128, with an even exponent
    // left over: x = n * 2^(2k), and the root of n has exactly 64 bits.
    const int shift = (x.exponent & 1) != 0 ? 63 : 64;
    const U128 n = shifted_left(U128{0, x.significand}, shift);
    int exponent = (x.exponent - shift) / 2;
    U128 remainder;
    uint64_t significand = integer_root(n, remainder);
    // The root is r + f with n = r^2 + remainder: f > 1/2 exactly when
    // n > r^2 + r + 1/4, that is remainder > r (it is never 1/2).
    if (U128{0, significand} < remainder) {
        if (++significand == 0) {
            significand = top_bit;
            ++exponent;
        }
    }
    return {Kind::finite, false, exponent, significand};
}

// x rounded again, to nearest, ties to even, to a format of `precision`
// significant bits whose smallest subnormal is 2^min_exponent and whose
// finite values stay below 2^limit. A NaN keeps the top bits of its
// significand.
Extended narrowed(const Extended &x, int precision, int min_exponent, int limit)
{
    if (x.kind == Kind::nan)
        return {Kind::nan, x.negative, 0, x.significand & ~((uint64_t{1} << (64 - precision)) - 1)};
    if (x.kind != Kind::finite)
        return x;
    const int lowest = std::max(x.exponent + 64 - precision, min_exponent); // of the kept bits
    const int shift = lowest - x.exponent; // 64 - precision or more
    if (shift > 64)
        return {Kind::zero, x.negative, 0, 0}; // below half the smallest subnormal
    const uint64_t kept = shift == 64 ? 0 : x.significand >> shift;
    const uint64_t dropped = shift == 64 ? x.significand : x.significand << (64 - shift);
    uint64_t q = kept;
    if ((dropped & top_bit) != 0 && ((dropped << 1) != 0 || (kept & 1) != 0))
        ++q;
    if (q == 0)
        return {Kind::zero, x.negative, 0, 0};
    const int length = std::bit_width(q);
    if (lowest + length > limit)
        return {Kind::infinite, x.negative, 0, 0};
    return {Kind::finite, x.negative, lowest + length - 64, q << (64 - length)};
}

Extended as_double(const Extended &x) { return narrowed(x, 53, -1074, 1024); }
Extended as_float(const Extended &x) { return narrowed(x, 24, -149, 128); }

// pow(to - from, 2.0) stored as a float: the difference at 64 bits passed
// on as a double, squared at 64 bits, then narrowed to a float.
Extended square_of_difference(float from, float to)
{
    return as_float(square(as_double(difference(loaded(to), loaded(from)))));
}

} // namespace

float distance(const Point &p1, const Point &p2)
{
    const Extended x_square = square_of_difference(p1.x, p2.x);
    const Extended y_square = square_of_difference(p1.y, p2.y);
    return stored(as_float(root(as_double(sum(x_square, y_square)))));
}
