// What holds for every program of the suite alike: output that cannot be
// written, stopping at a key prompt, and runs on random input and keys.
#include "dialogue.hpp"

#include <csignal>
#include <cstdlib>
#include <random>

namespace {

struct Program {
    const char *name;
    std::string path;
    // Input that runs the whole dialogue, and the keys it asks for before
    // the closing key.
    std::string input;
    std::vector<std::string> keys;
};

const Program programs[] = {
    {"dateplus", DATEPLUS_PATH, "15 12 2003\n80\n", {"2", "2", "1"}},
    {"rationals", RATIONALS_PATH, "12 5\n", {"2"}},
    {"addsub", ADDSUB_PATH, "7 3\n", {}},
    {"refsum", REFSUM_PATH, "7 3\n", {}},
    {"countgen", COUNTGEN_PATH, "3\n", {}},
    {"condgen", CONDGEN_PATH, "3\n", {}},
    {"pointgap", POINTGAP_PATH, "0 0\n3 4\n", {}},
};

std::ostream &operator<<(std::ostream &os, const Program &p) { return os << p.name; }

harness::Run full_run(const Program &program)
{
    return harness::dialogue_run(program.path, {program.name, program.input, program.keys, ""},
                                 harness::Input::pipe);
}

class EveryProgram : public testing::TestWithParam<Program> {};

struct WriteFailure {
    harness::Output output;
    const char *reason;
};

TEST_P(EveryProgram, ReportsOutputThatCannotBeWritten)
{
    const WriteFailure failures[] = {{harness::Output::full, "No space left on device"},
                                     {harness::Output::closed, "Bad file descriptor"}};
    for (const WriteFailure &failure : failures) {
        SCOPED_TRACE(failure.reason);
        harness::Run run = full_run(GetParam());
        run.output = failure.output;
        const harness::Outcome outcome = harness::run(run);
        EXPECT_EQ(outcome.trouble, "");
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.err, std::string(GetParam().name) + ": write error: " + failure.reason + "\n");
        // The dialogue still ran to its end: every key was asked for.
        EXPECT_EQ(outcome.keys_used, run.keys.size());
        EXPECT_TRUE(outcome.terminal_restored);
        EXPECT_EQ(outcome.screen, "");
    }
}

TEST_P(EveryProgram, EndsQuietlyOnABrokenPipe)
{
    harness::Run run = full_run(GetParam());
    run.output = harness::Output::broken;
    run.further_keys = " ";
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.terminal_restored);
}

// Ctrl-Z at the closing key: stopped with the terminal as it was found, and
// after fg the same key read goes on in key mode (a plain key answers it).
TEST_P(EveryProgram, SuspendsAtAKeyPromptAndResumes)
{
    harness::Run run = full_run(GetParam());
    run.keys.insert(run.keys.end() - 1, harness::key("\x1a"));
    const harness::Outcome outcome = harness::run(run);
    harness::expect_clean_run(run, outcome);
    EXPECT_EQ(outcome.restored_while_stopped, std::vector<bool>{true});
}

INSTANTIATE_TEST_SUITE_P(Suite, EveryProgram, testing::ValuesIn(programs),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Suspend, TwiceAtTheSameQuestion)
{
    const Program &dateplus = programs[0];
    harness::Run run = full_run(dateplus);
    run.keys.insert(run.keys.begin(), {harness::key("\x1a"), harness::key("\x1a")});
    const harness::Outcome outcome = harness::run(run);
    harness::expect_clean_run(run, outcome);
    EXPECT_EQ(outcome.restored_while_stopped, (std::vector<bool>{true, true}));
    EXPECT_TRUE(outcome.out.ends_with("80 dia(s) = 2/3/2004\nOprime una tecla para terminar...\n"));
}

} // namespace
