// The consecutive-product generators: the product, the block line writer
// they share with dateplus's pre-pass, and the dialogues of countgen and
// condgen run as a person would at a terminal.
#include "dialogue.hpp"
#include "product_model.hpp"
#include "products.hpp"

#include <climits>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

namespace {

using harness::Dialogue;

const std::string countgen = "countgen";
const std::string condgen = "condgen";

// The programs' product and the model's, against values worked out by hand.
TEST(Product, WrapsModulo2To32)
{
    const std::pair<std::int32_t, std::int32_t> rows[] = {
        {0, 0},          {1, 2},         {46340, 2147441940},       {46341, -2147432674},
        {65535, -65536}, {65536, 65536}, {2147483646, -2147483646}, {2147483647, INT_MIN},
    };
    for (const auto &[i, expected] : rows) {
        EXPECT_EQ(product(i), expected) << i;
        EXPECT_EQ(model::product(i), expected) << i;
    }
}

std::string printf_line(std::int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d\n", value);
    return text;
}

std::string formatted(std::int32_t value)
{
    char line[line_room];
    return std::string(line, format_line(value, line));
}

TEST(FormatLine, MatchesPrintfAtEveryLength)
{
    for (std::int64_t power = 1; power <= 1000000000; power *= 10)
        for (std::int64_t value : {power - 1, power, power + 1, 2 * power, 9 * power + 1})
            for (std::int64_t signed_value : {value, -value}) {
                const auto v = static_cast<std::int32_t>(signed_value);
                ASSERT_EQ(formatted(v), printf_line(v));
            }
    for (std::int32_t v : {0, INT_MAX, INT_MIN, INT_MIN + 1, 999999999, 1000000000, 2099999999})
        EXPECT_EQ(formatted(v), printf_line(v));
    std::mt19937 random(65536);
    for (int n = 0; n < 1000000; ++n) {
        const auto v = static_cast<std::int32_t>(random());
        ASSERT_EQ(formatted(v), printf_line(v));
    }
}

// Each formatter on its own: the plain one, and the vector one where this
// processor has it (the blocks of write_lines use the vector one then).
struct Formatter {
    const char *name;
    LinesFormatter format;
};

std::ostream &operator<<(std::ostream &os, const Formatter &f) { return os << f.name; }

class FormatLines : public testing::TestWithParam<Formatter> {
  protected:
    // The lines of i = first .. first + count - 1, i modulo 2^32.
    std::string lines(LineValue value, std::uint32_t first, std::size_t count) const
    {
        std::vector<char> buffer(count * line_room + line_slack);
        return std::string(GetParam().format(value, first, count, buffer.data()));
    }
};

// The lines of i = first .. last (none when last < first), i modulo 2^32,
// as the model prints them.
std::string printf_range(LineValue value, std::int64_t first, std::int64_t last)
{
    return model::printed_lines(value == LineValue::product, first, last);
}

std::string printf_lines(LineValue value, std::uint32_t first, std::size_t count)
{
    return printf_range(value, first, first + static_cast<std::int64_t>(count) - 1);
}

std::string printf_products(std::int64_t first, std::int64_t last)
{
    return printf_range(LineValue::product, first, last);
}

TEST_P(FormatLines, MatchOnePrintfPerLine)
{
    if (GetParam().format == nullptr)
        GTEST_SKIP() << "no vector formatter on this processor";
    // Runs of every length up to two groups of eight and more, starting at
    // the changes of sign and of length, and at the wrap of i.
    const std::uint32_t starts[] = {0,        1,         5,          95,         9990,
                                    99999990, 999999990, 2147483640, 2147483648, 4294967290,
                                    46336,    65530,     4294967295};
    for (LineValue value : {LineValue::number, LineValue::product})
        for (std::uint32_t first : starts)
            for (std::size_t count : {0, 1, 2, 7, 8, 9, 15, 16, 17, 100}) {
                ASSERT_EQ(lines(value, first, count), printf_lines(value, first, count))
                    << (value == LineValue::product ? "products" : "numbers") << " from " << first
                    << ", " << count << " lines";
            }
}

TEST_P(FormatLines, MatchOnePrintfPerLineOnRandomValues)
{
    if (GetParam().format == nullptr)
        GTEST_SKIP() << "no vector formatter on this processor";
    // The numbers of random i are random values of every sign and length.
    std::mt19937 random(1313);
    for (int n = 0; n < 20000; ++n) {
        const auto first = static_cast<std::uint32_t>(random());
        const std::size_t count = random() % 50;
        ASSERT_EQ(lines(LineValue::number, first, count),
                  printf_lines(LineValue::number, first, count))
            << first << ", " << count << " lines";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, FormatLines,
                         testing::Values(Formatter{"plain", format_lines_plain},
                                         Formatter{"vector", vector_formatter()}),
                         [](const auto &info) { return std::string(info.param.name); });

std::string written;
bool collect(const char *bytes, std::size_t size)
{
    written.append(bytes, size);
    return true;
}

// The block output against one printf per line: the generators' products
// and dateplus's pre-pass counter, across the groups of eight lines of the
// vector formatter and the block boundaries. The products run up to the
// largest count, which must end; the counter to the end of the longest
// pre-pass, start month 2147483647 (178956970 lines, here from the block
// that holds its last line).
TEST(WriteLines, MatchOnePrintfPerLine)
{
    struct Range {
        LineValue value;
        std::int64_t first;
        std::int64_t last;
    };
    const std::int64_t block = lines_per_block;
    std::vector<Range> ranges = {{LineValue::product, 1, 0},
                                 {LineValue::product, 0, 0},
                                 {LineValue::product, 1, -5},
                                 {LineValue::product, 1, 3},
                                 {LineValue::product, 0, 3},
                                 {LineValue::product, 1, block},
                                 {LineValue::product, 1, block + 1},
                                 {LineValue::product, 0, 3 * block + 100},
                                 {LineValue::product, 2147000000, 2147000100},
                                 {LineValue::product, 2147483600, INT_MAX}};
    for (std::int64_t count : {0, 1, 7, 8, 9, 100})
        ranges.push_back({LineValue::number, 1, count});
    for (std::int64_t blocks = 1; blocks <= 3; ++blocks)
        for (std::int64_t offset : {-9, -8, -1, 0, 1, 8})
            ranges.push_back({LineValue::number, 1, blocks * block + offset});
    const std::int64_t longest = 178956970;
    ranges.push_back({LineValue::number, (longest - 1) / block * block + 1, longest});

    for (const Range &range : ranges) {
        written.clear();
        write_lines(range.value, range.first, range.last, collect);
        ASSERT_EQ(written, printf_range(range.value, range.first, range.last))
            << (range.value == LineValue::product ? "products" : "numbers") << " from "
            << range.first << " to " << range.last;
    }
}

const std::string asks = "Cuantos numeros deasea generar\n";

// The whole transcript: the prompt, two line breaks, the product lines, one
// line break.
std::string transcript(const std::string &lines) { return asks + "\n\n" + lines + "\n"; }

Dialogue row(std::string name, std::string input, const std::string &lines)
{
    return {std::move(name), std::move(input), {}, transcript(lines)};
}

struct GeneratorCase {
    Dialogue countgen;
    Dialogue condgen;
};

std::ostream &operator<<(std::ostream &os, const GeneratorCase &c) { return os << c.countgen.name; }

class GeneratorsDialogue : public testing::TestWithParam<GeneratorCase> {};

TEST_P(GeneratorsDialogue, CountgenPrintsExactly)
{
    harness::expect_dialogue(countgen, GetParam().countgen);
}

TEST_P(GeneratorsDialogue, CondgenPrintsExactly)
{
    harness::expect_dialogue(condgen, GetParam().condgen);
}

GeneratorCase both(std::string name, std::string input, const std::string &from_one,
                   const std::string &from_zero)
{
    return {row(name, input, from_one), row(name, input, from_zero)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, GeneratorsDialogue,
    testing::Values(
        both("count_0", "0\n", "", "0\n"), both("negative_count", "-5\n", "", ""),
        both("smallest_count", "-2147483648\n", "", ""), both("count_1", "1\n", "2\n", "0\n2\n"),
        both("count_3", "3\n", "2\n6\n12\n", "0\n2\n6\n12\n"),
        both("count_46341", "46341\n", printf_products(1, 46341), printf_products(0, 46341)),
        both("count_65536", "65536\n", printf_products(1, 65536), printf_products(0, 65536)),
        // A count the read does not deliver is 0.
        both("not_a_number", "x\n", "", "0\n"), both("nothing", "", "", "0\n")),
    [](const auto &info) { return info.param.countgen.name; });

TEST(Generators, KnownLines)
{
    harness::Run run =
        harness::dialogue_run(countgen, row("", "65536\n", ""), harness::Input::pipe);
    harness::Outcome outcome = harness::run(run);
    harness::expect_clean_run(run, outcome);
    EXPECT_NE(outcome.out.find("\n2147441940\n-2147432674\n"), std::string::npos);
    EXPECT_TRUE(outcome.out.ends_with("\n-65536\n65536\n\n")); // i = 65535 and 65536
}

// Stopped while its write waits for room in a full pipe, then continued
// (`countgen 300000 | less`, Ctrl-Z and fg): the write returns with part of
// its block taken, and the rest of the block must follow. Each block of
// 65536 lines is many times what a pipe holds.
TEST(Generators, StoppedAndContinuedDuringABlockedWriteLosesNothing)
{
    const std::string expected = transcript(printf_products(1, 300000));
    struct Stop {
        const char *name;
        harness::Action action;
        // The terminal echoes the Ctrl-Z: no key read has it then.
        std::string screen;
    };
    const Stop stops[] = {{"sigstop", harness::send_signal(SIGSTOP), ""},
                          {"ctrl_z", harness::key("\x1a"), "^Z"}};
    for (const Stop &stop : stops) {
        SCOPED_TRACE(stop.name);
        harness::Run run =
            harness::dialogue_run(countgen, row("", "300000\n", ""), harness::Input::pipe);
        run.keys.insert(run.keys.begin(), harness::once_output_blocks(stop.action));
        const harness::Outcome outcome = harness::run(run);
        harness::expect_clean_run(run, outcome, stop.screen);
        EXPECT_EQ(outcome.restored_while_stopped.size(), 1u);
        EXPECT_SAME_TEXT(outcome.out, expected);
    }
}

// The prompt is out before the count is read, and every line before the
// closing key read, although standard output is a pipe.
TEST(Generators, OutputIsOnTimeThroughAPipe)
{
    for (const std::string &program : {countgen, condgen}) {
        const harness::Run run =
            harness::dialogue_run(program, row("", "100000\n", ""), harness::Input::terminal);
        const harness::Outcome outcome = harness::run(run);
        harness::expect_clean_run(run, outcome);
        ASSERT_EQ(outcome.at_waits.size(), 2u);
        EXPECT_SAME_TEXT(outcome.at_waits[0].out, asks);
        EXPECT_SAME_TEXT(outcome.at_waits[1].out, outcome.out);
        EXPECT_TRUE(outcome.out.ends_with("\n1410165408\n\n")) << program;
    }
}

} // namespace
