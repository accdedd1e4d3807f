#pragma once

// The job-control parent of a harness run: a minimal job-control shell in a
// process of its own. It makes a new session with the run's pseudo-terminal
// as its controlling terminal, starts the program as its foreground job (its
// own process group, default signal handling, the run's standard streams),
// and tells the harness, one Event at a time, when the job has started,
// stopped or ended; after a stop it continues the job (fg) once the harness
// says so on the command pipe.

#include "pty_harness.hpp"
#include "system_calls.hpp"

#include <string>
#include <vector>

namespace harness {

// What the job-control parent tells the harness, one record per event.
struct Event {
    char kind; // 'P' job started (value: pid), 'S' job stopped, 'X' job ended (value: status)
    int value;
};

// Everything the job-control parent is given: the run, the program's
// command, the terminal's path, and the pipes (each end it does not use is
// closed there).
struct JobSetup {
    const Run *run;
    // The program's name or path, then its arguments.
    std::vector<std::string> command;
    std::string slave_path;
    Pipe input, out, err, events, commands;
    // The harness's own ends of the terminal.
    int master = -1;
    int slave = -1;
};

// In the child of a fork: never returns.
[[noreturn]] void job_control_parent(const JobSetup &setup);

// The next event from the job-control parent, waiting for it; false when the
// parent has gone without sending one (it said why on standard error).
bool read_event(int events, Event &event);

} // namespace harness
