#pragma once

// A process held at the start of each system call it makes, through ptrace,
// so that the harness can act before a wait begins rather than during it. A
// wait with a time limit of the program's own (the rest of a key split in
// transit) is then answered before its time starts, however slow the
// machine: the bytes are queued while the program is held at the wait's
// start, and the wait finds them there, as it would find bytes arriving in
// time. Nothing of it shows to the process or to its parent: the stops
// are the tracer's, and a signal that comes meanwhile is passed on.

#include <chrono>
#include <functional>

#include <sys/types.h>

namespace harness {

class TracedCalls {
  public:
    // A system call at its start, the process held there.
    struct Call {
        long number = -1;
        long arguments[6] = {};
    };

    // Attaches to the process (which may be asleep in a system call: that
    // call starts again, and is the first one held).
    explicit TracedCalls(pid_t pid);
    ~TracedCalls() { let_go(); }
    TracedCalls(const TracedCalls &) = delete;
    TracedCalls &operator=(const TracedCalls &) = delete;

    // Lets the held call go on, then waits until the next call starts and
    // holds the process there; false once the process has ended. Calls
    // `meanwhile` while the process runs (to read its output, so that it
    // never blocks on a full pipe), and throws past the deadline.
    bool next_call(Call &call, const std::function<void()> &meanwhile,
                   std::chrono::steady_clock::time_point deadline);

    // The held call goes on, and the process is no longer traced.
    void let_go();

    // The process's memory at an address of its own; false where it cannot
    // be read.
    bool read_memory(long address, void *into, std::size_t size) const;

  private:
    pid_t pid_;
    bool attached_ = false;
    bool held_ = false;
    // A signal the process got while held, to pass on as it goes on.
    int signal_ = 0;
};

} // namespace harness
