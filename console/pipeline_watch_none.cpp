// Where the rest of a pipeline cannot be seen, the pager's settings stay
// (see pipeline_watch.hpp).
#include "pipeline_watch.hpp"

namespace console::terminal {

void note_key_mode_taken(const termios &, const termios &) {}

bool key_mode_taken() { return false; }

bool terminal_reader_in_pipeline() { return false; }

void watch_pipeline() {}

} // namespace console::terminal
