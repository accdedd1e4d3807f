#pragma once

// The terminal on POSIX systems, owned by terminal_posix.cpp: the program's
// own descriptor of it, its modes, the signals that change them, and the
// account of which queued bytes it has shown. The key read (key_posix.cpp)
// and the number reads from a terminal (streams_posix.cpp) use it.

#include <csignal>
#include <optional>

#include <termios.h>

namespace console::terminal {

// How long next_byte waits.
enum class Wait {
    for_key,         // as long as it takes
    for_rest_of_key, // a short while: the rest of a key split in transit
};

// One key wait. While it lasts, the terminal is in key mode (no echo, no
// line editing, no flow control, signal keys still signals) whenever the
// program is in the foreground; Ctrl-C and the like end the program and
// Ctrl-Z stops it, each with the terminal's own settings put back first.
// Only one exists at a time (a second one aborts the program).
class KeyWait {
  public:
    // Enters key mode, then calls show_prompt: a key sent the moment the
    // prompt shows arrives in key mode.
    explicit KeyWait(void (*show_prompt)());
    ~KeyWait();
    KeyWait(const KeyWait &) = delete;
    KeyWait &operator=(const KeyWait &) = delete;

    // The next byte typed, or -1: the terminal cannot be read (for_key), or
    // nothing came within the short wait (for_rest_of_key). A byte given
    // back comes first.
    int next_byte(Wait wait);

    // A byte read that turned out not to belong to the key (after a
    // malformed one): it starts the next key, in this wait or the next.
    void give_back(unsigned char byte);

    // Keys come as UTF-8: a key may be a character of several bytes. The
    // terminal says so by its IUTF8 flag, which terminal emulators set in a
    // UTF-8 locale; where it is off (a detached GNU screen window, Emacs's
    // term), the locale's character type says it, as readline and less
    // decide. Otherwise each byte is a key but for escape sequences.
    bool utf8() const;

  private:
    bool settle();
    void act_on_signals();
    void leave_key_mode();
    void stop_as(int signal_number);
    void end_as(int signal_number);
    void watch_pipeline_before_ending();
    bool wait_for_foreground();

    // The signal mask from outside the wait, which the wait itself runs
    // with, and the actions the wait replaced, by signal number.
    sigset_t outside_mask_;
    struct sigaction previous_[NSIG];
    bool installed_[NSIG];
    // The terminal's own settings, and the key mode as the terminal reported
    // it once set.
    std::optional<termios> own_;
    std::optional<termios> key_mode_;
    // Key mode is on and the own settings not yet put back.
    bool key_mode_on_ = false;
    // Key mode is on, in the foreground, and the ledger knows what came before.
    bool settled_ = false;
};

// The descriptor of the controlling terminal, opened on first use; -1 when
// the program has none.
int descriptor();

// A number read took this byte from standard input, the same terminal: it
// is shown now if it arrived during a key wait and was never shown.
void number_read_took(unsigned char byte);

} // namespace console::terminal
