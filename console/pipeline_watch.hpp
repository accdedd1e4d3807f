#pragma once

// After a key wait whose key mode another program replaced: a pager started
// in the same pipeline a moment after the wait began (`countgen | less`)
// saved the key mode as the terminal's own settings, and puts it back when
// it quits, after this program has ended. The program then waits for the
// rest of its pipeline before it ends, and gives the terminal its own
// settings back if it finds the key mode there again. Where the rest of a
// pipeline cannot be seen (no /proc), nothing is arranged. What the watch
// knows is one object's (pipeline_watch_linux.cpp), which these reach.

#include <termios.h>

namespace console::terminal {

// The key mode was replaced by another program's settings; the first time,
// the watch is arranged for the program's end. Only the first key mode
// matters: a pager saves the terminal's settings once, when it starts.
void note_key_mode_taken(const termios &key_mode, const termios &own);

// Whether the watch is arranged.
bool key_mode_taken();

// Whether another part of the program's pipeline reads the terminal itself,
// as a pager does (false where that cannot be seen).
bool terminal_reader_in_pipeline();

// The watch itself, once: the program lets go of its standard streams, so
// that no one waits for it, and waits while another part of its pipeline
// runs. It runs at exit, or before a signal ends the program.
void watch_pipeline();

} // namespace console::terminal
