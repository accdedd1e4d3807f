// Standard input and output on POSIX systems: the number reads' stream, and
// large blocks of output straight to the descriptor.
#include "platform.hpp"
#include "terminal_posix.hpp"

#include <cerrno>

#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {
namespace {

// True when a byte has already arrived, so a read returns at once.
bool byte_waiting(int fd)
{
    for (;;) {
        struct pollfd ready = {fd, POLLIN, 0};
        const int count = poll(&ready, 1, 0);
        if (count < 0 && errno == EINTR)
            continue;
        return count > 0 && (ready.revents & POLLIN) != 0;
    }
}

// Whether a CR ends a line at this terminal now, as NL does: its settings
// translate CR to NL on input.
bool cr_ends_line(int fd)
{
    termios settings;
    return tcgetattr(fd, &settings) == 0 && (settings.c_iflag & ICRNL) != 0 &&
           (settings.c_iflag & IGNCR) == 0;
}

// Gives the stream what a canonical read of the terminal would, up to and
// including the first line end, but one byte at a time: Linux turns bytes
// that were typed while a key read had the terminal in key mode into one
// "line", and a read of the usual size would take keys and lines beyond
// this one along with it.
//
// Bytes that arrived while another program had the terminal without CR
// translation (a shell's line editor, reading the command line that started
// this program) keep their Enter as a bare CR. Where the terminal translates
// CR now, such a CR ends the line as the terminal would have ended it, so
// that the keys and lines after it stay queued for their own reads.
ssize_t read_up_to_line_end(void *cookie, char *buffer, std::size_t size)
{
    const bool controlling_terminal = cookie != nullptr;
    const bool cr_is_line_end = cr_ends_line(STDIN_FILENO);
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
        if (cr_is_line_end && buffer[got] == '\r')
            buffer[got] = '\n';
        if (controlling_terminal)
            terminal::number_read_took(static_cast<unsigned char>(buffer[got]));
        if (buffer[got++] == '\n')
            break;
    }
    return static_cast<ssize_t>(got);
}

} // namespace

// Where standard input is a terminal, its reads never go past the end of a
// line: whatever was typed after it (another line, a key, input for the
// shell) stays queued at the terminal. Elsewhere it is stdin with its
// ordinary buffering.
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

// Straight to the descriptor, after what stdio holds: through stdio a large
// block costs a copy and a second system call.
bool write_block(const char *bytes, std::size_t size)
{
    if (std::fflush(stdout) == EOF)
        return false;
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace console::platform
