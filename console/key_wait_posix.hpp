#pragma once

// One key wait at a POSIX terminal (key_wait_posix.cpp): the terminal's
// modes while a key is awaited, and the signals that change them. The key
// read (key_posix.cpp) uses it.

#include "terminal_posix.hpp"

#include <csignal>
#include <optional>

#include <termios.h>

namespace console::terminal {

// How long next_byte waits for a byte.
enum class HowLong {
    until_typed, // as long as it takes
    rest_of_key, // a short while: the rest of a key split in transit
};

// One key wait. While it lasts, the terminal is in key mode (no echo, no
// line editing, no flow control, signal keys still signals) whenever the
// program is in the foreground; Ctrl-C and the like end the program (or
// run its own handler) and Ctrl-Z stops it, each with the terminal's own
// settings put back first.
// Only one exists at a time: the terminal's input aborts the program at a
// second one.
class InKeyMode {
  public:
    // Enters key mode, then calls show_prompt: a key sent the moment the
    // prompt shows arrives in key mode.
    InKeyMode(Input &terminal, void (*show_prompt)());
    ~InKeyMode();
    InKeyMode(const InKeyMode &) = delete;
    InKeyMode &operator=(const InKeyMode &) = delete;

    // The next byte typed, or -1: the terminal cannot be read (until_typed),
    // or nothing came within the short wait (rest_of_key). A byte given back
    // to the terminal's input comes first.
    int next_byte(HowLong how_long);

    // Keys come as UTF-8 (a key may be a character of several bytes): the
    // terminal's IUTF8 flag says so, else the locale's character type, as
    // for readline and less. Otherwise each byte is a key but for escape
    // sequences.
    bool utf8() const;

  private:
    // The table at the top of key_wait_posix.cpp.
    enum class Mode { off, on, unconfirmed, pager_settings };

    bool enter_key_mode_or_keep_pager_settings();
    bool set_key_mode(const termios &now);
    void keep_pager_settings();
    void act_on_signals();
    void settings_may_have_changed();
    void leave_key_mode();
    void stop_program(int signal_number);
    void end_program(int signal_number);
    bool wait_for_foreground();

    Input &terminal_;
    Mode mode_ = Mode::off;
    // The signal mask from outside the wait, which the wait itself runs
    // with, and the actions the wait replaced, by signal number.
    sigset_t outside_mask_;
    struct sigaction previous_[NSIG];
    bool installed_[NSIG];
    // The terminal's own settings, and the key mode as the terminal reported
    // it once set.
    std::optional<termios> own_settings_;
    std::optional<termios> key_mode_;
};

} // namespace console::terminal
