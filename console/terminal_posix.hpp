#pragma once

// The terminal on POSIX systems, owned by terminal_posix.cpp: the program's
// own descriptor of it, its modes, the signals that change them, and the
// account of which queued bytes it has shown. The key read (key_posix.cpp)
// and the number reads from a terminal (streams_posix.cpp) use it.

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
// Only one exists at a time.
class KeyWait {
  public:
    // Enters key mode, then calls show_prompt: a key sent the moment the
    // prompt shows arrives in key mode.
    explicit KeyWait(void (*show_prompt)());
    ~KeyWait();
    KeyWait(const KeyWait &) = delete;
    KeyWait &operator=(const KeyWait &) = delete;

    // The next byte typed, or -1: the terminal cannot be read (for_key), or
    // nothing came within the short wait (for_rest_of_key).
    int next_byte(Wait wait);

    // The terminal sends UTF-8 (its IUTF8 flag, which terminal emulators set
    // in a UTF-8 locale): a key may be a character of several bytes.
    // Otherwise each byte is a key but for escape sequences.
    bool utf8() const;
};

// The descriptor of the controlling terminal, opened on first use; -1 when
// the program has none.
int descriptor();

// A number read took this byte from standard input, the same terminal: it
// is shown now if it arrived during a key wait and was never shown.
void number_read_took(unsigned char byte);

} // namespace console::terminal
