#pragma once

// Whether a process waits for its user at a terminal, seen from outside in
// /proc: a program says nothing when it starts to wait, and typing before it
// waits would test something else.

#include <string>

#include <sys/types.h>

namespace harness {

enum class Wait {
    // Running, stopped, gone, or asleep in anything else.
    none,
    // Asleep in read() on a terminal (its own, or /dev/tty), or in ppoll()
    // (or pselect()) with a signal mask and no timeout: the key read waits
    // there for the first byte of a key.
    for_user,
    // Asleep in ppoll() with a timeout: the key read has taken the first
    // bytes of a key (a lone ESC, a UTF-8 lead byte) and waits a moment for
    // the rest. Typing now splits a key in transit; it is no wait to answer.
    timed,
    // Asleep in poll() or select(), or in ppoll() or pselect() with no
    // signal mask: a wait that cannot let the signals through in the same
    // step as it begins, so one that came just before it goes unanswered
    // until a key comes. No key read of the programs waits so.
    without_mask,
};

// The system calls are this machine's: a program run under qemu-user shows
// the host calls the emulator makes for it, which are the same kinds.
Wait terminal_wait(pid_t pid);

// The wait a system call of the process would be, by its number and first
// arguments, were it to block (see traced_calls.hpp).
Wait wait_in_call(pid_t pid, long number, const long *arguments);

// Where a timed wait's timeout is in the process's memory (a timespec).
long timeout_address(long number, const long *arguments);

// The process is asleep in a pause of its own (nanosleep), as a key wait
// that gives a pager a moment is.
bool pausing(pid_t pid);

// The call is a pause (nanosleep or clock_nanosleep).
bool is_pause(long number);

// The process is asleep in a write() to the descriptor: a pipe with no room
// left, say.
bool blocked_writing(pid_t pid, int fd);

// The process is asleep in a read of the descriptor (a pager reading its
// input pipe).
bool blocked_reading(pid_t pid, int fd);

// The whole of a file; false (with errno set) when it cannot be opened or
// read.
bool read_file(const std::string &path, std::string &text);

// The whole of a file; empty when it cannot be read (a file under /proc of a
// process that has just ended, say).
std::string file_text(const std::string &path);

// A count from /proc/PID/io, such as "syscr" (read calls) or "syscw" (write
// calls); -1 once the process is gone.
long io_count(pid_t pid, const std::string &field);

// How many times the process has gone to sleep of its own accord
// (voluntary_ctxt_switches of /proc/PID/status); -1 once it is gone.
long sleeps(pid_t pid);

// The signals the process ignores (SigIgn of /proc/PID/status), bit n-1
// for signal n; 0 once it is gone.
unsigned long long ignored_signals(pid_t pid);

// A signal set of /proc/PID/status by its field's name ("SigIgn", "ShdPnd"),
// bit n-1 for signal n; 0 once the process is gone.
unsigned long long signal_set(pid_t pid, const std::string &field);

} // namespace harness
