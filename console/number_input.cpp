#include "number_input.hpp"

#if defined(__linux__) || defined(__GLIBC__)

#include "byte_waiting.hpp"
#include "terminal_queue.hpp"

#include <cerrno>

#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace console {
namespace {

// Gives the stream what a canonical read of the terminal would, up to and
// including the first line end, but one byte at a time: Linux turns bytes
// that were typed while a key read had the terminal in key mode into one
// "line", and a read of the usual size would take keys and lines beyond
// this one along with it.
ssize_t read_up_to_line_end(void *cookie, char *buffer, std::size_t size)
{
    const bool controlling_terminal = cookie != nullptr;
    std::size_t got = 0;
    while (got < size) {
        // What has arrived, as a canonical read returns it (a line ended by
        // Ctrl-D has no line end).
        if (got > 0 && !byte_waiting(STDIN_FILENO))
            break;
        const ssize_t n = read(STDIN_FILENO, buffer + got, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got > 0 ? static_cast<ssize_t>(got) : -1;
        if (n == 0) // end of file, or the Ctrl-D that ended the bytes so far
            break;
        if (controlling_terminal)
            number_read_took(static_cast<unsigned char>(buffer[got]));
        if (buffer[got++] == '\n')
            break;
    }
    return static_cast<ssize_t>(got);
}

} // namespace

std::FILE *number_input()
{
    static std::FILE *const input = [] {
        if (!isatty(STDIN_FILENO))
            return stdin;
        const cookie_io_functions_t reader = {read_up_to_line_end, nullptr, nullptr, nullptr};
        // Only the controlling terminal is the one the key reads use (and
        // tcgetpgrp fails on any other).
        static int controlling = 1;
        void *cookie = tcgetpgrp(STDIN_FILENO) != -1 ? &controlling : nullptr;
        std::FILE *terminal_lines = fopencookie(cookie, "r", reader);
        return terminal_lines != nullptr ? terminal_lines : stdin;
    }();
    return input;
}

} // namespace console

#else

namespace console {

// Elsewhere stdin itself: a read of the Windows console, for one, returns one
// line at most.
std::FILE *number_input() { return stdin; }

} // namespace console

#endif
