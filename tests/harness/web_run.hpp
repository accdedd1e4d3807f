#pragma once

// Runs a program of the suite's web build under node, as the page runs it,
// with the user's part scripted (tests/web/run_dialogue.js): whenever the
// program waits at the empty input queue, the next line of the input is
// typed, or the next key pressed.

#include "pty_harness.hpp"

#include <string>
#include <vector>

namespace harness {

// True when DRILLS_WEB_RUNNER names the script that runs them: the tests
// then check the web build's programs (in DRILLS_PROGRAMS_DIR) instead of
// this build's.
bool web_runs();

// As harness::run with no terminal at all: fills out, err, exited,
// exit_status and signal; trouble when the run takes longer than its time
// limit.
Outcome run_web(const std::string &program, const std::string &input,
                const std::vector<std::string> &keys);

} // namespace harness
