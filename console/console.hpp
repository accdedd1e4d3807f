#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// The console layer of the dialogues: prompts and results go to standard
// output, numbers come from standard input, and single keys come from the
// terminal itself, never from standard input.

#if defined(__GNUC__)
#define CONSOLE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define CONSOLE_PRINTF_FORMAT(f, a)
#endif

namespace console {

// What read_key returns when there is no key to read: no terminal, or the
// terminal went away. It matches no choice.
inline constexpr int no_key = -1;

// One formatted write to standard output. Once standard output has failed,
// nothing more is formatted.
void print(const char *format, ...) CONSOLE_PRINTF_FORMAT(1, 2);

// Flushes standard output, then reads integers from standard input into the
// targets in order, as "%d" conversions separated by blanks read them but
// with every digit kept: each value is the typed number reduced modulo 2^32.
// Stops at the first integer it cannot read, leaving the character that
// stopped it unread and that target and the ones after it unchanged. From a
// terminal it never reads past the end of the line in which it ends.
// Returns how many targets it stored (EOF when the input ended before the
// first); the dialogues do not look at it.
int read_integers(std::initializer_list<std::int32_t *> targets);

// The same for single-precision numbers, each converted by the C library's
// "%f": the nearest float to the typed decimal text.
int read_floats(std::initializer_list<float *> targets);

// Flushes standard output so the text before a read is on the screen.
void flush();

// Writes a block of bytes to standard output as it stands, after whatever
// print has written before; meant for large blocks. Returns false once
// standard output has failed: the caller then formats no more output.
bool write(const char *bytes, std::size_t size);

// Waits for one key press at the terminal, without echo and without Enter,
// and returns its first byte. The text printed before it reaches the screen
// only once the terminal takes keys without echo, so a key sent the moment
// it shows is not echoed. A key that arrives as several bytes (an arrow key,
// Alt+key, a UTF-8 character) is one key, even when its bytes arrive a
// little apart. Whatever was typed after the key stays queued at the
// terminal.
int read_key();

// The last act of a dialogue: prints the text (when there is one), then
// waits for a key and discards it.
void closing_pause(const char *text = nullptr);

// The exit status of a dialogue that has run to its end: 0 when all its
// output was written; otherwise 1, after one line on standard error with
// the system's reason, as the standard command-line tools do.
int finish(const char *program);

} // namespace console
