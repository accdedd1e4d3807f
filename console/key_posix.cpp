// The key read on POSIX terminals. It opens the controlling terminal itself,
// so it works whatever standard input and output are, switches it to
// non-canonical mode without echo for the one read, and puts the settings
// back afterwards and on every signal that can end or stop the program while
// it waits.
#if !defined(_WIN32)

#include "console.hpp"
#include "key_decode.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace console {
namespace {

int terminal = -1;
bool terminal_opened = false;

// Bytes taken from the terminal that belong to keys not yet returned: keys
// typed ahead stay here for the following reads.
unsigned char pending[64];
std::size_t pending_length = 0;

struct termios saved_settings;
volatile std::sig_atomic_t in_key_mode = 0;

constexpr int handled_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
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

bool enter_key_mode()
{
    if (tcgetattr(terminal, &saved_settings) != 0)
        return false;
    struct termios key_mode = saved_settings;
    // Signals stay on: Ctrl-C and Ctrl-Z act as anywhere else.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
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
        tcsetattr(terminal, TCSANOW, &saved_settings);
        in_key_mode = 0;
    }
}

void on_signal(int signal_number);

void set_handler(int signal_number)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int other : handled_signals)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

void install_handlers()
{
    for (std::size_t n = 0; n < handled_count; ++n) {
        sigaction(handled_signals[n], nullptr, &previous_actions[n]);
        // A signal the program was started with ignored stays ignored.
        installed[n] = previous_actions[n].sa_handler != SIG_IGN;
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

// Puts the terminal back, then lets the signal take its default course:
// the program ends (or stops) exactly as it would without the key read.
void on_signal(int signal_number)
{
    const int saved_errno = errno;
    const bool was_in_key_mode = in_key_mode;
    leave_key_mode();

    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);

    // Only a stop comes back here, after SIGCONT: wait for the key again,
    // with the settings the terminal has now.
    if (signal_number == SIGTSTP) {
        set_handler(SIGTSTP);
        if (was_in_key_mode)
            enter_key_mode();
    }
    errno = saved_errno;
}

bool fill_pending(bool wait)
{
    if (pending_length == sizeof pending)
        return false;
    if (!wait) {
        struct pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0)
            return false;
    }
    for (;;) {
        const ssize_t got =
            read(terminal, pending + pending_length, sizeof pending - pending_length);
        if (got > 0) {
            pending_length += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

int take_key()
{
    if (pending_length == 0 && !fill_pending(true))
        return no_key;
    // Only the bytes already arrived belong to the key.
    KeyExtent key = key_extent(pending, pending_length);
    while (!key.complete && fill_pending(false))
        key = key_extent(pending, pending_length);

    const int code = pending[0];
    std::memmove(pending, pending + key.length, pending_length - key.length);
    pending_length -= key.length;
    return code;
}

} // namespace

int read_key()
{
    flush();
    if (!open_terminal())
        return no_key;
    install_handlers();
    int code = no_key;
    if (enter_key_mode()) {
        code = take_key();
        leave_key_mode();
    }
    remove_handlers();
    return code;
}

} // namespace console

#endif
