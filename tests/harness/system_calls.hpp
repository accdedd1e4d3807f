#pragma once

// What the harness's parts all do with the system: report a call that
// failed, make pipes, and set up pseudo-terminals.

#include <functional>
#include <string>

#include <termios.h>

namespace harness {

// A system call of the harness failed: the test cannot go on. Throws
// std::system_error naming the call.
[[noreturn]] void fail(const std::string &call);

// A system call failed in a process the harness started, where there is no
// one to throw to: a line on standard error, then the given exit status.
[[noreturn]] void fail_in_child(const std::string &call, int status);

// A pipe for talking to a process the harness starts: both ends close on
// exec, so only the descriptors the child is given survive into it.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe();

// A new pseudo-terminal: the master side, and the slave side held open (not
// as this process's controlling terminal); both close on exec.
struct PseudoTerminal {
    int master = -1;
    int slave = -1;
    std::string slave_path;
};

PseudoTerminal open_pseudo_terminal();

// In a child that has just made a new session: the slave side opened again
// as its controlling terminal. Returns the descriptor; a failure ends the
// child with the given status.
int take_controlling_terminal(const std::string &slave_path, int status);

// In a child about to exec: every signal at its default action and none
// blocked, as a program expects to start; a failure ends the child with the
// given status.
void default_signals_in_child(int status);

// The descriptor closed, if open, and set to -1.
void close_fd(int &fd);

// All of it, waiting where the descriptor is non-blocking and full; false
// when a write fails. While it is full, `while_full` is called every 10 ms
// if given (a terminal's input queue fills until its reader reads, and the
// reader may be waiting for its own output to be read).
bool write_all(int fd, const void *data, std::size_t size,
               const std::function<void()> &while_full = nullptr);

void set_nonblocking(int fd);

// Reads what is there from a non-blocking descriptor, or as much as `limit`
// leaves room for; false once the other end is closed (end of file, or EIO
// from a terminal with no other side open). Without a string to keep it in,
// what is read is let go.
bool drain(int fd, std::string *into, std::size_t limit = std::string::npos);

// A terminal's settings, read and set.
termios settings_of(int terminal);
void set_settings(int terminal, const termios &settings);

} // namespace harness
