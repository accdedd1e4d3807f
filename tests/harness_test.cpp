// The harness's own features where a mistake would go unseen: each run here
// checks one of them on a program whose behaviour is known for sure.
#include "pty_harness.hpp"
#include "same_text.hpp"
#include "shell_session.hpp"
#include "shown_lines.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

// A changed text fails with where the outputs part, in a message a person
// reads at a glance, however long the outputs are.
TEST(SameText, SaysWhereTwoOutputsPart)
{
    struct Row {
        const char *name;
        std::string actual;
        std::string expected;
        std::string message; // empty where they are the same
    };
    std::string counter;
    for (int n = 0; n < 65537; ++n)
        counter += std::to_string(n) + "\n";
    const std::string long_line(200, '7');
    const Row rows[] = {
        {"same", "a\nb\n", "a\nb\n", ""},
        {"changed_prompt", "Escribe la fecha\n" + counter, "Ingresa la fecha\n" + counter,
         "a and e part at line 1, byte 1 of it:\n"
         "  actual:   Escribe la fecha\\n\n"
         "  expected: Ingresa la fecha\\n\n"
         "  actual 382129 bytes in 65538 lines, expected 382129 bytes in 65538 lines"},
        {"latin1_and_cr",
         "a\n\xbf"
         "Deseas\r\n",
         "a\n\xbf"
         "Deseas\n",
         "a and e part at line 2, byte 8 of it:\n"
         "  actual:   \\xbfDeseas\\r\\n\n"
         "  expected: \\xbfDeseas\\n\n"
         "  actual 11 bytes in 2 lines, expected 10 bytes in 2 lines"},
        {"actual_ends_first", "1\n2\n", "1\n2\n3\n",
         "a and e part at line 3, byte 1 of it:\n"
         "  actual:   (end)\n"
         "  expected: 3\\n\n"
         "  actual 4 bytes in 2 lines, expected 6 bytes in 3 lines"},
        {"no_last_line_end", "1\n2", "1\n2\n",
         "a and e part at line 2, byte 2 of it:\n"
         "  actual:   2(end)\n"
         "  expected: 2\\n\n"
         "  actual 3 bytes in 2 lines, expected 4 bytes in 2 lines"},
        {"long_line_from_near_the_difference", long_line + "x", long_line + "y",
         "a and e part at line 1, byte 201 of it:\n"
         "  actual:   ..." +
             std::string(40, '7') +
             "x(end)\n"
             "  expected: ..." +
             std::string(40, '7') +
             "y(end)\n"
             "  actual 201 bytes in 1 lines, expected 201 bytes in 1 lines"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const testing::AssertionResult result =
            harness::same_text("a", "e", row.actual, row.expected);
        EXPECT_EQ(static_cast<bool>(result), row.message.empty());
        EXPECT_EQ(result.message(), row.message);
    }
}

// The lines the browser and Wine checks compare with: what a terminal
// shows, not the bytes that drew it.
TEST(ShownLines, ShowWhatATerminalLeavesOnTheScreen)
{
    struct Row {
        const char *name;
        const char *written;
        const char *shown;
    };
    const Row rows[] = {
        {"lines", "a\r\nb\r\n", "a\nb\n"},
        {"line_feed_alone_keeps_the_column", "ab\ncd\r\n", "ab\n  cd\n"},
        {"cr_writes_over", "12345\rab\r\n", "ab345\n"},
        {"backspace_then_blank_erases", "ab\b \b\r\nc", "a\nc\n"},
        {"backspace_stops_at_the_line_start", "\b\bx\r\n", "x\n"},
        {"trailing_blanks_and_the_cursors_blank_line_go", "a  \r\n \r\n", "a\n\n"},
        {"blank_lines_between_stay", "a\r\n\r\n\r\nb\r\n", "a\n\n\nb\n"},
        {"latin1_kept",
         "\xbf"
         "Deseas?\r\n",
         "\xbf"
         "Deseas?\n"},
        {"nothing", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_SAME_TEXT(harness::shown_lines(row.written), row.shown);
    }
}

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

// A shell that sends itself a signal whose default would stop or end it:
// how the harness started it decides what happens.
TEST(Harness, StartsTheProgramAsAsked)
{
    struct Row {
        const char *name;
        const char *signal;
        bool job_control;
        std::vector<int> ignored;
        // The shell went on to say so, or ended by the signal.
        bool alive;
        std::size_t stops;
    };
    const Row rows[] = {
        {"stopped_under_job_control", "TSTP", true, {}, true, 1},
        // An orphaned process group: the kernel discards the stop.
        {"not_stopped_without_job_control", "TSTP", false, {}, true, 0},
        {"not_stopped_by_a_background_read", "TTIN", false, {}, true, 0},
        {"ended_by_a_hang_up", "HUP", true, {}, false, 0},
        {"hang_up_ignored", "HUP", true, {SIGHUP}, true, 0},
        {"broken_pipe_ignored", "PIPE", false, {SIGPIPE}, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        harness::Run run = shell_run(std::string("kill -") + row.signal + " $$; echo alive");
        run.job_control = row.job_control;
        run.ignored_signals = row.ignored;
        const harness::Outcome outcome = harness::run(run);
        EXPECT_EQ(outcome.trouble, "");
        EXPECT_EQ(outcome.out, row.alive ? "alive\n" : "");
        EXPECT_EQ(outcome.exited, row.alive);
        EXPECT_EQ(outcome.restored_while_stopped.size(), row.stops);
    }
}

harness::Run key_waiter_run(std::vector<harness::Action> keys)
{
    harness::Run run;
    run.program = KEY_WAITER;
    run.keys = std::move(keys);
    run.time_limit = std::chrono::seconds(20);
    return run;
}

// The key read's two waits told apart: ppoll() with no timeout is a wait for
// the user, answered with ESC; ppoll() with a timeout is no such wait, and
// only the action meant for it types the rest of the key there.
TEST(Harness, TypesTheRestOfAKeyWhileTheReadWaitsForIt)
{
    const harness::Run run =
        key_waiter_run({harness::key("\x1b"), harness::at_timed_wait(harness::key("[A"))});
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "ready\n1b 5b 41 \n");
    EXPECT_EQ(outcome.keys_used, 2u);
    ASSERT_EQ(outcome.at_waits.size(), 1u);
    EXPECT_EQ(outcome.at_waits[0].out, "ready\n");
    EXPECT_EQ(outcome.at_waits[0].writes, 1);
    EXPECT_TRUE(outcome.terminal_restored);
}

// A key read that waits in poll() or select() unblocks the signals and
// waits in two steps, so a signal between them goes unanswered: the run
// ends at once with the reason, not at its time limit.
TEST(Harness, RefusesAWaitThatCannotLetSignalsThrough)
{
    for (const char *call : {"poll", "select"}) {
        SCOPED_TRACE(call);
        harness::Run run = key_waiter_run({harness::key("x")});
        run.arguments = {call};
        run.time_limit = std::chrono::seconds(5);
        const harness::Outcome outcome = harness::run(run);
        EXPECT_NE(outcome.trouble.find("poll() or select()"), std::string::npos) << outcome.trouble;
        EXPECT_EQ(outcome.keys_used, 0u);
    }
}

// A key typed as soon as its prompt shows is typed once, whether or not the
// program has begun to wait.
TEST(Harness, TypesAKeyOnceItsPromptShows)
{
    const harness::Run run =
        key_waiter_run({harness::once_output_shows("ready\n", harness::key("x"))});
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_EQ(outcome.out, "ready\n78 \n");
    EXPECT_EQ(outcome.keys_used, 1u);
}

// After a hang-up the program's reads of the terminal end, and what it does
// then is still collected, down to how it ended.
TEST(Harness, HangsUpTheTerminal)
{
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP at its default");
        harness::Run run = key_waiter_run({harness::hang_up()});
        if (ignored)
            run.ignored_signals = {SIGHUP};
        const harness::Outcome outcome = harness::run(run);
        EXPECT_EQ(outcome.trouble, "");
        EXPECT_EQ(outcome.out, ignored ? "ready\nno key\n" : "ready\n");
        EXPECT_EQ(outcome.exited, ignored);
        EXPECT_EQ(outcome.signal, ignored ? 0 : SIGHUP);
    }
}

// A program run at the shell's prompt: its dialogue answered there, its
// result on the screen, and the prompt back with the terminal as it was.
TEST(Shell, RunsAProgramAndGetsThePromptBack)
{
    harness::Shell shell;
    const termios at_the_prompt = shell.settings();
    shell.type(harness::Shell::command_line("addsub") + "\r");
    const pid_t addsub = shell.pid_of("addsub");
    shell.wait_until_waiting(addsub);
    shell.type("7 3\r");
    shell.wait_for("La suma es = 10\r\nLa resta es = 4\r\n");
    shell.wait_until_waiting(addsub);
    shell.type(" ");
    shell.wait_until_ended(addsub);
    shell.wait_for_prompt();
    EXPECT_TRUE(harness::same_settings(at_the_prompt, shell.settings()));
}

// The shell's end ends every process of its session, a stopped job and a
// pipeline waiting for a line among them, and reaps them: none is left, not
// even as an ended process.
TEST(Shell, LeavesNoProcessBehind)
{
    std::vector<pid_t> pids;
    {
        harness::Shell shell;
        shell.type("set -b\r");
        shell.wait_for_prompt();
        // Its read of the terminal stops it in the background.
        shell.type(harness::Shell::command_line("addsub") + " &\r");
        pids.push_back(shell.pid_of("addsub"));
        shell.wait_for("Stopped");
        shell.type(harness::Shell::command_line("refsum") + " | cat\r");
        pids.push_back(shell.pid_of("refsum"));
        pids.push_back(shell.pid_of("cat"));
        pids.push_back(shell.shell_pid());
    }
    for (pid_t pid : pids) {
        errno = 0;
        EXPECT_EQ(kill(pid, 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH) << pid;
    }
}

} // namespace
