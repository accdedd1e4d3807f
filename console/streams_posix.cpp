// Standard input and output on POSIX systems: what the number reads' stream
// reads, and the write that takes large blocks straight to the descriptor.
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
//
// The cookie is the terminal's input where standard input is the terminal
// the key reads use (nullptr for another terminal): a byte given back after
// a key starts the line, and each byte taken goes into its account of shown
// bytes.
ssize_t read_up_to_line_end(void *cookie, char *buffer, std::size_t size)
{
    terminal::Input *const shared = static_cast<terminal::Input *>(cookie);
    const bool cr_is_line_end = cr_ends_line(STDIN_FILENO);
    std::size_t got = 0;
    while (got < size) {
        // A byte read past a malformed key starts the line.
        const int given_back = got == 0 && shared != nullptr ? shared->take_given_back() : -1;
        if (given_back >= 0) {
            buffer[got] = static_cast<char>(given_back);
        } else {
            // What has arrived, as a canonical read returns it (a line ended
            // by Ctrl-D has no line end).
            if (got > 0 && !byte_waiting(STDIN_FILENO))
                break;
            const ssize_t n = read(STDIN_FILENO, buffer + got, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return got > 0 ? static_cast<ssize_t>(got) : -1;
            if (n == 0) // end of file, or the Ctrl-D that ended the bytes so far
                break;
        }
        if (cr_is_line_end && buffer[got] == '\r')
            buffer[got] = '\n';
        const auto byte = static_cast<unsigned char>(buffer[got]);
        if (shared != nullptr && given_back >= 0)
            shared->echo(byte);
        else if (shared != nullptr)
            shared->line_read_took(byte);
        if (buffer[got++] == '\n')
            break;
    }
    return static_cast<ssize_t>(got);
}

} // namespace

// Where standard input is a terminal, the number reads take it through
// read_up_to_line_end: whatever was typed after a line (another line, a
// key, input for the shell) stays queued at the terminal. Elsewhere they
// read stdin with its ordinary buffering. Only the controlling terminal is
// the one the key reads use (tcgetpgrp fails on any other).
TypedLines typed_lines()
{
    if (!isatty(STDIN_FILENO))
        return {nullptr, nullptr};
    const bool controlling = tcgetpgrp(STDIN_FILENO) != -1;
    return {read_up_to_line_end, controlling ? &terminal::input() : nullptr};
}

std::size_t write_some(const char *bytes, std::size_t size)
{
    for (;;) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written >= 0)
            return static_cast<std::size_t>(written);
        if (errno != EINTR)
            return 0;
    }
}

} // namespace console::platform
