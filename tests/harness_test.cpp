// The harness's own features where a mistake would go unseen: each run here
// checks one of them on a program whose behaviour is known for sure.
#include "pty_harness.hpp"

#include <gtest/gtest.h>

namespace {

harness::Run shell_run(const std::string &script)
{
    harness::Run run;
    run.program = "/bin/sh";
    run.arguments = {"-c", script};
    return run;
}

// A program that writes without end is stopped at the cap, long before it
// could fill the test's memory.
TEST(Harness, CapsWhatARunMayWrite)
{
    harness::Run run = shell_run("exec yes");
    run.max_output = std::size_t{1} << 20;
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.trouble, "the program's output went past 1048576 bytes");
    EXPECT_FALSE(outcome.exited);
    EXPECT_LE(outcome.out.size(), run.max_output + 1);
}

} // namespace
