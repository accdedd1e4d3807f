#include "echo_ledger.hpp"
#include "number_read.hpp"
#include "key_decode.hpp"
#include "processes_linux.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ExtentCase {
    const char *name;
    std::string bytes;
    std::size_t length;
    bool complete;
    // The terminal sends UTF-8 (its IUTF8 flag).
    bool utf8 = true;
};

void PrintTo(const ExtentCase &c, std::ostream *os) { *os << c.name; }

class KeyExtentTest : public testing::TestWithParam<ExtentCase> {};

TEST_P(KeyExtentTest, FirstKeyOfWhatHasArrived)
{
    const ExtentCase &c = GetParam();
    const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());
    const console::KeyExtent extent = console::key_extent(bytes, c.bytes.size(), c.utf8);
    EXPECT_EQ(extent.length, c.length);
    EXPECT_EQ(extent.complete, c.complete);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyExtentTest,
    testing::Values(ExtentCase{"plain", "1", 1, true},
                    ExtentCase{"plain_typed_ahead", "12", 1, true},
                    ExtentCase{"arrow_csi", "\x1b[A", 3, true},
                    ExtentCase{"arrow_then_key", "\x1b[A2", 3, true},
                    ExtentCase{"function_key_ss3", "\x1bOP", 3, true},
                    ExtentCase{"function_key_params", "\x1b[15~", 5, true},
                    ExtentCase{"csi_with_modifiers", "\x1b[1;5C1", 6, true},
                    ExtentCase{"lone_escape", "\x1b", 1, false},
                    // Alt+1 is one key (it once answered two
                    // questions), and the key after it is not.
                    ExtentCase{"alt_key",
                               "\x1b"
                               "1",
                               2, true},
                    ExtentCase{"alt_key_then_key",
                               "\x1b"
                               "12",
                               2, true},
                    ExtentCase{"alt_escape", "\x1b\x1b", 2, true},
                    ExtentCase{"alt_utf8", "\x1b\xc3\xb1", 3, true},
                    ExtentCase{"alt_utf8_cut_short", "\x1b\xc3", 2, false},
                    ExtentCase{"csi_cut_short", "\x1b[1", 3, false},
                    ExtentCase{"ss3_cut_short", "\x1bO", 2, false},
                    ExtentCase{"csi_broken_by_control", "\x1b[1\n", 3, true},
                    ExtentCase{"utf8_two_bytes", "\xc3\xb1", 2, true},
                    // Every lead byte C2-DF starts two
                    // bytes: Cyrillic, Greek, Hebrew.
                    ExtentCase{"utf8_cyrillic", "\xd0\x96", 2, true},
                    ExtentCase{"utf8_cyrillic_cut_short", "\xd0", 1, false},
                    ExtentCase{"utf8_last_two_byte_lead", "\xdf\xbf", 2, true},
                    ExtentCase{"utf8_then_key",
                               "\xc3\xb1"
                               "1",
                               2, true},
                    ExtentCase{"utf8_three_bytes", "\xe2\x82\xac", 3, true},
                    ExtentCase{"utf8_four_bytes", "\xf0\x9f\x98\x80", 4, true},
                    ExtentCase{"utf8_cut_short", "\xe2\x82", 2, false},
                    ExtentCase{"latin1_alone", "\xf1", 1, false},
                    ExtentCase{"latin1_then_key",
                               "\xf1"
                               "1",
                               1, true},
                    ExtentCase{"stray_continuation", "\x80", 1, true},
                    ExtentCase{"byte_ff", "\xff", 1, true},
                    // A terminal that is not UTF-8 sends
                    // one byte a key: nothing after it
                    // is needed to tell.
                    ExtentCase{"latin1_terminal_lead", "\xc3", 1, true, false},
                    ExtentCase{"latin1_terminal_pair", "\xc3\xb1", 1, true, false},
                    ExtentCase{"latin1_terminal_alt", "\x1b\xf1", 2, true, false},
                    ExtentCase{"latin1_terminal_arrow", "\x1b[A", 3, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The locale's character set decides the keys' encoding where the terminal's
// IUTF8 is off: the first of LC_ALL, LC_CTYPE and LANG set and not empty.
TEST(KeyEncoding, FollowsTheLocaleAsTheCLibraryPicksIt)
{
    struct Row {
        const char *lc_all, *lc_ctype, *lang;
        bool utf8;
    };
    const Row rows[] = {
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "es_ES.utf8", true},
        {nullptr, nullptr, "de_DE.UTF-8@euro", true},
        {nullptr, "UTF-8", nullptr, true},
        {nullptr, nullptr, "es_ES.ISO-8859-1", false},
        {nullptr, nullptr, "es_ES@euro", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "xx.utf8x", false},
        {nullptr, nullptr, "xx.utf", false},
        {nullptr, nullptr, nullptr, false},
        // The first one set wins, even where it says less.
        {"C", nullptr, "C.UTF-8", false},
        {nullptr, "es_ES.ISO-8859-1", "C.UTF-8", false},
        {"C.UTF-8", "es_ES.ISO-8859-1", "C", true},
        // An empty one counts as unset.
        {"", "", "C.UTF-8", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << (row.lc_all ? row.lc_all : "-") << " "
                     << (row.lc_ctype ? row.lc_ctype : "-") << " " << (row.lang ? row.lang : "-"));
        EXPECT_EQ(console::locale_is_utf8(row.lc_all, row.lc_ctype, row.lang), row.utf8);
    }
}

} // namespace

