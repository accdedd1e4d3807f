// The two-number calculators, addsub and refsum, run as a person would at a
// terminal.
#include "dialogue.hpp"

namespace {

using harness::Dialogue;

const std::string addsub = "addsub";
const std::string refsum = "refsum";

// Builds the complete expected output from the two results. The rows give those results as
// literals, so the test never does the wrapping arithmetic itself.
Dialogue addsub_row(std::string name, std::string input, int sum, int difference)
{
    return {std::move(name),
            std::move(input),
            {},
            "Dame 2 numeros\nLa suma es = " + std::to_string(sum) +
                "\nLa resta es = " + std::to_string(difference) + "\n"};
}

// Takes the equation as finished text, so a row also pins how the operands are echoed, such as a 0
// for one that was missing.
Dialogue refsum_row(std::string name, std::string input, std::string equation)
{
    return {std::move(name), std::move(input), {}, "Ingresa 2 numeros\n" + equation + "\n"};
}

// Each program has its own fixture class, which keeps the two tables apart although both use the
// prefix Table and share row names.
class AddsubDialogue : public testing::TestWithParam<Dialogue> {};

TEST_P(AddsubDialogue, PrintsExactly) { harness::expect_dialogue(addsub, GetParam()); }

// Sum and difference wrap independently. 2147483647 + 1 wraps to -2147483648 while its difference
// fits; -2147483648 - 1 is -2147483649, and adding 2^32 gives 2147483647. The closing lambda makes
// the row name part of the test name, so names must be unique within the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AddsubDialogue,
    testing::Values(addsub_row("first_larger", "7 3\n", 10, 4),
                    addsub_row("second_larger", "3 7\n", 10, -4),
                    addsub_row("negative", "-5 2\n", -3, -7), addsub_row("zeros", "0 0\n", 0, 0),
                    addsub_row("sum_wraps", "2147483647 1\n", -2147483648, 2147483646),
                    addsub_row("smallest_plus_one", "-2147483648 1\n", -2147483647, 2147483647),
                    addsub_row("difference_wraps", "-2147483648 -1\n", 2147483647, -2147483647),
                    addsub_row("across_lines", "12\n\n-30\n", -18, 42),
                    // A number the read does not deliver counts as 0.
                    addsub_row("second_missing", "5\n", 5, 5),
                    addsub_row("second_not_a_number", "5 x\n", 5, 5),
                    addsub_row("nothing", "", 0, 0)),
    [](const auto &info) { return info.param.name; });

class RefsumDialogue : public testing::TestWithParam<Dialogue> {};

TEST_P(RefsumDialogue, PrintsExactly) { harness::expect_dialogue(refsum, GetParam()); }

// Both ends of the range are crossed: -2147483648 + -1 comes back as 2147483647, with the operands
// still printed as typed.
INSTANTIATE_TEST_SUITE_P(
    Table, RefsumDialogue,
    testing::Values(refsum_row("first_larger", "7 3\n", "7 + 3 = 10"),
                    refsum_row("second_larger", "3 7\n", "3 + 7 = 10"),
                    refsum_row("negative", "-5 2\n", "-5 + 2 = -3"),
                    refsum_row("zeros", "0 0\n", "0 + 0 = 0"),
                    refsum_row("wraps_up", "2147483647 1\n", "2147483647 + 1 = -2147483648"),
                    refsum_row("wraps_down", "-2147483648 -1\n", "-2147483648 + -1 = 2147483647"),
                    refsum_row("second_missing", "9\n", "9 + 0 = 9"),
                    refsum_row("nothing", "", "0 + 0 = 0")),
    [](const auto &info) { return info.param.name; });

TEST(CalculatorsWithoutTerminal, EndWithoutWaiting)
{
    // The row name is empty because no test name is generated from it here.
    harness::expect_dialogue_without_terminal(addsub, addsub_row("", "7 3\n", 10, 4));
    harness::expect_dialogue_without_terminal(refsum, refsum_row("", "7 3\n", "7 + 3 = 10"));
}

} // namespace
