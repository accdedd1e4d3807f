#pragma once

// The controlling terminal on POSIX systems, owned by terminal_posix.cpp:
// the program's own descriptor of it, where the program stands at it, and
// its input as the reads share it: which queued bytes the terminal has
// shown, and a byte read past a key, which starts the next read. The key
// wait (key_wait_posix.cpp) and the number reads from the terminal
// (streams_posix.cpp) both take the terminal's bytes through it.

namespace console::terminal {

// The descriptor of the controlling terminal, opened on first use; -1 when
// the program has none.
int descriptor();

enum class Place { foreground, background, gone };

// Whether the program's process group is the terminal's foreground, in the
// background, or has no terminal to look at (hung up).
Place place();

// The bytes queued at the terminal beyond those already accounted for
// arrived shown (echo was on) or unshown (key mode).
void queued_bytes_arrived(bool shown);

// The key wait read one byte of the queue.
void key_wait_took();

// A byte read that turned out not to belong to the key before it (after a
// malformed key): it starts the next read of the terminal, key or number.
void give_back(unsigned char byte);

// The byte given back, once; -1 when there is none.
int take_given_back();

// A number read took this byte from standard input, the same terminal, or
// the byte given back: it is shown now if it arrived during a key wait and
// was never shown (as the byte given back did).
void number_read_took(unsigned char byte, bool given_back);

} // namespace console::terminal
