// What holds for every program of the suite alike: a broken pipe, the
// dialogue typed in other ways than one item at a time, long integers, and
// runs on random input and keys.
#include "suite_programs.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string_view>

namespace {

using suite::at_the_terminal;
using suite::full_run;
using suite::is_line;
using suite::one_at_a_time;
using suite::Program;
using suite::programs;
using suite::typed_one_at_a_time;

class EveryProgram : public testing::TestWithParam<Program> {};

// No key is given: a program whose first prompt is a key's meets the broken
// pipe as it shows that prompt in key mode, and must end there, before it
// waits. A key at hand would hide a wait that began with the signal noted
// and unanswered (signals unblocked, then the wait, in two steps).
TEST_P(EveryProgram, EndsQuietlyOnABrokenPipe)
{
    harness::Run run = full_run(GetParam());
    run.output = harness::Output::broken;
    run.keys.clear();
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.terminal_restored);
}

// The whole dialogue typed before the program starts, in one write: every
// read takes its own line or key from the terminal's queue, so the program
// never waits and prints what it prints when typed one item at a time.
TEST_P(EveryProgram, TypedAllAtOnceBeforeItStarts)
{
    const harness::Outcome expected = typed_one_at_a_time(GetParam());
    harness::Run run = at_the_terminal(GetParam());
    for (const std::string &typed : GetParam().typed)
        run.typed_ahead += typed;
    const harness::Outcome outcome = harness::run(run);
    harness::expect_clean_run(run, outcome);
    EXPECT_SAME_TEXT(outcome.out, expected.out);
    EXPECT_EQ(outcome.at_waits.size(), 0u);
    EXPECT_EQ(outcome.left_at_terminal, "");
}

// At each key wait the key and the lines typed after it arrive in one write,
// as when pasted or typed fast: the key read leaves the lines to the number
// reads, and each line shows on the screen when it is read, as if typed
// after its prompt (the terminal did not echo it: it came during a key
// read).
TEST_P(EveryProgram, KeyAndLineInOneWrite)
{
    const harness::Outcome expected = typed_one_at_a_time(GetParam());
    harness::Run run = at_the_terminal(GetParam());
    for (const std::string &typed : GetParam().typed) {
        if (!is_line(typed))
            run.keys.push_back(harness::key(typed));
        else if (run.keys.empty())
            run.input += typed;
        else
            run.keys.back().bytes += typed;
    }
    const harness::Outcome outcome = harness::run(run);
    harness::expect_clean_run(run, outcome);
    EXPECT_SAME_TEXT(outcome.out, expected.out);
    EXPECT_SAME_TEXT(outcome.screen, expected.screen);
    EXPECT_EQ(outcome.left_at_terminal, "");
}

// What is typed with the closing key belongs to the shell that runs next,
// whatever the key: the read takes its bytes and no more, nor a byte to see
// whether the key goes on where the terminal settles it (a Latin-1 terminal
// sends one byte a key). A terminal with IUTF8 off in a UTF-8 locale sends
// UTF-8 all the same.
TEST_P(EveryProgram, LeavesTextTypedWithTheLastKeyToTheShell)
{
    struct Closing {
        const char *name;
        std::string key;
        bool iutf8;
        harness::Locale locale = {};
    };
    const Closing closings[] = {
        {"space", " ", true},
        {"utf8_two_bytes", "\xc3\xb1", true},
        {"utf8_cyrillic", "\xd0\x96", true},
        {"utf8_three_bytes", "\xe2\x82\xac", true},
        {"arrow", "\x1b[A", true},
        {"utf8_locale_two_bytes", "\xc3\xb1", false, {"C.UTF-8", "", ""}},
        {"utf8_locale_three_bytes", "\xe2\x82\xac", false, {"es_ES.utf8", "", ""}},
        // Without LC_ALL, LC_CTYPE comes before LANG.
        {"utf8_ctype_over_latin1_lang", "\xc3\xb1", false, {"", "C.UTF-8", "es_ES.ISO-8859-1"}},
        {"latin1_lead_byte", "\xc3", false},
        {"latin1_enye", "\xf1", false},
        {"latin1_alt_enye", "\x1b\xf1", false},
        {"latin1_locale_enye", "\xf1", false, {"es_ES.ISO-8859-1", "", ""}},
        {"latin1_ctype_over_utf8_lang", "\xf1", false, {"", "es_ES.ISO-8859-1", "C.UTF-8"}},
    };
    for (const Closing &closing : closings) {
        for (harness::Input mode : harness::input_modes) {
            SCOPED_TRACE(std::string(closing.name) + ", " + harness::name_of(mode));
            harness::Run run = one_at_a_time(GetParam(), mode);
            run.utf8 = closing.iutf8;
            run.locale = closing.locale;
            run.keys.back().bytes = closing.key + "echo hi\n";
            const harness::Outcome outcome = harness::run(run);
            harness::expect_clean_run(run, outcome);
            EXPECT_EQ(outcome.left_at_terminal, "echo hi\n");
        }
    }
}

