#pragma once

// The controlling terminal's input on POSIX systems (terminal_posix.cpp):
// one object that the key wait (key_wait_posix.cpp) and the line read of
// the number reads (streams_posix.cpp, through its stdio cookie) share. It
// holds the program's own descriptor of the terminal, the byte read past a
// key, which starts the next read, which queued bytes the terminal has
// shown, and whether a key wait is under way.

#include "echo_ledger.hpp"

#include <cstddef>

namespace console::terminal {

enum class Place { foreground, background, gone };

class Input {
  public:
    // The descriptor of the controlling terminal, opened on first use; -1
    // when the program has none.
    int descriptor();

    // Whether the program's process group is the terminal's foreground, in
    // the background, or has no terminal to look at (hung up).
    Place place();

    // The bytes queued beyond those already accounted for arrived shown
    // (echo was on) or unshown (key mode).
    void queued_bytes_arrived(Shown how);

    // The key wait read the byte at the head of the queue.
    void key_wait_took();

    // A byte read that turned out not to belong to the key before it (after
    // a malformed key): it starts the next read of the terminal, key or
    // line.
    void give_back(unsigned char byte);

    // The byte given back, once; -1 when there is none.
    int take_given_back();

    // A line read took this byte from the head of the queue: shown now if
    // it arrived during a key wait and was never shown.
    void line_read_took(unsigned char byte);

    // Shows the byte as the terminal echoes, where its echo is on: for a
    // byte given back, which key mode never showed.
    void echo(unsigned char byte);

    // A key wait begins, or ends. Only one exists at a time, as the signal
    // handlers and the terminal's modes are the program's, not the wait's:
    // a second one aborts the program.
    void key_wait_begins();
    void key_wait_ends();

  private:
    int opened_descriptor();
    std::size_t queued_bytes();

    bool opened_ = false;
    int descriptor_ = -1;
    int given_back_ = -1;
    EchoLedger ledger_;
    bool key_wait_under_way_ = false;
};

// The program's controlling terminal.
Input &input();

} // namespace console::terminal
