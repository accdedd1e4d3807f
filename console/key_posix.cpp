// The key read on POSIX terminals. It opens the controlling terminal itself,
// so it works whatever standard input and output are, switches it to key
// mode (non-canonical, no echo, no flow control) for the one read, and puts
// the terminal's own settings back afterwards and on every signal that can
// end or stop the program while it waits.
//
// The terminal keeps one input queue for keys, typed lines and the shell
// after the program: a key read takes the bytes of one key press and
// nothing more, one byte at a time, so whatever was typed after the key
// stays queued for whichever read comes next.
#if !defined(_WIN32)

#include "console.hpp"
#include "byte_waiting.hpp"
#include "echo_ledger.hpp"
#include "key_decode.hpp"
#include "terminal_queue.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace console {
namespace {

int terminal = -1;
bool terminal_opened = false;

// A byte that came after a malformed sequence (a UTF-8 lead byte without its
// continuation, a broken escape sequence) and turned out not to belong to
// it: it starts the next key.
int held_byte = -1;

// Which queued bytes the terminal has shown.
EchoLedger ledger;

// The terminal's own settings, put back after the key read.
struct termios own_settings;
volatile std::sig_atomic_t in_key_mode = 0;
volatile std::sig_atomic_t awaiting_key = 0;

// Signals that end the program, and the two of a stop and continue.
constexpr int handled_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
constexpr std::size_t handled_count = sizeof handled_signals / sizeof handled_signals[0];
struct sigaction previous_actions[handled_count];
bool installed[handled_count];

bool open_terminal()
{
    if (!terminal_opened) {
        terminal_opened = true;
        terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Where standard output (or input) was closed, the terminal would
        // take its number and receive the program's output: move it up.
        if (terminal >= 0 && terminal <= 2) {
            const int above = fcntl(terminal, F_DUPFD_CLOEXEC, 3);
            close(terminal);
            terminal = above;
        }
    }
    return terminal >= 0;
}

// Signals stay on, so Ctrl-C and Ctrl-Z act as anywhere else; flow control
// is off, so Ctrl-S and Ctrl-Q are key presses too.
struct termios key_mode_of(const struct termios &settings)
{
    struct termios key_mode = settings;
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    return key_mode;
}

bool is_key_mode(const struct termios &settings)
{
    return (settings.c_lflag & (ICANON | ECHO | IEXTEN)) == 0 && (settings.c_iflag & IXON) == 0 &&
           settings.c_cc[VMIN] == 1 && settings.c_cc[VTIME] == 0;
}

// Also called from the SIGCONT handler: after a stop the shell may have put
// its own settings on the terminal, and those become the settings to put
// back afterwards.
bool enter_key_mode()
{
    struct termios now;
    if (tcgetattr(terminal, &now) != 0)
        return false;
    if (!in_key_mode || !is_key_mode(now))
        own_settings = now;
    const struct termios key_mode = key_mode_of(own_settings);
    in_key_mode = 1;
    // TCSANOW: keys typed ahead must not be flushed.
    if (tcsetattr(terminal, TCSANOW, &key_mode) != 0) {
        in_key_mode = 0;
        return false;
    }
    return true;
}

void leave_key_mode()
{
    if (in_key_mode) {
        tcsetattr(terminal, TCSANOW, &own_settings);
        in_key_mode = 0;
    }
}

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : handled_signals)
        sigaddset(&set, signal_number);
    return set;
}

void on_signal(int signal_number);

void set_handler(int signal_number)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    action.sa_mask = handled_set();
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

void install_handlers()
{
    for (std::size_t n = 0; n < handled_count; ++n) {
        sigaction(handled_signals[n], nullptr, &previous_actions[n]);
        // A signal the program was started with ignored stays ignored; a
        // continue continues the program in any case.
        installed[n] = handled_signals[n] == SIGCONT || previous_actions[n].sa_handler != SIG_IGN;
        if (installed[n])
            set_handler(handled_signals[n]);
    }
}

void remove_handlers()
{
    for (std::size_t n = 0; n < handled_count; ++n)
        if (installed[n])
            sigaction(handled_signals[n], &previous_actions[n], nullptr);
}

// SIGCONT: the wait goes on in key mode, whoever stopped the program.
// Any other signal: put the terminal back, then let the signal take its
// default course, so the program ends (or stops) exactly as it would without
// the key read.
void on_signal(int signal_number)
{
    const int saved_errno = errno;
    if (signal_number == SIGCONT) {
        if (awaiting_key)
            enter_key_mode();
        errno = saved_errno;
        return;
    }
    leave_key_mode();

    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);

    // Only a stop comes back here; the SIGCONT that ended it is blocked until
    // this handler returns, and its handler then enters key mode again.
    if (signal_number == SIGTSTP)
        set_handler(SIGTSTP);
    errno = saved_errno;
}

std::size_t queued_bytes()
{
    int queued = 0;
    return ioctl(terminal, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued)
                                                                 : 0;
}

bool read_byte(unsigned char &byte)
{
    for (;;) {
        const ssize_t got = read(terminal, &byte, 1);
        if (got == 1) {
            ledger.take();
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Reads one key press: its first byte waits, the others are taken only while
// they have already arrived.
int take_key()
{
    unsigned char key[64];
    if (held_byte >= 0) {
        key[0] = static_cast<unsigned char>(held_byte);
        held_byte = -1;
    } else if (!read_byte(key[0])) {
        return no_key;
    }
    std::size_t length = 1;
    for (;;) {
        const KeyExtent extent = key_extent(key, length);
        if (extent.length < length) {
            held_byte = key[length - 1];
            break;
        }
        if (extent.complete || length == sizeof key || !byte_waiting(terminal) ||
            !read_byte(key[length]))
            break;
        ++length;
    }
    return key[0];
}

} // namespace

int read_key()
{
    flush();
    if (!open_terminal())
        return no_key;
    // The handlers see a consistent state: the signals wait while the
    // settings change, and arrive only during the wait itself.
    const sigset_t handled = handled_set();
    sigset_t outside;
    sigprocmask(SIG_BLOCK, &handled, &outside);
    install_handlers();
    awaiting_key = 1;
    int code = no_key;
    if (enter_key_mode()) {
        // Measured in key mode, where the count covers every queued byte.
        // A byte that arrives just before a measure counts as shown: at
        // worst a byte goes unshown, never shown twice.
        ledger.arrived(queued_bytes(), true);
        sigprocmask(SIG_SETMASK, &outside, nullptr);
        code = take_key();
        sigprocmask(SIG_BLOCK, &handled, nullptr);
        ledger.arrived(queued_bytes(), false);
        leave_key_mode();
    }
    awaiting_key = 0;
    remove_handlers();
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    return code;
}

void number_read_took(unsigned char byte)
{
    if (!ledger.take())
        return;
    struct termios now;
    if (tcgetattr(terminal, &now) != 0 || (now.c_lflag & ECHO) == 0)
        return;
    // As the terminal echoes: a control character other than tab and line
    // end as ^X where ECHOCTL asks for it.
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
    const char caret[2] = {'^', static_cast<char>(byte ^ 0x40)};
    if (control && (now.c_lflag & ECHOCTL) != 0)
        (void)!::write(terminal, caret, 2);
    else
        (void)!::write(terminal, &byte, 1);
}

} // namespace console

#endif
