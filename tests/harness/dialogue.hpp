#pragma once

// A golden-transcript row for a dialogue: what the user types, the keys
// pressed at each key wait, and the exact bytes the program must print.

#include "pty_harness.hpp"
#include "same_text.hpp"
#include "web_run.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace harness {

struct Dialogue {
    std::string name;
    std::string input;
    // The keys pressed at the dialogue's own key waits; the key for the
    // closing pause is added by dialogue_run.
    std::vector<std::string> keys;
    std::string expected_out;
};

inline std::ostream &operator<<(std::ostream &os, const Dialogue &d) { return os << d.name; }

// A run that must end normally: exit status 0, nothing on standard error,
// every key used, the terminal as it was found, and (unless the input is
// typed at the terminal) nothing but `echoed` shown on the terminal.
inline void expect_clean_run(const Run &run, const Outcome &outcome, const std::string &echoed = "")
{
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.keys_used, run.keys.size());
    EXPECT_TRUE(outcome.terminal_restored);
    if (run.input_mode != Input::terminal) {
        EXPECT_SAME_TEXT(outcome.screen, echoed);
    }
}

// A run of a program: its input through the pipe (or typed at the terminal,
// a line per read) and, at each of its waits for a key, the next of `keys`.
// Every run of a dialogue the tests make is made here.
inline Run run_of(std::string program, std::string input, std::vector<Action> keys,
                  Input mode = Input::pipe)
{
    Run run;
    run.program = std::move(program);
    run.input = std::move(input);
    run.input_mode = mode;
    run.keys = std::move(keys);
    return run;
}

// A row's run: its keys, then the key for the closing pause.
inline Run dialogue_run(const std::string &program, const Dialogue &dialogue, Input mode)
{
    std::vector<Action> keys;
    for (const auto &k : dialogue.keys)
        keys.push_back(key(k));
    keys.push_back(key(" "));
    return run_of(program, dialogue.input, std::move(keys), mode);
}

// Runs the row with standard input a pipe and again typed at the terminal;
// or, when the tests check the web build, once under node (see web_run.hpp).
inline void expect_dialogue(const std::string &program, const Dialogue &dialogue)
{
    if (web_runs()) {
        std::vector<std::string> keys = dialogue.keys;
        keys.push_back(" ");
        const Outcome outcome = run_web(program, dialogue.input, keys);
        EXPECT_EQ(outcome.trouble, "");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_SAME_TEXT(outcome.out, dialogue.expected_out);
        return;
    }
    for (Input mode : input_modes) {
        SCOPED_TRACE(name_of(mode));
        const Run run = dialogue_run(program, dialogue, mode);
        const Outcome outcome = harness::run(run);
        expect_clean_run(run, outcome);
        EXPECT_SAME_TEXT(outcome.out, dialogue.expected_out);
    }
}

// Runs the row with no terminal at all: every key read returns at once with
// no key, so `dialogue.keys` must be empty.
inline void expect_dialogue_without_terminal(const std::string &program, const Dialogue &dialogue)
{
    const Run run = run_of(program, dialogue.input, {}, Input::no_terminal);
    const Outcome outcome = harness::run(run);
    expect_clean_run(run, outcome);
    EXPECT_SAME_TEXT(outcome.out, dialogue.expected_out);
}

} // namespace harness