// Lines ended CR LF at a terminal that does not turn CR into NL (`stty
// -icrnl`, or a serial line): only the LF ends each line there, and the
// number read must take it with the line, or the LF left behind answers the
// next key prompt by itself.
TEST_P(EveryProgram, CrLfLinesWhereCrIsNoLineEnd)
{
    const harness::Outcome expected = typed_one_at_a_time(GetParam());
    harness::Run run = one_at_a_time(GetParam(), harness::Input::terminal);
    run.cr_to_nl = false;
    std::string crlf_input;
    for (char c : run.input)
        crlf_input += c == '\n' ? std::string("\r\n") : std::string(1, c);
    run.input = crlf_input;
    const harness::Outcome outcome = harness::run(run);
    harness::expect_clean_run(run, outcome);
    EXPECT_SAME_TEXT(outcome.out, expected.out);
    EXPECT_EQ(outcome.left_at_terminal, "");
}

INSTANTIATE_TEST_SUITE_P(Suite, EveryProgram, testing::ValuesIn(programs),
                         [](const auto &info) { return std::string(info.param.name); });

// Every program of the build's list has its row above.
TEST(Suite, EveryProgramOfTheBuildHasItsRow)
{
    std::istringstream names(DRILLS_PROGRAMS);
    for (std::string name; names >> name;) {
        const bool has_row = std::any_of(std::begin(programs), std::end(programs),
                                         [&](const Program &p) { return name == p.name; });
        EXPECT_TRUE(has_row) << name;
    }
}

// A typed integer keeps all its digits and is reduced modulo 2^32: each
// dialogue prints exactly what it prints for the reduced number.
TEST(LongIntegers, ReadAsTheirValueModulo2To32)
{
    struct Row {
        const char *name;
        std::vector<std::string> keys;
        std::string long_input;
        std::string short_input;
    };
    const Row rows[] = {
        {"dateplus", {"2", "2", "1"}, "15 4294967308 2003\n80\n", "15 12 2003\n80\n"},
        {"rationals", {"2"}, "4294967308 -18446744073709551611\n", "12 5\n"},
        {"addsub", {}, "99999999999999999999999 1\n", "-159383553 1\n"},
        {"refsum", {}, "-99999999999999999999999 4294967296\n", "159383553 0\n"},
        {"countgen", {}, "4294967299\n", "3\n"},
        {"condgen", {}, "-18446744073709551613\n", "3\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string outputs[2];
        for (int n = 0; n < 2; ++n) {
            const harness::Run run = harness::dialogue_run(
                row.name, {row.name, n == 0 ? row.long_input : row.short_input, row.keys, ""},
                harness::Input::pipe);
            const harness::Outcome outcome = harness::run(run);
            harness::expect_clean_run(run, outcome);
            outputs[n] = outcome.out;
        }
        EXPECT_SAME_TEXT(outputs[0], outputs[1]);
    }
}

// Random input, built from near misses of what the dialogues read. Numbers
// of 7 to 19 digits are left out: a count or a month that large is valid and
// asks for up to 2^31 output lines, which is not what these runs are for.
// The long near misses are reduced modulo 2^32, though, and
// -99999999999999999999999 reads as 159383553: a count of 1.6 GB of lines,
// which the runs read without keeping (see EndCleanlyWhateverIsTyped).
std::string random_input(std::mt19937_64 &random, bool typed_at_terminal)
{
    static const std::string_view near_misses[] = {"-",
                                                   "+",
                                                   "--5",
                                                   "+-3",
                                                   "2147483648",
                                                   "-2147483648",
                                                   "99999999999999999999999",
                                                   "-99999999999999999999999",
                                                   "1e5",
                                                   "3.7",
                                                   ".5",
                                                   "-0.0",
                                                   "0x1F",
                                                   "nan",
                                                   "inf",
                                                   "-inf",
                                                   "1,5",
                                                   "15/03/2004",
                                                   "12",
                                                   "-7",
                                                   "0",
                                                   "1",
                                                   "2",
                                                   "46341",
                                                   "999999",
                                                   "x",
                                                   "\xc3\xb1",
                                                   "\xf1",
                                                   "\xff",
                                                   std::string_view("\0", 1),
                                                   "\t",
                                                   " ",
                                                   "\n",
                                                   "\r\n"};
    std::string input;
    const int tokens = static_cast<int>(random() % 12);
    for (int n = 0; n < tokens; ++n) {
        switch (random() % 4) {
        case 0:
            input += std::to_string(static_cast<std::int64_t>(random() % 2000001) - 1000000);
            break;
        case 1: {
            const int length = static_cast<int>(random() % 6);
            for (int b = 0; b < length; ++b) {
                const char byte = static_cast<char>(random() % 256);
                input += byte >= '0' && byte <= '9' ? 'x' : byte;
            }
            break;
        }
        default: input += near_misses[random() % std::size(near_misses)];
        }
        input += random() % 3 == 0 ? "\n" : " ";
    }
    if (random() % 4 == 0)
        input.push_back('\0');
    if (typed_at_terminal) {
        // Keys that the terminal itself acts on (signals, erase, end of file,
        // flow control) are left out of typed lines.
        std::string kept;
        for (char c : input) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 0x20 && byte != 0x7f) || c == '\n' || c == '\t' || c == '\r' || c == 0)
                kept += c;
        }
        input = kept;
    }
    return input;
}

