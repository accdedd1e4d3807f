// The distance calculator: the integer chain of roundings checked against an
// exact model built on MPFR and, on x86, against the x87 unit itself, and the
// dialogue run as a person would at a terminal.
#include "closing_line.hpp"
#include "dialogue.hpp"
#include "distance.hpp"
#include "chain_model.hpp"
#include "float_text.hpp"
#include "hardware_chain.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>

namespace {

using harness::Dialogue;

const std::string program = "pointgap";

using float_text::printed;
using float_text::typed;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::string typed(const Point &p1, const Point &p2)
{
    return typed(p1.x) + " " + typed(p1.y) + " " + typed(p2.x) + " " + typed(p2.y);
}

// The same float, or NaN for both: the MPFR model has no NaN signs or payloads.
bool same_or_both_nan(float a, float b)
{
    return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

const std::string asks_point1 =
    "Ingresa los valores del punto 1\nprimero el valor de \"x\" y despues de \"y\"\n";
const std::string asks_point2 =
    "Ingresa los valores del punto 2\nprimero el valor de \"x\" y despues de \"y\"\n";
using dialogues::closing;

Dialogue row(std::string name, std::string input, const std::string &digits)
{
    return {std::move(name),
            std::move(input),
            {},
            asks_point1 + asks_point2 + "La distancia entre los 2 punstos es " + digits + "\n" +
                closing};
}

class PointgapDialogue : public testing::TestWithParam<Dialogue> {};

TEST_P(PointgapDialogue, PrintsExactly) { harness::expect_dialogue(program, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, PointgapDialogue,
    testing::Values(row("three_four_five", "0 0\n3 4\n", "5.000"),
                    row("shifted", "1 1\n4 5\n", "5.000"), row("swapped", "4 5\n1 1\n", "5.000"),
                    row("square_narrowed", "0 0\n4109 100\n", "4110.216"),
                    row("root_narrowed", "0 0\n100000 100000\n", "141421.359"),
                    row("coordinate_narrowed", "0 0\n16777217 0\n", "16777216.000"),
                    row("negative_and_fractional", "-2.5 1.25\n3.5 -7.75\n", "10.817"),
                    row("letter_at_first_prompt", "a\n3 4\n", "0.000"),
                    row("comma_decimal", "1,5 2\n", "1.000"), row("input_ends", "", "0.000"),
                    row("square_overflows", "0 0\n1.8447e19 0\n", "inf"),
                    row("just_below_overflow", "0 0\n1.8446e19 0\n", "18445999704337547264.000"),
                    // A square next to a float tie: a double chain would print 65457.395.
                    row("next_to_a_tie", "0.00124370761 0\n65457.3945 0\n", "65457.391"),
                    row("next_to_a_tie_swapped", "0 65457.3945\n0 0.00124370761\n", "65457.391"),
                    // An x87 unit's NaNs: inf - inf gives its negative NaN, and of
                    // two NaNs that differ only in sign the positive one goes on.
                    row("infinity_minus_infinity", "inf 0\ninf 0\n", "-nan"),
                    row("nans_of_both_signs", "-nan 0\nnan 0\n", "nan")),
    [](const auto &info) { return info.param.name; });

struct TiePoint {
    Point p1;
    Point p2;
    const char *digits;        // as the original platform prints them
    const char *double_digits; // what a chain in double precision prints
};

// Points whose square lies next to a float rounding midpoint, found with the
// model (scripts/tie_points.cpp): a chain in double precision
// rounds the square onto the midpoint and then to even, the 64-bit chain
// rounds it away, and the printed digits differ.
const TiePoint tie_points[] = {
    {{0.00124370761f, 0}, {65457.3945f, 0}, "65457.391", "65457.395"},
    {{-0.00143319194f, 0}, {103078.086f, 0}, "103078.094", "103078.086"},
    {{-0.00353516825f, 0}, {110006.039f, 0}, "110006.047", "110006.039"},
    {{-0.00221554423f, 0}, {126380.43f, 0}, "126380.430", "126380.438"},
    {{0.00686772913f, 0}, {216507.547f, 0}, "216507.531", "216507.547"},
    {{-0.0286727622f, 0}, {704398.625f, 0}, "704398.688", "704398.625"},
};

TEST(Distance, AgreesWithTheModelOnTheTablePoints)
{
    ChainModel model(64);
    const Point pairs[][2] = {{{0, 0}, {3, 4}},           {{1, 1}, {4, 5}},
                              {{0, 0}, {4109, 100}},      {{0, 0}, {100000, 100000}},
                              {{0, 0}, {16777217.0f, 0}}, {{-2.5f, 1.25f}, {3.5f, -7.75f}},
                              {{0, 0}, {1.8447e19f, 0}},  {{0, 0}, {1.8446e19f, 0}}};
    for (const auto &pair : pairs)
        EXPECT_EQ(printed(distance(pair[0], pair[1])), printed(model.distance(pair[0], pair[1])));
    EXPECT_EQ(printed(distance({0, 0}, {4109, 100})), "4110.216");
    EXPECT_EQ(printed(distance({0, 0}, {1.8447e19f, 0})), "inf");
}

TEST(Distance, TiePointsShowTheExtendedChain)
{
    ChainModel extended(64);
    ChainModel doubles(53);
    for (const TiePoint &t : tie_points) {
        SCOPED_TRACE(typed(t.p1, t.p2));
        EXPECT_EQ(printed(distance(t.p1, t.p2)), t.digits);
        EXPECT_EQ(printed(extended.distance(t.p1, t.p2)), t.digits);
        EXPECT_EQ(printed(hardware_chain<double>(t.p1, t.p2)), t.double_digits);
        EXPECT_EQ(printed(doubles.distance(t.p1, t.p2)), t.double_digits);
        if (x87_long_double) {
            EXPECT_EQ(bits(distance(t.p1, t.p2)), bits(hardware_chain<long double>(t.p1, t.p2)));
        }
    }
}

// Points where the roundings of a difference and of a sum decide the float:
// each exact value has 65 bits and lies half a unit of 64 bits above a
// midpoint between doubles. Rounded to 64 bits it goes down to even, onto
// that midpoint, and to a double then down to even again. Rounded straight
// to a double, or kept at 64 bits, it would be larger, and the distance
// would be the next float up.
// - The x difference 4097 + 2^-41 + 2^-52 becomes 4097, whose square is a
//   float tie that goes down to 16785408; with the y square 2.25 the root
//   lies just below a float midpoint, where one unit of the square shows.
// - The squares 2^48 + 2^25 (x difference 16777217) and 1 + 2^-5 + 2^-16
//   (y difference 1.01551235 - 3.37612853e-08) sum to (2^24 + 1)^2 as a
//   double, whose root 2^24 + 1 is a float tie that goes down.
TEST(Distance, RoundingsOfDifferenceAndSumDecideTheFloat)
{
    ChainModel model(64);
    const struct {
        Point p1;
        Point p2;
        float result;
    } cases[] = {
        {{-0x1.002p-41f, 0}, {4097, 1.5f}, 4097.0f},
        {{1, 3.37612853e-08f}, {16777218, 1.01551235f}, 16777216.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(typed(c.p1, c.p2));
        EXPECT_EQ(bits(distance(c.p1, c.p2)), bits(c.result));
        EXPECT_EQ(bits(model.distance(c.p1, c.p2)), bits(c.result));
        if (x87_long_double) {
            EXPECT_EQ(bits(hardware_chain<long double>(c.p1, c.p2)), bits(c.result));
        }
    }
}

// NaNs come out as an x87 unit delivers them, on every platform.
TEST(Distance, NansAsTheX87UnitGivesThem)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Point p1;
        Point p2;
        std::uint32_t result;
    } cases[] = {
        {{inf, 0}, {inf, 0}, 0xFFC00000}, // invalid: the negative NaN
        {{from_bits(0xFFC00000), 0}, {from_bits(0x7FC00000), 0}, 0x7FC00000}, // equal: positive
        {{from_bits(0xFFC00000), 0}, {0, 0}, 0xFFC00000}, // one NaN keeps its sign
        {{0, from_bits(0x7FC00000)}, {from_bits(0xFFC00001), 0}, 0xFFC00001}, // larger significand
        {{from_bits(0x7F800001), 0}, {0, 0}, 0x7FC00001}, // a signalling NaN made quiet
        {{0, 0}, {from_bits(0x7FC0FFFF), 0}, 0x7FC0FFFF}, // the payload survives
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(typed(c.p1, c.p2));
        EXPECT_EQ(bits(distance(c.p1, c.p2)), c.result);
        if (x87_long_double) {
            EXPECT_EQ(bits(hardware_chain<long double>(c.p1, c.p2)), c.result);
        }
    }
}

// Every point whose coordinates are zeros, subnormals, the edges of the
// float range, infinities or quiet NaNs.
TEST(Distance, AgreesWithTheModelOnSpecialValues)
{
    const std::uint32_t specials[] = {
        0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, // zeros, subnormals
        0x1A400000, 0x1C800000, 0x3F800000,                         // 1.5 * 2^-75, 2^-70, 1
        0x5F800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, // 2^64, largest, infinities
        0x7FC00000, 0xFFC00001};                                    // quiet NaNs
    ChainModel model(64);
    for (const std::uint32_t a : specials)
        for (const std::uint32_t b : specials)
            for (const std::uint32_t c : specials)
                for (const std::uint32_t d : specials) {
                    const Point p1{from_bits(a), from_bits(b)};
                    const Point p2{from_bits(c), from_bits(d)};
                    const float got = distance(p1, p2);
                    ASSERT_TRUE(same_or_both_nan(got, model.distance(p1, p2))) << typed(p1, p2);
                    if (x87_long_double) {
                        ASSERT_EQ(bits(got), bits(hardware_chain<long double>(p1, p2)))
                            << typed(p1, p2);
                    }
                }
}

// A float of random significand, sign and exponent in [low, high].
float random_float(std::mt19937_64 &random, int low, int high)
{
    std::uniform_int_distribution<int> exponent(low, high);
    std::uniform_real_distribution<float> significand(1.0f, 2.0f);
    const float magnitude = std::ldexp(significand(random), exponent(random));
    return random() % 2 ? magnitude : -magnitude;
}

unsigned long long from_environment(const char *name, unsigned long long otherwise)
{
    const char *text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// POINTGAP_POINTS and POINTGAP_SEED ask for more points, or other ones.
TEST(Distance, AgreesWithTheModelOnRandomPoints)
{
    const unsigned long long points = from_environment("POINTGAP_POINTS", POINTGAP_RANDOM_POINTS);
    ChainModel extended(64);
    ChainModel doubles(53);
    std::mt19937_64 random(from_environment("POINTGAP_SEED", 4109));
    // Magnitudes: subnormal and tiny, squares in the subnormal range,
    // fractional, integral, near 2^24, near the overflow of the squares at
    // about 2^64, and mixed within a point.
    const int ranges[][2] = {{-149, -120}, {-80, -60}, {-20, 0}, {0, 23},
                             {23, 25},     {62, 64},   {-40, 64}};
    for (unsigned long long n = 0; n < points; ++n) {
        const auto &range = ranges[n % std::size(ranges)];
        auto pick = [&] {
            return random() % 8 == 0 ? 0.0f : random_float(random, range[0], range[1]);
        };
        Point p1{pick(), pick()};
        Point p2{pick(), pick()};
        if (n % 12 == 11) // integral coordinates near 2^24
            p2 = {std::round(p2.x), std::round(p2.y)};
        const float expected = extended.distance(p1, p2);
        const float got = distance(p1, p2);
        ASSERT_TRUE(same_or_both_nan(got, expected))
            << typed(p1, p2) << ": " << typed(got) << " instead of " << typed(expected);
        if (x87_long_double) {
            ASSERT_EQ(bits(got), bits(hardware_chain<long double>(p1, p2))) << typed(p1, p2);
        }
        ASSERT_EQ(hardware_chain<double>(p1, p2), doubles.distance(p1, p2));
    }
}

} // namespace
