#pragma once

#include <sys/types.h>

namespace harness {

// The wait handshake, which every driver of a program at a terminal in the
// tests goes through (harness::run, and so type_at_waits; harness::Shell). A
// program waits for its user by blocking in read() on the terminal (or in
// ppoll() until the terminal has a key), and nothing it writes says so; the
// driver sees it from outside, in /proc:
//   1. Blocked: terminal_wait says Wait::for_user. A program stopped there
//      still shows the call, but not asleep.
//   2. Answered: just before typing the answer, the driver notes the
//      program's count of completed read calls (syscr in /proc/PID/io): see
//      typing().
//   3. Taken: only once that count has grown does it look for the next wait
//      (see taken()). Until the program has been scheduled and its read has
//      returned, it still shows the same blocked call, and a second answer
//      would be typed ahead of the question it belongs to.
// A key the terminal turns into a signal (Ctrl-Z, Ctrl-C) completes no read:
// it is taken once the program has woken and gone to sleep again. A stop
// clears the handshake: the read goes on after the continue, and is a wait
// to answer again.
class Answer {
  public:
    void typing(pid_t pid, bool signal_key);
    // True when no answer is pending, or the pending one has been taken.
    bool taken();
    void forget() { pending_ = false; }

  private:
    pid_t pid_ = -1;
    bool pending_ = false;
    bool signal_key_ = false;
    long reads_ = 0;
    long sleeps_ = 0;
};

} // namespace harness
