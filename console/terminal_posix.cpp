// The controlling terminal on POSIX systems (see terminal_posix.hpp).
#include "terminal_posix.hpp"
#include "echo_ledger.hpp"

#include <cstddef>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace console::terminal {
namespace {

int terminal = -1;
bool opened = false;

// Which queued bytes the terminal has shown.
EchoLedger ledger;

// A byte read past a malformed key; -1: none.
int given_back = -1;

std::size_t queued_bytes()
{
    int queued = 0;
    return ioctl(terminal, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued)
                                                                 : 0;
}

// As the terminal echoes, where its echo is on: a control character other
// than tab and line end as ^X where ECHOCTL asks for it.
void show(unsigned char byte)
{
    termios now;
    if (terminal < 0 || tcgetattr(terminal, &now) != 0 || (now.c_lflag & ECHO) == 0)
        return;
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
    const char caret[2] = {'^', static_cast<char>(byte ^ 0x40)};
    if (control && (now.c_lflag & ECHOCTL) != 0)
        (void)!::write(terminal, caret, 2);
    else
        (void)!::write(terminal, &byte, 1);
}

} // namespace

int descriptor()
{
    if (!opened) {
        opened = true;
        // Non-blocking: another program reading the same terminal (a pager)
        // may take a byte between the wait and the read.
        terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        // Where standard output (or input) was closed, the terminal would
        // take its number and receive the program's output: move it up.
        if (terminal >= 0 && terminal <= 2) {
            const int above = fcntl(terminal, F_DUPFD_CLOEXEC, 3);
            close(terminal);
            terminal = above;
        }
    }
    return terminal;
}

Place place()
{
    const pid_t group = tcgetpgrp(terminal);
    if (group < 0)
        return Place::gone;
    return group == getpgrp() ? Place::foreground : Place::background;
}

void queued_bytes_arrived(bool shown) { ledger.arrived(queued_bytes(), shown); }

void key_wait_took() { ledger.take(); }

void number_read_took(unsigned char byte, bool given_back)
{
    if (given_back || ledger.take())
        show(byte);
}

void give_back(unsigned char byte) { given_back = byte; }

int take_given_back()
{
    const int byte = given_back;
    given_back = -1;
    return byte;
}

} // namespace console::terminal
