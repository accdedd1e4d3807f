// The date calculator's dialogue, run as a person would at a terminal.
#include "closing_line.hpp"
#include "dialogue.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using harness::Dialogue;

const std::string program = "dateplus";

const std::string asks_date = "Ingresa la fecha\ndd/mm/aaaa\n";
const std::string invalid = "Fecha no valida, la fecha resultado sera incorrecta\n";
const std::string choice = "1  --  Si     2  --  No\n";
const std::string years = "\xbf"
                          "Deseas ingresar a\xf1os?\n" +
                          choice;
const std::string months = "\xbf"
                           "Deseas ingresar meses?\n" +
                           choice;
const std::string days = "\xbf"
                         "Deseas ingresar dias?\n" +
                         choice;
const std::string enter_years = "Ingresa los a\xf1os\n";
const std::string enter_months = "Ingresa los meses\n";
const std::string enter_days = "Ingresa los dias\n";
using dialogues::closing;

// The start comes as text because the report repeats the date as entered, even where the pre-pass
// changes its month: 5/25/2004 is shown beside the result 5/1/2004. An amount that was not asked
// for is passed as 0.
std::string report(const std::string &start, int y, int m, int d, const std::string &result)
{
    return start + " + " + std::to_string(y) + " a\xf1o(s) " + std::to_string(m) + " mes(es) " +
           std::to_string(d) + " dia(s) = " + result + "\n";
}

// The pre-pass counter lines from `first` up to `last`, one printf each.
std::string counter_lines(std::int64_t first, std::int64_t last)
{
    std::string lines;
    char line[32];
    // A 64-bit counter can step past a last of INT_MAX without overflowing. When last is below
    // first the result is empty.
    for (std::int64_t n = first; n <= last; ++n) {
        std::snprintf(line, sizeof line, "%d\n", static_cast<int>(n));
        lines += line;
    }
    return lines;
}

// The usual run: 15 12 2003, no years, no months, 80 days.
const Dialogue typical{"typical",
                       "15 12 2003\n80\n",
                       {"2", "2", "1"},
                       asks_date + "\n" + years + months + days + enter_days +
                           report("15/12/2003", 0, 0, 80, "2/3/2004") + closing};

class DateplusDialogue : public testing::TestWithParam<Dialogue> {};

