// The fraction converter: the conversions, and the dialogue run as a person
// would at a terminal.
#include "closing_line.hpp"
#include "dialogue.hpp"
#include "fraction.hpp"
#include "subtraction_model.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>

namespace {

using harness::Dialogue;

const std::string program = "rationals";

// Expected outputs are made by plain joining of these pieces in the order the program prints them,
// so each piece carries its own line end. A prompt changed in the program is changed here once,
// for every row that uses it.
const std::string menu = "Elige una opcion del menu\n"
                         "1  --  Convertir un numero mixto a una fraccion\n"
                         "2  --  Convertir una fraccion a un numero mixto\n";
const std::string asks_mixed = "Ingresa el numero mixto a convertir\n"
                               "Ingresa el numero entero, despues el numerador y el denominador\n";
const std::string asks_fraction = "Ingresa la fraccion a convertir\n"
                                  "Ingresa primero el numerador y despues el denominador\n";
using dialogues::closing;

// The key "1" takes the first menu entry, while the numbers arrive separately as input lines.
// `line` is the whole result line and must end with its own newline, since the closing text
// follows it directly.
Dialogue to_fraction_row(std::string name, std::string input, std::string line)
{
    return {std::move(name), std::move(input), {"1"}, menu + asks_mixed + line + closing};
}

// As above for the second menu entry: `line` is either a conversion or what refused() gives.
Dialogue to_mixed_row(std::string name, std::string input, std::string line)
{
    return {std::move(name), std::move(input), {"2"}, menu + asks_fraction + line + closing};
}

// The fraction is given as the program reads it, not as typed: the input "7" alone has no
// denominator, which counts as 0, so its row expects refused("7/0").
std::string refused(const std::string &fraction)
{
    return fraction + " no se puede transformar en un numero mixto\n";
}

// An empty fixture is enough: it gives the three tables below one suite to join, so a single test
// body serves them all.
class RationalsDialogue : public testing::TestWithParam<Dialogue> {};

TEST_P(RationalsDialogue, PrintsExactly) { harness::expect_dialogue(program, GetParam()); }

// The numerator printed is whole * denominator + numerator, never reduced: -2 1/3 gives -2 * 3 + 1
// = -5. In "wraps", 70000 * 70000 + 1 = 4900000001, less 2^32, is 605032705. A number that cannot
// be read counts as 0, so "1 x" keeps its whole part 1 and gives 1 * 0 + 0 = 0 over 0.
INSTANTIATE_TEST_SUITE_P(
    ToFraction, RationalsDialogue,
    testing::Values(to_fraction_row("proper", "2 1 3\n", "2 1/3  =  7/3\n"),
                    to_fraction_row("no_whole", "0 3 4\n", "0 3/4  =  3/4\n"),
                    to_fraction_row("not_reduced", "1 5 3\n", "1 5/3  =  8/3\n"),
                    to_fraction_row("signs_as_typed", "-2 1 3\n", "-2 1/3  =  -5/3\n"),
                    to_fraction_row("zero_denominator", "2 1 0\n", "2 1/0  =  1/0\n"),
                    to_fraction_row("wraps", "70000 1 70000\n",
                                    "70000 1/70000  =  605032705/70000\n"),
                    to_fraction_row("failed_read", "1 x\n", "1 0/0  =  0/0\n"),
                    to_fraction_row("input_ends", "", "0 0/0  =  0/0\n")),
    [](const auto &info) { return info.param.name; });

// A fraction is converted only when its denominator is above 0 and its numerator is at least the
// denominator. Equality is enough, so 4/4 becomes 1 0/4, but -2/-2 is refused although its
// numerator is no smaller. Row names must be unique within one table only, which is why "proper"
// and "input_ends" can appear in both.
INSTANTIATE_TEST_SUITE_P(
    ToMixed, RationalsDialogue,
    testing::Values(to_mixed_row("improper", "5 2\n", "5/2  =  2 1/2\n"),
                    to_mixed_row("twelve_fifths", "12 5\n", "12/5  =  2 2/5\n"),
                    to_mixed_row("whole_one", "4 4\n", "4/4  =  1 0/4\n"),
                    to_mixed_row("over_one", "7 1\n", "7/1  =  7 0/1\n"),
                    to_mixed_row("proper", "1 2\n", refused("1/2")),
                    to_mixed_row("zero_numerator", "0 5\n", refused("0/5")),
                    to_mixed_row("negative_numerator", "-7 2\n", refused("-7/2")),
                    to_mixed_row("below_zero_denominator", "-3 0\n", refused("-3/0")),
                    to_mixed_row("below_negative_denominator", "-5 -2\n", refused("-5/-2")),
                    // A denominator of 0 or less is always refused.
                    to_mixed_row("zero_over_zero", "0 0\n", refused("0/0")),
                    to_mixed_row("above_zero_denominator", "5 0\n", refused("5/0")),
                    to_mixed_row("above_negative_denominator", "5 -2\n", refused("5/-2")),
                    to_mixed_row("at_negative_denominator", "-2 -2\n", refused("-2/-2")),
                    to_mixed_row("just_above_negative", "-1 -2\n", refused("-1/-2")),
                    to_mixed_row("largest_over_smallest", "2147483647 -2147483648\n",
                                 refused("2147483647/-2147483648")),
                    to_mixed_row("no_denominator", "7\n", refused("7/0")),
                    to_mixed_row("denominator_not_a_number", "7 x\n", refused("7/0")),
                    to_mixed_row("input_ends", "", refused("0/0")),
                    to_mixed_row("largest_quotient", "2147483647 1\n",
                                 "2147483647/1  =  2147483647 0/1\n")),
    [](const auto &info) { return info.param.name; });

// A key that sends several bytes must count as one invalid choice, even when a valid digit is
// among them, as in the function key and Alt-2. The Alt-2 literal is split in two because a hex
// escape takes every hex digit that follows: "\x1b2" would be a single, different escape.
INSTANTIATE_TEST_SUITE_P(
    Menu, RationalsDialogue,
    testing::Values(
        Dialogue{"other_key", "", {"3"}, menu + "Opcion no valida\n" + closing},
        Dialogue{"enter", "", {"\r"}, menu + "Opcion no valida\n" + closing},
        Dialogue{"arrow_key", "", {"\x1b[A"}, menu + "Opcion no valida\n" + closing},
        Dialogue{"function_key", "", {"\x1b[11~"}, menu + "Opcion no valida\n" + closing},
        Dialogue{"utf8_n_tilde", "", {"\xc3\xb1"}, menu + "Opcion no valida\n" + closing},
        Dialogue{"alt_2",
                 "",
                 {"\x1b"
                  "2"},
                 menu + "Opcion no valida\n" + closing}),
    [](const auto &info) { return info.param.name; });

TEST(RationalsWithoutTerminal, NoChoiceAndNoWait)
{
    // With no key to read, the menu choice ends as an invalid key does, and the closing text is
    // still printed.
    harness::expect_dialogue_without_terminal(
        program, {"no_terminal", "", {}, menu + "Opcion no valida\n" + closing});
}

// Fractions are initialised as numerator, denominator, whole, but shown whole part first: {1, 3,
// 2} gives "2 1/3".
std::string show(const Fraction &f)
{
    return std::to_string(f.whole) + " " + std::to_string(f.numerator) + "/" +
           std::to_string(f.denominator);
}

TEST(ToMixed, QuotientAndRemainderMatchDivision)
{
    // The candidates are 64-bit because denominator + 1 would overflow an int for INT_MAX.
    for (std::int32_t denominator : {1, 2, 3, 7, 1000, 65536, INT_MAX - 1, INT_MAX})
        for (std::int64_t wide :
             {std::int64_t{denominator}, denominator + std::int64_t{1}, std::int64_t{99999},
              std::int64_t{2000000011}, std::int64_t{INT_MAX}}) {
            // Skips proper fractions, which to_mixed refuses, and values beyond 32 bits. For
            // 65536, the candidate 99999 stays and must give 1 34463/65536.
            if (wide < denominator || wide > INT_MAX)
                continue;
            const auto numerator = static_cast<std::int32_t>(wide);
            const auto mixed = to_mixed({numerator, denominator, 0});
            // Must stop the test on failure, as the next check reads the value.
            ASSERT_TRUE(mixed.has_value());
            EXPECT_EQ(show(*mixed),
                      show({numerator % denominator, denominator, numerator / denominator}));
        }
}

// Turning a refusal into text lets one string comparison check both whether a fraction is
// converted and what it becomes.
std::string show(const std::optional<Fraction> &f) { return f ? show(*f) : "refused"; }

// The quotient and the remainder against the subtraction loop they stand
// for: edge values, the largest quotients among them, then random fractions.
TEST(ToMixed, AgreesWithTheSubtractionLoop)
{
    const Fraction edges[] = {{1, 1, 0},
                              {2, 1, 0},
                              {INT_MAX, 1, 0},
                              {INT_MAX, 2, 0},
                              {INT_MAX, 46341, 0},
                              {INT_MAX, 65536, 0},
                              {INT_MAX, INT_MAX - 1, 0},
                              {INT_MAX, INT_MAX, 0},
                              {INT_MAX - 1, INT_MAX, 0},
                              {65536, 65536, 0},
                              {65537, 65536, 0},
                              {7, 2, 99}, // a whole part already there is not added to
                              {0, 1, 0},
                              {-1, 1, 0},
                              {INT_MIN, 1, 0},
                              {INT_MIN, INT_MIN, 0},
                              {INT_MAX, 0, 0},
                              {INT_MAX, -1, 0},
                              {0, 0, 0}};
    for (const Fraction &f : edges)
        EXPECT_EQ(show(to_mixed(f)), show(mixed_by_subtraction(f))) << show(f);

    // Denominators of every size, numerators of either sign with up to 2^16
    // whole parts, so that the loop stays quick.
    std::mt19937 random(20261213);
    // The shift varies the size: 31 leaves 0 or 1, while 0 keeps all 32 bits, the only case where
    // the cast can give a negative denominator.
    std::uniform_int_distribution<int> bits(0, 31);
    for (int n = 0; n < 20000; ++n) {
        const auto denominator = static_cast<std::int32_t>(random() >> bits(random));
        // Widened before abs, since the absolute value of INT_MIN does not fit in 32 bits. A
        // denominator of 3 allows numerators up to 196608; from 32768 on, INT_MAX is the limit.
        const std::int64_t most =
            std::min<std::int64_t>(INT_MAX, std::abs(std::int64_t{denominator}) << 16);
        // Both ends are included, so a denominator of 0 leaves just the numerator 0. INT_MIN is
        // never drawn as a numerator; the edge table covers it.
        std::uniform_int_distribution<std::int64_t> numerators(-most, most);
        const Fraction f{static_cast<std::int32_t>(numerators(random)), denominator, 0};
        ASSERT_EQ(show(to_mixed(f)), show(mixed_by_subtraction(f))) << show(f);
    }
}

TEST(ToMixed, RefusesWhatCannotBeConverted)
{
    // The comparison with the loop would also pass if both sides wrongly accepted a fraction, so
    // refusal is checked here directly. The list type is spelled out because nested braces give
    // the loop no type to deduce.
    for (const Fraction &f : std::initializer_list<Fraction>{{1, 2, 0},
                                                             {-7, 2, 0},
                                                             {0, 0, 0},
                                                             {5, 0, 0},
                                                             {INT_MAX, 0, 0},
                                                             {5, -2, 0},
                                                             {-1, -2, 0},
                                                             {INT_MAX, INT_MIN, 0},
                                                             {INT_MIN, INT_MIN, 0},
                                                             {INT_MIN, 1, 0}})
        EXPECT_FALSE(to_mixed(f).has_value()) << show(f);
}

TEST(ToFraction, WrapsModulo2To32)
{
    // The whole part comes back as 0, having moved into the numerator. INT_MAX * 2 + 1 is 2^32 -
    // 1, which reads as -1; INT_MAX + 1 becomes -2^31; and INT_MIN * -1 - 1 is 2^31 - 1, which
    // fits again although the product alone does not.
    EXPECT_EQ(show(to_fraction({1, 70000, 70000})), "0 605032705/70000");
    EXPECT_EQ(show(to_fraction({1, 2, INT_MAX})), "0 -1/2");
    EXPECT_EQ(show(to_fraction({INT_MAX, 1, 1})), "0 -2147483648/1");
    EXPECT_EQ(show(to_fraction({-1, -1, INT_MIN})), "0 2147483647/-1");
}

} // namespace