std::string random_key(std::mt19937_64 &random)
{
    static const char *const keys[] = {"1",
                                       "2",
                                       "3",
                                       "x",
                                       " ",
                                       "\r",
                                       "\x1b",
                                       "\x1b[A",
                                       "\x1b[B",
                                       "\x1bOP",
                                       "\x1b[15~",
                                       "\x1b[1;5C",
                                       "\xc3\xb1",
                                       "\xe2\x82\xac",
                                       "\xf0\x9f\x98\x80",
                                       "\xf1",
                                       "\xbf",
                                       "\xff",
                                       "12",
                                       "\x1b[A1"};
    if (random() % 40 == 0)
        return "\x03";
    return keys[random() % std::size(keys)];
}

int setting(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

// Every run ends by itself with status 0 (or as interrupted after Ctrl-C),
// writes nothing to standard error and leaves the terminal as it was.
// RANDOM_RUNS and RANDOM_SEED ask for a longer or another series.
TEST(RandomRuns, EndCleanlyWhateverIsTyped)
{
    const int runs = setting("RANDOM_RUNS", 350);
    const int seed = setting("RANDOM_SEED", 20261213);
    std::mt19937_64 random(static_cast<std::uint64_t>(seed));
    for (int n = 0; n < runs; ++n) {
        const Program &program = programs[random() % std::size(programs)];
        const harness::Input modes[] = {harness::Input::pipe, harness::Input::terminal,
                                        harness::Input::no_terminal};
        const harness::Input mode = modes[random() % std::size(modes)];
        std::string input = random_input(random, mode == harness::Input::terminal);
        std::vector<harness::Action> keys;
        if (mode != harness::Input::no_terminal) {
            const int count = static_cast<int>(random() % 6);
            for (int k = 0; k < count; ++k)
                keys.push_back(harness::key(random_key(random)));
        }
        harness::Run run = harness::run_of(program.name, std::move(input), std::move(keys), mode);
        // Only how the run ends is judged, so the output of a count as large
        // as 159383553 need not fit in memory.
        run.keep_output = false;
        if (mode != harness::Input::no_terminal)
            run.further_keys = " ";
        const harness::Outcome outcome = harness::run(run);

        bool interrupted = false;
        for (std::size_t k = 0; k < outcome.keys_used; ++k)
            interrupted = interrupted || run.keys[k].bytes == "\x03";
        SCOPED_TRACE(std::string(program.name) + " run " + std::to_string(n) + " (" +
                     harness::name_of(run.input_mode) +
                     ") input: " + testing::PrintToString(run.input));
        ASSERT_EQ(outcome.trouble, "");
        if (interrupted) {
            EXPECT_EQ(outcome.signal, SIGINT);
        } else {
            EXPECT_TRUE(outcome.exited)
                << "ended by signal " << outcome.signal << " after " << outcome.keys_used << " of "
                << run.keys.size() << " keys";
            EXPECT_EQ(outcome.exit_status, 0);
        }
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(outcome.terminal_restored);
        if (HasFailure())
            return;
    }
}

} // namespace
