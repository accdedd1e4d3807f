#pragma once

// Runs a real program as a person would at a terminal: the program gets a
// fresh pseudo-terminal as its controlling terminal and runs as the
// foreground job under a small job-control parent; standard input is a
// preloaded pipe or the terminal itself; standard output and standard error
// are captured exactly through pipes. Whenever the program waits for its
// user at the terminal (see terminal_wait.hpp), the harness types the next
// key (or the next input line), so nothing depends on sleeping; other
// actions are taken the instant standard output shows a text, or while the
// program waits for the rest of a key. When the program stops, the harness
// gives the terminal its settings from before the run, as a shell does, and
// continues it.
//
// A system call of the harness's own that fails throws std::system_error
// naming the call; one that fails in the processes it starts is reported on
// the run's standard error (or, before that exists, the test's).

#include <chrono>
#include <string>
#include <vector>

#include <termios.h>

#include "settings_posix.hpp"

namespace harness {

// Where standard input comes from, and whether the program has a terminal.
enum class Input {
    pipe,        // a pipe holding the input text, then closed; keys come from the terminal
    terminal,    // the input text is typed at the terminal, a line per read
    no_terminal, // a pipe as with `pipe`, and no controlling terminal at all
};

// Where standard output goes.
enum class Output {
    pipe,   // captured
    closed, // no descriptor at all
    full,   // /dev/full: every write fails with ENOSPC
    broken, // a pipe whose reading end is already closed
    // The terminal, standard error too, as for a person watching: all of it
    // is in Outcome::screen.
    terminal,
};

// When an action is taken. The actions are taken in their order, each once
// the one before it has been taken.
enum class When {
    // At the program's next wait for a key.
    key_wait,
    // At the program's next wait for its user, whatever it waits for: a key,
    // or a line (the bytes typed then take the place of the next input
    // line).
    any_wait,
    // As soon as standard output shows `Action::shown` (after what it showed
    // when the action before was taken), whether the program waits or not:
    // a key sent the instant its prompt appears. The program waiting for a
    // key before it shows that is trouble.
    output_shows,
    // While the program waits for the rest of a key it has begun to read
    // (Wait::timed in terminal_wait.hpp): a key split in transit. The program waiting for a
    // new key instead is trouble.
    timed_wait,
    // While the program is asleep in a write to its standard output that
    // the pipe has no room for: until this action is taken the harness reads
    // none of standard output, so the pipe fills. (The program waiting for a
    // key first, or ending, is trouble.)
    output_blocked,
};

// Bytes typed at the terminal or a signal sent to the program, then the
// terminal hung up if asked.
struct Action {
    std::string bytes;
    int signal = 0;
    // The terminal's master side is closed, as when a terminal window is
    // closed: the program gets SIGHUP as from its shell (sent just before
    // the close), and if it ignores that, its reads of the terminal end at
    // once and its writes there fail. Standard output, standard error and
    // the exit status are still collected; the screen ends there.
    bool hang_up = false;
    When when = When::key_wait;
    std::string shown;
    // Before the bytes are typed, the job-control parent takes the
    // terminal's foreground for its own group, and the program gets no
    // signal of it: as a job-control shell's tcsetpgrp does. A read of the
    // terminal then fails with EIO (the program blocks SIGTTIN); the parent
    // gives the foreground back at the next stop, with the continue (fg).
    bool to_background = false;
    // The bytes are a key the terminal turns into a signal (Ctrl-Z, Ctrl-C):
    // no read of the program's completes, so the answer counts as taken once
    // the program has woken and gone to sleep again.
    bool signal_key = false;
};

inline Action key(std::string bytes)
{
    Action action;
    action.bytes = std::move(bytes);
    return action;
}
inline Action send_signal(int signal_number)
{
    Action action;
    action.signal = signal_number;
    return action;
}
inline Action signal_key(std::string bytes)
{
    Action action = key(std::move(bytes));
    action.signal_key = true;
    return action;
}
inline Action in_background(std::string bytes)
{
    Action action = key(std::move(bytes));
    action.to_background = true;
    return action;
}
inline Action hang_up(std::string typed_first = {})
{
    Action action = key(std::move(typed_first));
    action.hang_up = true;
    return action;
}
inline Action once_output_shows(std::string text, Action action)
{
    action.when = When::output_shows;
    action.shown = std::move(text);
    return action;
}
inline Action at_timed_wait(Action action)
{
    action.when = When::timed_wait;
    return action;
}
inline Action once_output_blocks(Action action)
{
    action.when = When::output_blocked;
    return action;
}

// The locale variables a program starts with, each unset where empty: the
// C library takes the first of them that is set.
struct Locale {
    std::string lc_all = "C";
    std::string lc_ctype;
    std::string lang;
};

struct Run {
    // A program of the suite by name ("dateplus"), as program_command runs
    // it; a path (anything with a '/') is run as it is, with no emulator.
    std::string program;
    // Given to the program after its name.
    std::vector<std::string> arguments;
    std::string input;
    Input input_mode = Input::pipe;
    Output output = Output::pipe;
    std::vector<Action> keys;
    // Typed at a key wait once `keys` are used up; empty: such a wait is
    // trouble, and the program is killed.
    std::string further_keys;
    // Typed at the terminal before the program starts.
    std::string typed_ahead;
    // False: no job control, as under `tmux new-session prog`, `script -c
    // prog` or `xterm -e prog`. The program runs in the process group of the
    // session leader that holds the terminal, a group with no parent outside
    // it in the session: orphaned, so the kernel discards the stop signals
    // SIGTSTP, SIGTTIN and SIGTTOU where they would stop it, and Ctrl-Z
    // cannot stop it. (SIGSTOP still does.)
    bool job_control = true;
    // The terminal's IUTF8 flag, which terminal emulators set in a UTF-8
    // locale (tmux always); false: a terminal that leaves it off, Latin-1
    // unless the locale says UTF-8 (a detached GNU screen window, Emacs's
    // term).
    bool utf8 = true;
    // The program's locale: its character type is the other source of the
    // keys' encoding.
    Locale locale;
    // The terminal's ICRNL flag: a CR typed is turned into NL; false (`stty
    // -icrnl`): only NL ends a line, and a CR before it is part of the line.
    bool cr_to_nl = true;
    // Signals the program starts with ignored, as under `nohup` (SIGHUP) or
    // after `trap '' PIPE` (SIGPIPE); every other signal starts at its
    // default.
    std::vector<int> ignored_signals;
    std::chrono::seconds time_limit{60};
    // What the harness keeps of standard output, standard error and the
    // screen together; past it the run is trouble and the job is killed, so
    // that a program that writes without end cannot fill the test's memory.
    std::size_t max_output = std::size_t{64} << 20;
    // False: standard output is read as it comes and let go, whatever its
    // length (it counts for no cap): Outcome::out, and the out of each
    // of its waits, stays empty. For runs that judge the rest alone.
    bool keep_output = true;
};

// What the harness saw each time the program waited for its user at the
// terminal (for a key or a typed line), before it answered.
struct AtWait {
    // Standard output as it stood then.
    std::string out;
    // How many write calls the program had made by then (syscw of
    // /proc/PID/io), failed ones included.
    long writes = 0;
    // The signals the program ignored then (SigIgn of /proc/PID/status, bit
    // n-1 for signal n).
    unsigned long long ignored = 0;
    // What the terminal had shown by then, as its bytes.
    std::string screen;
};

struct Outcome {
    std::string out;
    std::string err;
    // What the program showed on the terminal itself (echo).
    std::string screen;
    bool exited = false;
    int exit_status = -1;
    int signal = 0;
    std::size_t keys_used = 0;
    std::vector<AtWait> at_waits;
    // The time each wait for the rest of a key split in transit gave it, as
    // the program asked at the wait's start (its timeout), in milliseconds.
    std::vector<long> rest_of_key_waits_ms;
    // The terminal's settings after the run equal those before it (false
    // after a hang-up: there is no terminal left to look at).
    bool terminal_restored = false;
    // What was typed at the terminal and is still queued there when the run
    // is over: what the shell would read next.
    std::string left_at_terminal;
    // For each time the program stopped: were the settings restored then?
    std::vector<bool> restored_while_stopped;
    // Trouble of the run itself (time limit, a key wait with no key left,
    // waits that cannot be seen on this system).
    std::string trouble;
};

Outcome run(const Run &run);

// Where a program of the suite is: <folder>/<name>/<name>, the folder being
// this build's own or, when set, DRILLS_PROGRAMS_DIR (the programs of another
// build, such as a cross build).
std::string program_path(const std::string &name);

// Whether the programs run under an emulator (DRILLS_EMULATOR). qemu-user
// takes every signal itself and passes it on: /proc shows its dispositions,
// not the program's, and it keeps real-time signals of its own.
bool under_emulator();

// The command that runs a program (see Run::program): the program's path,
// behind the command in DRILLS_EMULATOR when that is set (qemu-user for a
// cross build).
std::vector<std::string> program_command(const std::string &program);

// Both ways of giving standard input at a terminal, for tests that must hold
// for each.
inline const Input input_modes[] = {Input::pipe, Input::terminal};
const char *name_of(Input mode);

// The two settings are the same in every flag and control character: the
// console's own comparison.
using console::terminal::same_settings;

} // namespace harness