// Each row gives the typed lines, the keys for the three questions and the whole transcript, so a
// missing, extra or reordered prompt fails the test.
TEST_P(DateplusDialogue, PrintsExactly) { harness::expect_dialogue(program, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, DateplusDialogue,
    testing::Values(
        typical,
        Dialogue{"only_1_means_yes",
                 "29 2 2004\n",
                 {"2", "x", "\r"},
                 asks_date + "\n" + years + months + days +
                     report("29/2/2004", 0, 0, 0, "29/2/2004") + closing},
        Dialogue{"all_three_amounts",
                 "1 1 2004\n2\n13\n0\n",
                 {"1", "1", "1"},
                 asks_date + "\n" + years + enter_years + months + enter_months + days +
                     enter_days + report("1/1/2004", 2, 13, 0, "1/2/2007") + closing},
        Dialogue{"years_and_days",
                 "1 1 2004\n3\n7\n",
                 {"1", "a", "1"},
                 asks_date + "\n" + years + enter_years + months + days + enter_days +
                     report("1/1/2004", 3, 0, 7, "8/1/2007") + closing},
        Dialogue{"negative_days",
                 "10 3 2004\n-15\n",
                 {"2", "2", "1"},
                 asks_date + "\n" + years + months + days + enter_days +
                     report("10/3/2004", 0, 0, -15, "-5/3/2004") + closing},
        Dialogue{"date_with_slashes",
                 "15/03/2004\n",
                 {"2", "2", "2"},
                 asks_date + "\n" + years + months + days + report("15/0/0", 0, 0, 0, "15/0/0") +
                     closing},
        // After the slash every amount read fails: each amount is 0.
        Dialogue{"slashes_then_every_amount_asked",
                 "15/03/2004\n",
                 {"1", "1", "1"},
                 asks_date + "\n" + years + enter_years + months + enter_months + days +
                     enter_days + report("15/0/0", 0, 0, 0, "15/0/0") + closing},
        Dialogue{"input_ends_at_once",
                 "",
                 {"2", "2", "2"},
                 asks_date + "\n" + years + months + days + report("0/0/0", 0, 0, 0, "0/0/0") +
                     closing},
        Dialogue{"input_ends_before_an_amount",
                 "1 1 2004\n",
                 {"1", "2", "2"},
                 asks_date + "\n" + years + enter_years + months + days +
                     report("1/1/2004", 0, 0, 0, "1/1/2004") + closing},
        Dialogue{"invalid_date_and_prepass",
                 "5 25 2004\n",
                 {"2", "2", "2"},
                 asks_date + "\n" + invalid + years + months + days + "1\n2\n" +
                     report("5/25/2004", 0, 0, 0, "5/1/2004") + closing},
        Dialogue{"numbers_across_lines",
                 "1\n-80\n2001\n2571\n",
                 {"2", "2", "1"},
                 asks_date + "\n" + years + months + days + enter_days +
                     report("1/-80/2001", 0, 0, 2571, "2/3/2001") + closing},
        // The second carry stage runs from February of 2004, made leap by
        // the added year: 29 days there, where 2003's 28 would give 4/3/2004.
        Dialogue{"second_stage_from_february_made_leap",
                 "1766 -54 2003\n1\n2\n",
                 {"1", "2", "1"},
                 asks_date + "\n" + invalid + years + enter_years + months + days + enter_days +
                     report("1766/-54/2003", 1, 0, 2, "3/3/2004") + closing},
        // 65537 pre-pass lines: one more than a block.
        Dialogue{"prepass_past_a_block",
                 "5 786445 2004\n",
                 {"2", "2", "2"},
                 asks_date + "\n" + invalid + years + months + days + counter_lines(1, 65537) +
                     report("5/786445/2004", 0, 0, 0, "5/1/2004") + closing},
        Dialogue{"largest_sums_wrap",
                 "2147483647 1 2147483647\n1\n1\n",
                 {"1", "2", "1"},
                 asks_date + "\n" + invalid + years + enter_years + months + days + enter_days +
                     report("2147483647/1/2147483647", 1, 0, 1, "-2147483648/1/-2147483648") +
                     closing}),
    [](const auto &info) { return info.param.name; });

// Multi-byte keys each count as one key, and are no choice: the runs still
// answer exactly three questions, the third with "1".
class DateplusOneKey : public testing::TestWithParam<std::string> {};

// The expected transcript is left as in the typical run, because two keys that are no choice must
// act exactly like its two 2s.
TEST_P(DateplusOneKey, CountsAsOneKeyAndNoChoice)
{
    Dialogue row = typical;
    // A key split into its bytes would use up later questions, and one with a 1 in it, such as
    // \x1b[15~, could even answer yes. Either way the transcript would change.
    row.keys = {GetParam(), GetParam(), "1"};
    harness::expect_dialogue(program, row);
}

// Covers escape sequences of several shapes, UTF-8 characters of two and three bytes, a lone
// Latin-1 byte, a lone escape, and escape followed by 1. That last literal is split because \x1b1
// would be read as one hex escape. No name function is given, since these bytes cannot form test
// names; GoogleTest numbers the cases instead.
INSTANTIATE_TEST_SUITE_P(Keys, DateplusOneKey,
                         testing::Values("\x1b[A", "\x1bOP", "\x1b[15~", "\xc3\xb1", "\xf1", "\x1b",
                                         "\xe2\x82\xac",
                                         "\x1b"
                                         "1"));

TEST(DateplusKeys, ShowEachPromptBeforeWaiting)
{
    for (harness::Input mode : harness::input_modes) {
        const harness::Run run = harness::dialogue_run(program, typical, mode);
        const harness::Outcome outcome = harness::run(run);
        harness::expect_clean_run(run, outcome);
        // The program also waits for the date and the amounts. Keeping just the waits whose output
        // so far ends in the choices or the closing line leaves the key reads.
        std::vector<std::string> key_waits;
        for (const harness::AtWait &wait : outcome.at_waits)
            if (wait.out.ends_with(choice) || wait.out.ends_with(closing))
                key_waits.push_back(wait.out);
        // Three questions and the closing key. This has to be an ASSERT, as the checks below index
        // into the vector.
        ASSERT_EQ(key_waits.size(), 4u) << harness::name_of(mode);
        // The output recorded at a wait is everything printed since the start, so the first
        // question is compared with the date prompt in front of it. A prompt still held in a
        // buffer would be missing here.
        EXPECT_SAME_TEXT(key_waits[0], asks_date + "\n" + years);
        EXPECT_SAME_TEXT(key_waits[2], asks_date + "\n" + years + months + days);
    }
}

TEST(DateplusKeys, TypedBeforeTheProgramStartsAreKept)
{
    harness::Run run = harness::dialogue_run(program, typical, harness::Input::pipe);
    // Without this the run would also send the typical row's keys, and the test could pass even if
    // the early ones were lost.
    run.keys.clear();
    // Two answers of no, then 1 to ask for the days, and a space as the closing key.
    run.typed_ahead = "221 ";
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(outcome.terminal_restored);
    EXPECT_SAME_TEXT(outcome.out, typical.expected_out);
}

// However the terminal sends the keys, each question takes one key and the
// dialogue is the typical one.
TEST(DateplusKeys, EachQuestionTakesOneKeyHoweverTheyArrive)
{
    struct Row {
        const char *name;
        std::vector<std::string> keys;
        bool iutf8 = true;
        const char *locale = "C";
    };
    const Row rows[] = {
        // All three answers typed at the first question; the closing key
        // later.
        {"three answers at the first question", {"2\x1b[B1", " "}},
        // The Latin-1 byte 0xF1 is read as the lead of a UTF-8 character:
        // the 2 after it does not continue it and answers the next question.
        {"latin1 byte then two answers",
         {"\xf1"
          "21",
          " "}},
        // A terminal that sends UTF-8 with IUTF8 off (a GNU screen window
        // made before any client attached, Emacs's term): the locale says
        // UTF-8, and a character of two or three bytes answers one question.
        {"utf8 characters, iutf8 off, C.UTF-8",
         {"\xc3\xb1", "\xe2\x82\xac", "1", " "},
         false,
         "C.UTF-8"},
        {"utf8 characters, iutf8 off, es_ES.utf8",
         {"\xc3\xb1", "\xe2\x82\xac", "1", " "},
         false,
         "es_ES.utf8"},
    };
    for (const Row &row : rows) {
        for (harness::Input mode : harness::input_modes) {
            SCOPED_TRACE(std::string(row.name) + ", " + harness::name_of(mode));
            harness::Run run = harness::dialogue_run(program, typical, mode);
            run.utf8 = row.iutf8;
            run.locale.lc_all = row.locale;
            run.keys.clear();
            for (const std::string &key : row.keys)
                run.keys.push_back(harness::key(key));
            const harness::Outcome outcome = harness::run(run);
            harness::expect_clean_run(run, outcome);
            EXPECT_SAME_TEXT(outcome.out, typical.expected_out);
        }
    }
}

// With no terminal there is no key to read, so each question counts as no. The 80 in the input is
// therefore never used as an amount, and the result equals the start date. The questions and the
// closing line are still printed.
TEST(DateplusWithoutTerminal, RunsToTheEndWithEveryAmountZero)
{
    harness::expect_dialogue_without_terminal(
        program, {"no_terminal",
                  "15 12 2003\n80\n",
                  {},
                  asks_date + "\n" + years + months + days +
                      report("15/12/2003", 0, 0, 0, "15/12/2003") + closing});
}

} // namespace
