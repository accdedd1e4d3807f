// The controlling terminal's input on POSIX systems (see terminal_posix.hpp).
#include "terminal_posix.hpp"

#include <cstddef>
#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace console::terminal {

int Input::descriptor()
{
    if (!opened_) {
        opened_ = true;
        descriptor_ = opened_descriptor();
    }
    return descriptor_;
}

// Non-blocking: another program reading the same terminal (a pager) may
// take a byte between the wait and the read. Where standard output (or
// input) was closed, the terminal would take its number and receive the
// program's output: it moves up.
int Input::opened_descriptor()
{
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (terminal < 0 || terminal > 2)
        return terminal;
    const int above = fcntl(terminal, F_DUPFD_CLOEXEC, 3);
    close(terminal);
    return above;
}

Place Input::place()
{
    const pid_t group = tcgetpgrp(descriptor());
    if (group < 0)
        return Place::gone;
    return group == getpgrp() ? Place::foreground : Place::background;
}

std::size_t Input::queued_bytes()
{
    int queued = 0;
    return ioctl(descriptor(), FIONREAD, &queued) == 0 && queued > 0
               ? static_cast<std::size_t>(queued)
               : 0;
}

void Input::queued_bytes_arrived(Shown how) { ledger_.arrived(queued_bytes(), how); }

void Input::key_wait_took() { ledger_.take_byte(); }

void Input::give_back(unsigned char byte) { given_back_ = byte; }

int Input::take_given_back()
{
    const int byte = given_back_;
    given_back_ = -1;
    return byte;
}

void Input::line_read_took(unsigned char byte)
{
    if (ledger_.take_byte() == Shown::unshown)
        echo(byte);
}

// A control character other than tab and line end shows as ^X where
// ECHOCTL asks for it.
void Input::echo(unsigned char byte)
{
    termios now;
    const int terminal = descriptor();
    if (terminal < 0 || tcgetattr(terminal, &now) != 0 || (now.c_lflag & ECHO) == 0)
        return;
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
    const char caret[2] = {'^', static_cast<char>(byte ^ 0x40)};
    if (control && (now.c_lflag & ECHOCTL) != 0)
        (void)!::write(terminal, caret, 2);
    else
        (void)!::write(terminal, &byte, 1);
}

void Input::key_wait_begins()
{
    if (key_wait_under_way_)
        std::abort();
    key_wait_under_way_ = true;
}

void Input::key_wait_ends() { key_wait_under_way_ = false; }

// A program has one controlling terminal, and this is its input.
Input &input()
{
    static constinit Input controlling_terminal;
    return controlling_terminal;
}

} // namespace console::terminal
