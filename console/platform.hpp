#pragma once

// What each platform's back end of the console layer provides (the build
// picks one: the POSIX files, *_posix.cpp with pipeline_watch_*.cpp,
// terminal_web.cpp, or terminal_windows.cpp). The portable part,
// console.cpp, uses only this.

#include <cstddef>
#include <cstdio>

namespace console::platform {

// Waits for one key press at the terminal, without echo, and returns its
// first byte, or no_key. `show_prompt` is called once the terminal takes
// keys without echo, before the wait: it puts the prompt on the screen.
int read_key(void (*show_prompt)());

// The stream the number reads take standard input from: stdin itself on
// Windows; elsewhere line_stream.cpp's stream over typed_lines.
std::FILE *number_input();

#ifndef _WIN32
// A read of up to `size` bytes of what was typed, never past the end of a
// line, as the number reads need it, and the cookie it is called with; a
// null read where stdin's own reads will do.
struct TypedLines {
    cookie_read_function_t *read;
    void *cookie;
};
TypedLines typed_lines();
#endif

// Writes the first bytes of the block, as many as the platform takes at a
// time, to standard output, past stdio; how many, or 0 (with errno set)
// when the write fails.
std::size_t write_some(const char *bytes, std::size_t size);

} // namespace console::platform
