#pragma once

#include <cstdio>

namespace console {

// The stream the number reads take standard input from. Where standard input
// is a terminal, its reads never go past the end of a line: whatever was
// typed after it (another line, a key, input for the shell) stays queued at
// the terminal. Elsewhere it is stdin with its ordinary buffering.
std::FILE *number_input();

} // namespace console
