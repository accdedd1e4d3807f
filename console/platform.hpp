#pragma once

// What each platform's back end of the console layer provides (the build
// picks one: terminal_posix.cpp with key_posix.cpp and streams_posix.cpp,
// or terminal_windows.cpp). The portable part, console.cpp, uses only this.

#include <cstddef>
#include <cstdio>

namespace console::platform {

// Waits for one key press at the terminal, without echo, and returns its
// first byte, or no_key. `show_prompt` is called once the terminal takes
// keys without echo, before the wait: it puts the prompt on the screen.
int read_key(void (*show_prompt)());

// The stream the number reads take standard input from.
std::FILE *number_input();

// Writes the block to standard output after what stdio holds; false, with
// errno set, when the write fails.
bool write_block(const char *bytes, std::size_t size);

} // namespace console::platform
