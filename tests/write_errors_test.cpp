// Standard output that fails, in one table: a full disk, a closed
// descriptor, a broken pipe with SIGPIPE ignored. The program reports the
// error once and ends with status 1 after its dialogue, and once output has
// failed nothing more is formatted or written.
#include "suite_programs.hpp"

#include <csignal>

namespace {

struct WriteErrorRow {
    std::string name;
    harness::Run run;
    // What strerror says, after "<program>: write error: ".
    const char *reason;
    // The output would run to far more blocks than the program may try
    // once the first has failed: at most two writes by the last key wait.
    bool output_far_larger_than_a_pipe = false;
};

std::ostream &operator<<(std::ostream &os, const WriteErrorRow &row) { return os << row.name; }

harness::Run failing(harness::Run run, harness::Output output, std::vector<int> ignored = {})
{
    run.output = output;
    run.ignored_signals = std::move(ignored);
    return run;
}

std::vector<WriteErrorRow> write_error_rows()
{
    using harness::Output;
    std::vector<WriteErrorRow> rows;
    // Every program's whole dialogue.
    for (const suite::Program &program : suite::programs) {
        const std::string name = program.name;
        rows.push_back({name + "_full_disk", failing(suite::full_run(program), Output::full),
                        "No space left on device"});
        rows.push_back({name + "_closed", failing(suite::full_run(program), Output::closed),
                        "Bad file descriptor"});
    }
    // The generators' largest count: about 32768 blocks of lines.
    for (const char *program : {"countgen", "condgen"}) {
        const harness::Run largest = harness::run_of(program, "2147483647\n", {harness::key(" ")});
        const std::string name = std::string(program) + "_largest_count";
        rows.push_back({name + "_broken_pipe_with_sigpipe_ignored",
                        failing(largest, Output::broken, {SIGPIPE}), "Broken pipe", true});
        rows.push_back(
            {name + "_full_disk", failing(largest, Output::full), "No space left on device", true});
    }
    // The date calculator's pre-pass: 178956970 counter lines.
    const harness::Run pre_pass = harness::run_of(
        "dateplus", "1 2147483647 2003\n",
        {harness::key("2"), harness::key("2"), harness::key("2"), harness::key(" ")});
    rows.push_back({"dateplus_pre_pass_broken_pipe_with_sigpipe_ignored",
                    failing(pre_pass, Output::broken, {SIGPIPE}), "Broken pipe", true});
    return rows;
}

class WriteErrors : public testing::TestWithParam<WriteErrorRow> {};

TEST_P(WriteErrors, ReportedOnceAndNothingMoreFormatted)
{
    const WriteErrorRow &row = GetParam();
    const harness::Outcome outcome = harness::run(row.run);
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err, row.run.program + ": write error: " + row.reason + "\n");
    // The dialogue still ran to its end: every key was asked for.
    EXPECT_EQ(outcome.keys_used, row.run.keys.size());
    EXPECT_TRUE(outcome.terminal_restored);
    EXPECT_EQ(outcome.screen, "");
    if (row.output_far_larger_than_a_pipe) {
        ASSERT_EQ(outcome.at_waits.size(), row.run.keys.size());
        EXPECT_LE(outcome.at_waits.back().writes, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, WriteErrors, testing::ValuesIn(write_error_rows()),
                         [](const auto &info) { return info.param.name; });

} // namespace
