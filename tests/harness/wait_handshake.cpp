/*
 * Snapshots a process's counters before an answer is typed; a later difference from them marks it
 * taken.
 */
#include "wait_handshake.hpp"
#include "terminal_wait.hpp"

namespace harness {

void Answer::typing(pid_t pid, bool signal_key)
{
    pid_ = pid;
    signal_key_ = signal_key;
    reads_ = io_count(pid, "syscr");
    sleeps_ = sleeps(pid);
    pending_ = true;
}

bool Answer::taken()
{
    // Once cleared, pending_ stays so until the next typing(), and the counters are not read
    // again.
    if (pending_)
        pending_ = signal_key_ ? sleeps(pid_) == sleeps_ : io_count(pid_, "syscr") == reads_;
    return !pending_;
}

} // namespace harness
