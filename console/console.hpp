#pragma once

#include <cstddef>

// The console layer of the dialogues: prompts and results go to standard
// output, numbers come from standard input, and single keys come from the
// terminal itself, never from standard input.

#if defined(__GNUC__)
#define CONSOLE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#define CONSOLE_SCANF_FORMAT(f, a) __attribute__((format(scanf, f, a)))
#else
#define CONSOLE_PRINTF_FORMAT(f, a)
#define CONSOLE_SCANF_FORMAT(f, a)
#endif

namespace console {

// What read_key returns when there is no key to read: no terminal, or the
// terminal went away. It matches no choice.
inline constexpr int no_key = -1;

// One formatted write to standard output.
void print(const char *format, ...) CONSOLE_PRINTF_FORMAT(1, 2);

// Flushes standard output, then reads standard input with the format; from a
// terminal, never past the end of the line in which the read ends. A format
// of "%d" conversions and blanks keeps every digit of each number and
// stores it modulo 2^32 (see integer_read.hpp); other formats are the C
// library's. Returns what scanf returns; the dialogues do not look at it.
int scan(const char *format, ...) CONSOLE_SCANF_FORMAT(1, 2);

// Flushes standard output so the text before a read is on the screen.
void flush();

// Writes a block of bytes to standard output as it stands, after whatever
// print has written before; meant for large blocks.
void write(const char *bytes, std::size_t size);

// Flushes standard output, then waits for one key press at the terminal,
// without echo and without Enter. A key that arrives as several bytes (an
// arrow key, Alt+key, a UTF-8 character) is one key; its first byte is
// returned. Whatever was typed after the key stays queued at the terminal.
int read_key();

// The last act of a dialogue: prints the text (when there is one), then
// waits for a key and discards it.
void closing_pause(const char *text = nullptr);

// The exit status of a dialogue that has run to its end: 0 when all its
// output was written; otherwise 1, after one line on standard error with
// the system's reason, as the standard command-line tools do.
int finish(const char *program);

} // namespace console