namespace integers {

// A stream over a copy of the text, as the number reads see standard input.
struct TextStream {
    std::string text;
    std::FILE *file;
    explicit TextStream(std::string t) : text(std::move(t))
    {
        file = fmemopen(text.data(), text.size(), "r");
    }
    ~TextStream() { std::fclose(file); }
    std::string rest()
    {
        std::string left;
        for (int c; (c = std::getc(file)) != EOF;)
            left += static_cast<char>(c);
        return left;
    }
};

struct Read {
    int result;
    std::int32_t values[3];
    std::string left;
    bool operator==(const Read &) const = default;
};

void PrintTo(const Read &r, std::ostream *os)
{
    *os << "result " << r.result << ", values " << r.values[0] << " " << r.values[1] << " "
        << r.values[2] << ", left " << testing::PrintToString(r.left);
}

// Targets start at a marker, so a value the read did not store shows.
constexpr std::int32_t untouched = 424242;

Read read_with_console(const std::string &text)
{
    TextStream input(text);
    Read r{0, {untouched, untouched, untouched}, ""};
    std::int32_t *const targets[] = {&r.values[0], &r.values[1], &r.values[2]};
    r.result = console::read_integers(input.file, targets, 3);
    r.left = input.rest();
    return r;
}

Read read_with_c_library(const std::string &text)
{
    TextStream input(text);
    Read r{0, {untouched, untouched, untouched}, ""};
    r.result = std::fscanf(input.file, "%d %d %d", &r.values[0], &r.values[1], &r.values[2]);
    r.left = input.rest();
    return r;
}

// Within the 32-bit range the read is the C library's "%d %d %d", down to
// the characters it leaves unread.
class SameAsScanf : public testing::TestWithParam<std::string> {};

TEST_P(SameAsScanf, ValuesCountAndWhatIsLeft)
{
    EXPECT_EQ(read_with_console(GetParam()), read_with_c_library(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, SameAsScanf,
                         testing::Values("1 2 3", "  -7\n\t+8 9x", "12\n34\n56\n78\n", "-", "+",
                                         "-x 1 2", "--5", "+-3", "5 -", "5 6 +x", "0x1F",
                                         "007 0 -0", "1e5", "3.7", "", " \n\t ", "2147483647",
                                         "-2147483648 2147483647 0", "15/03/2004", "x",
                                         std::string("4\0 5", 4), "\xf1 1", "1,5 2"));

struct Wrapped {
    const char *text;
    Read expected;
};

void PrintTo(const Wrapped &w, std::ostream *os) { *os << testing::PrintToString(w.text); }

// Beyond it every digit counts and the value is reduced modulo 2^32, as the
// original platform's runtime stored it (glibc would clamp these).
class KeepsEveryDigit : public testing::TestWithParam<Wrapped> {};

TEST_P(KeepsEveryDigit, StoresTheValueModulo2To32)
{
    EXPECT_EQ(read_with_console(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, KeepsEveryDigit,
    testing::Values(
        Wrapped{"99999999999999999999999 -99999999999999999999999 x",
                {2, {-159383553, 159383553, untouched}, "x"}},
        Wrapped{"2147483648 -2147483649 4294967296\n", {3, {-2147483647 - 1, 2147483647, 0}, "\n"}},
        Wrapped{"18446744073709551617 4294967297 -18446744073709551613", {3, {1, 1, 3}, ""}},
        Wrapped{"0000000000000000000000000000000000000012 x",
                {1, {12, untouched, untouched}, "x"}}));

// Random numbers of up to 38 digits, with signs, blanks and a character
// after: the value is the number reduced modulo 2^32 (worked out here in
// 128 bits), and the read consumes what the C library's would.
TEST(RandomIntegers, ReducedModulo2To32AndConsumedLikeScanf)
{
    __extension__ typedef unsigned __int128 uint128;
    std::mt19937_64 random(20261213);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        std::int32_t expected[3];
        for (std::int32_t &value : expected) {
            text += " \t\n"[random() % 3];
            const bool negative = random() % 2 == 0;
            if (negative)
                text += '-';
            else if (random() % 3 == 0)
                text += '+';
            uint128 number = 0;
            const int digits = 1 + static_cast<int>(random() % 38);
            for (int d = 0; d < digits; ++d) {
                const int digit = static_cast<int>(random() % 10);
                text += static_cast<char>('0' + digit);
                number = number * 10 + static_cast<unsigned>(digit);
            }
            auto low = static_cast<std::uint32_t>(number);
            if (negative)
                low = 0u - low;
            value = static_cast<std::int32_t>(low);
        }
        text += "x;\n"[random() % 3];
        SCOPED_TRACE(text);
        const Read got = read_with_console(text);
        EXPECT_EQ(got.result, 3);
        EXPECT_EQ(std::vector<std::int32_t>(got.values, got.values + 3),
                  std::vector<std::int32_t>(expected, expected + 3));
        EXPECT_EQ(got.left, read_with_c_library(text).left);
        if (HasFailure())
            return;
    }
}

} // namespace integers

namespace floats {

struct FloatRead {
    int result;
    float values[2];
    std::string left;
};

// The read is the C library's "%f %f", down to the characters it leaves
// unread: one conversion at a time must not differ from the two at once.
class FloatsSameAsScanf : public testing::TestWithParam<std::string> {};

TEST_P(FloatsSameAsScanf, ValuesCountAndWhatIsLeft)
{
    constexpr float untouched_float = 4242.5f;
    FloatRead got{0, {untouched_float, untouched_float}, ""};
    FloatRead expected = got;
    {
        integers::TextStream input(GetParam());
        float *const targets[] = {&got.values[0], &got.values[1]};
        got.result = console::read_floats(input.file, targets, 2);
        got.left = input.rest();
    }
    {
        integers::TextStream input(GetParam());
        expected.result =
            std::fscanf(input.file, "%f %f", &expected.values[0], &expected.values[1]);
        expected.left = input.rest();
    }
    EXPECT_EQ(got.result, expected.result);
    EXPECT_EQ(got.values[0], expected.values[0]);
    EXPECT_EQ(got.values[1], expected.values[1]);
    EXPECT_EQ(got.left, expected.left);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FloatsSameAsScanf,
                         testing::Values("3 4", "-2.5\n\t1.25x", "1,5 2", "x 1", "1 x", "", " \n",
                                         "1e5 1e", "16777217 .5", "-0.0 inf", "1"));

} // namespace floats

namespace echo {

// What the ledger says of each byte taken from the head of the queue, as
// 's' (shown on arrival) and 'u' (never shown).
std::string taken(console::EchoLedger &ledger, int count)
{
    std::string kinds;
    for (int n = 0; n < count; ++n)
        kinds += ledger.take_byte() == console::Shown::unshown ? 'u' : 's';
    return kinds;
}

// What the ledger says of the bytes taken after each report of the queue's
// length: one row a sequence of reports, each with the kinds of the bytes
// then taken.
TEST(EchoLedger, SaysWhichBytesTheTerminalShowed)
{
    struct Report {
        std::size_t queued;
        console::Shown how;
        const char *comment;
        // The kinds of the bytes taken after it, one letter each.
        std::string taken;
    };
    struct Row {
        const char *name;
        std::vector<Report> reports;
    };
    const Row rows[] = {
        {"bytes from a key read are unshown after the shown ones",
         {{2, console::Shown::shown, "typed before the key read", ""},
          {6, console::Shown::unshown, "four more during it; beyond what it knows: shown",
           "ssuuuus"}}},
        {"key bytes taken during the read are not counted",
         {{0, console::Shown::shown, "the key itself, read during the wait", "s"},
          {3, console::Shown::unshown, "\"80\\n\" that came with it", "uuus"}}},
        {"starts again when the queue is shorter than known",
         {{5, console::Shown::unshown, "", ""},
          {2, console::Shown::shown, "someone else read it", "sss"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        console::EchoLedger ledger;
        for (const Report &report : row.reports) {
            SCOPED_TRACE(report.comment);
            ledger.arrived(report.queued, report.how);
            EXPECT_EQ(taken(ledger, static_cast<int>(report.taken.size())), report.taken);
        }
    }
}

TEST(EchoLedger, OutOfRoomNeverShowsTwice)
{
    // Runs of bytes that arrived shown and unshown by turns, of lengths 1 to
    // 3, far more runs than a key read ever leaves queued.
    for (std::size_t runs : {1, 2, 5, 9, 17, 40}) {
        SCOPED_TRACE(std::to_string(runs) + " runs");
        console::EchoLedger ledger;
        std::vector<console::Shown> arrived;
        for (std::size_t run = 0; run < runs; ++run) {
            const auto how = run % 2 == 0 ? console::Shown::shown : console::Shown::unshown;
            arrived.insert(arrived.end(), run % 3 + 1, how);
            ledger.arrived(arrived.size(), how);
        }
        for (std::size_t byte = 0; byte < arrived.size(); ++byte) {
            const console::Shown taken_as = ledger.take_byte();
            // Echoed by the terminal as it came: showing it again would show it
            // twice.
            if (arrived[byte] == console::Shown::shown) {
                EXPECT_EQ(taken_as, console::Shown::shown) << "byte " << byte << " shown twice";
            }
            // The head of the queue is always known as it arrived.
            if (byte < 3) {
                EXPECT_EQ(taken_as, arrived[byte]) << "byte " << byte;
            }
        }
    }
}

} // namespace echo

namespace processes {

// The fields after a process's name in /proc/PID/stat, for a name that holds
// ')' and spaces: a pager behind a symlink named `pa) ger (x) y` is such a
// member of a pipeline.
TEST(ProcessStat, NameWithParenthesesAndSpaces)
{
    const char name[] = "pa) ger (x) y";
    int ready[2];
    int hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(hold[1]);
        char byte = 0;
        const bool set_up = prctl(PR_SET_NAME, name) == 0 && setpgid(0, 0) == 0;
        if (write(ready[1], set_up ? "y" : "n", 1) != 1)
            _exit(1);
        // Until the test has looked.
        while (read(hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char set_up = 0;
    ASSERT_EQ(read(ready[0], &set_up, 1), 1);
    close(ready[0]);
    std::string comm;
    if (std::FILE *file = std::fopen(("/proc/" + std::to_string(child) + "/comm").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, file) != nullptr)
            comm = line;
        std::fclose(file);
    }
    const std::optional<console::processes::Stat> stat = console::processes::stat_of(child);
    close(hold[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_EQ(set_up, 'y');
    ASSERT_EQ(comm, std::string(name) + "\n");
    ASSERT_TRUE(stat.has_value());
    // Running on its way to the read, or asleep in it.
    EXPECT_NE(std::string("RS").find(stat->state), std::string::npos) << stat->state;
    EXPECT_EQ(stat->parent, getpid());
    EXPECT_EQ(stat->group, child);
    EXPECT_EQ(stat->session, getsid(0));
}

} // namespace processes
