// One key wait at a POSIX terminal (see key_wait_posix.hpp).
//
// Its life, as readpassphrase(3) tells its own: block the signals that end,
// stop or continue the program, and have them only noted
// (signal_relay_posix.cpp); enter key mode in the foreground and show the
// prompt; read one byte at a time in ppoll, the only place the signals get
// through. At the end the own settings go back, but only over this wait's
// key mode, never over another program's.
//
// mode            the terminal holds                   goes to (when)
// off             its own settings, or what the shell  on: key mode entered in the foreground
//                 or a pager set; or key mode, left    pager_settings: a pager's settings
//                 behind in the background             found there
// on              this wait's key mode (a pager's, if  unconfirmed: a SIGCONT, or EIO in the
//                 one started in the same instant)     background
// unconfirmed     key mode, or anything: continued or  on, pager_settings: as from off, after
//                 moved since key mode was set         a look; off: the look finds it in the
//                                                      background
// pager_settings  a pager's settings (it reads keys    off: a SIGCONT, or EIO in the
//                 itself); the wait reads in them      background
// Every mode goes off at a stop, at a signal that ends the program, and at
// the end of the wait.
//
// Ctrl-Z: the own settings go back and the program stops (stop_program).
// fg: the next read looks at the terminal and enters key mode again, or
// keeps a pager's settings; a pager of the pipeline first gets a moment to
// set its own. bg: the wait claims the terminal, which stops the program
// until fg (wait_for_foreground). A signal that ends the program: the own
// settings go back, then the signal ends it (end_program).
#include "key_wait_posix.hpp"
#include "key_decode.hpp"
#include "pipeline_watch.hpp"
#include "settings_posix.hpp"
#include "signal_relay_posix.hpp"
#include "terminal_posix.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace console::terminal {
namespace {

// The bytes of one key arriving further apart than this are separate keys;
// terminal editors wait about as long (vim's 'ttimeoutlen' is 100 ms).
constexpr long rest_of_key_ms = 100;

void wait_for_change(int terminal, const termios &settings);
termios key_mode_of(const termios &settings);
bool set_settings(int terminal, const termios &settings);

} // namespace

InKeyMode::InKeyMode(Input &terminal, void (*show_prompt)()) : terminal_(terminal)
{
    terminal_.key_wait_begins();
    const sigset_t handled = signals::handled();
    sigprocmask(SIG_BLOCK, &handled, &outside_mask_);
    signals::forget_arrivals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        installed_[signal_number] = false;
        if (!signals::is_handled(signal_number))
            continue;
        sigaction(signal_number, nullptr, &previous_[signal_number]);
        // A signal the program was started with ignored stays ignored; a
        // continue continues the program in any case.
        installed_[signal_number] =
            signal_number == SIGCONT || previous_[signal_number].sa_handler != SIG_IGN;
        if (installed_[signal_number])
            signals::note_when_it_comes(signal_number);
    }
    enter_key_mode_or_keep_pager_settings();
    show_prompt();
}

InKeyMode::~InKeyMode()
{
    leave_key_mode();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (installed_[signal_number])
            sigaction(signal_number, &previous_[signal_number], nullptr);
    // A signal noted but not acted on yet takes its usual course now.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (signals::take_arrival(signal_number) && signal_number != SIGCONT)
            kill(getpid(), signal_number);
    sigprocmask(SIG_SETMASK, &outside_mask_, nullptr);
    terminal_.key_wait_ends();
}

int InKeyMode::next_byte(HowLong how_long)
{
    const int given_back = terminal_.take_given_back();
    if (given_back >= 0)
        return given_back;
    // A signal or another reader of the terminal starts the short wait
    // again: the rest of a key still has its time after a stop.
    const timespec rest_of_key{0, rest_of_key_ms * 1000000};
    const timespec *timeout = how_long == HowLong::rest_of_key ? &rest_of_key : nullptr;
    for (;;) {
        act_on_signals();
        if (!enter_key_mode_or_keep_pager_settings())
            return -1;
        pollfd ready = {terminal_.descriptor(), POLLIN, 0};
        const int count = ppoll(&ready, 1, timeout, &outside_mask_);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return -1;
        unsigned char byte;
        const ssize_t got = read(terminal_.descriptor(), &byte, 1);
        if (got == 1) {
            terminal_.key_wait_took();
            return byte;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue; // another reader of the terminal took it
        if (got < 0 && errno == EIO && terminal_.place() == Place::background) {
            settings_may_have_changed(); // moved to the background since the wait began
            continue;
        }
        return -1; // hung up
    }
}

bool InKeyMode::utf8() const
{
    return (own_settings_ && (own_settings_->c_iflag & IUTF8) != 0) ||
           locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

// From off or unconfirmed to on or pager_settings, in the foreground, with
// the account of shown bytes up to date; false when the terminal cannot be
// read at all.
bool InKeyMode::enter_key_mode_or_keep_pager_settings()
{
    bool pager_had_its_moment = false;
    while (mode_ == Mode::off || mode_ == Mode::unconfirmed) {
        act_on_signals();
        signals::drop_pending_continue();
        switch (terminal_.place()) {
        case Place::gone: return false;
        case Place::background:
            if (!wait_for_foreground())
                return false;
            continue;
        case Place::foreground: break;
        }
        termios now;
        if (tcgetattr(terminal_.descriptor(), &now) != 0)
            return false;
        if (key_mode_ && same_settings(now, *key_mode_)) {
            // Still this wait's key mode (or again: a pager that saved it
            // put it back as it stopped).
            mode_ = Mode::on;
            terminal_.queued_bytes_arrived(Shown::unshown);
        } else if (own_settings_ && (now.c_lflag & ICANON) == 0 &&
                   !same_settings(now, *own_settings_)) {
            // Without line editing and not the own settings: a pager's.
            keep_pager_settings();
        } else if (own_settings_ && !pager_had_its_moment && terminal_reader_in_pipeline()) {
            // A pager continued with the program sets its settings again.
            // Key mode set before it does would be what the pager saves as
            // the terminal's own, and puts back when it quits.
            pager_had_its_moment = true;
            wait_for_change(terminal_.descriptor(), now);
        } else if (!set_key_mode(now) && errno != EINTR) {
            return false; // (EINTR: SIGTTOU, moved to the background)
        }
    }
    return true;
}

// Key mode over the terminal's own settings (those found now, the first
// time); on success the mode is on.
bool InKeyMode::set_key_mode(const termios &now)
{
    const termios own = own_settings_ ? *own_settings_ : now;
    const termios key_mode = key_mode_of(own);
    if (!set_settings(terminal_.descriptor(), key_mode))
        return false;
    own_settings_ = own;
    termios set;
    if (tcgetattr(terminal_.descriptor(), &set) != 0)
        return false;
    // The terminal may report other hardware flags than were asked for:
    // what it reports is the key mode. Any other difference is a pager that
    // started in the same pipeline between the two calls and saved the key
    // mode asked for as the terminal's own: that one is to look for at the
    // end.
    key_mode_ = same_apart_from_hardware(set, key_mode) ? set : key_mode;
    // A byte arriving just before this counts as shown: at worst a byte
    // goes unshown, never shown twice.
    terminal_.queued_bytes_arrived(Shown::shown);
    mode_ = Mode::on;
    return true;
}

// A pager continued with the program holds the terminal: its settings stay
// and the wait reads in them. It may put this wait's key mode back as the
// terminal's own when it ends; the watch at exit sees to that.
void InKeyMode::keep_pager_settings()
{
    leave_key_mode();
    if (key_mode_)
        note_key_mode_taken(*key_mode_, *own_settings_);
    terminal_.queued_bytes_arrived(Shown::unshown);
    mode_ = Mode::pager_settings;
}

void InKeyMode::act_on_signals()
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (!signals::take_arrival(signal_number))
            continue;
        if (signal_number == SIGCONT)
            settings_may_have_changed(); // after a stop the program did not make itself (SIGSTOP)
        else if (signals::is_stop(signal_number))
            stop_program(signal_number);
        else
            end_program(signal_number);
    }
}

void InKeyMode::settings_may_have_changed()
{
    if (mode_ == Mode::on)
        mode_ = Mode::unconfirmed;
    else if (mode_ == Mode::pager_settings)
        mode_ = Mode::off;
}

// Returns once the program is continued, or at once where the kernel
// discards the stop (an orphaned group, see signals::deliver).
void InKeyMode::stop_program(int signal_number)
{
    leave_key_mode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    signals::deliver(signal_number, stop);
    signals::drop_pending_continue();
}

// Returns only where the program has a handler of its own for the signal.
// With the default action nothing runs after it, not even the watch at
// exit: so where a pager holds the key mode it saved as the terminal's own,
// the watch runs now. Stops act as usual meanwhile, as a Ctrl-Z must stop
// the whole job.
void InKeyMode::end_program(int signal_number)
{
    leave_key_mode();
    if (key_mode_taken() && previous_[signal_number].sa_handler == SIG_DFL) {
        sigset_t job_control;
        sigemptyset(&job_control);
        for (int job_signal : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
            if (installed_[job_signal])
                sigaction(job_signal, &previous_[job_signal], nullptr);
            if (sigismember(&outside_mask_, job_signal) != 1)
                sigaddset(&job_control, job_signal);
        }
        sigprocmask(SIG_UNBLOCK, &job_control, nullptr);
        watch_pipeline();
    }
    signals::deliver(signal_number, previous_[signal_number]);
}

// Claiming the terminal from the background makes the kernel stop the
// program with SIGTTOU, and restart the claim once continued: a fg typed at
// any moment is never missed. False where no stop can happen (an orphaned
// group). The signals that end the program get through meanwhile with its
// own actions: blocked, they would stay pending for good (`kill %1`).
bool InKeyMode::wait_for_foreground()
{
    leave_key_mode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    struct sigaction ours {};
    sigaction(SIGTTOU, &stop, &ours);
    sigset_t let_through = signals::set_of(SIGTTOU);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (installed_[signal_number] && signals::ends_program(signal_number) &&
            sigismember(&outside_mask_, signal_number) != 1) {
            sigaction(signal_number, &previous_[signal_number], nullptr);
            sigaddset(&let_through, signal_number);
        }
    }
    sigprocmask(SIG_UNBLOCK, &let_through, nullptr);
    const int claimed = tcsetpgrp(terminal_.descriptor(), getpgrp());
    // A handler of the program's own interrupts the claim: it is made again.
    const bool interrupted = claimed != 0 && errno == EINTR;
    sigprocmask(SIG_BLOCK, &let_through, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (signal_number != SIGTTOU && sigismember(&let_through, signal_number) == 1)
            signals::note_when_it_comes(signal_number);
    sigaction(SIGTTOU, &ours, nullptr);
    signals::drop_pending_continue();
    return claimed == 0 || interrupted;
}

// The own settings go back only over this wait's key mode (see
// pipeline_watch.hpp), and only in the foreground.
void InKeyMode::leave_key_mode()
{
    const bool key_mode_set = mode_ == Mode::on || mode_ == Mode::unconfirmed;
    mode_ = Mode::off;
    if (!key_mode_set)
        return;
    terminal_.queued_bytes_arrived(Shown::unshown);
    termios now;
    if (terminal_.place() != Place::foreground || tcgetattr(terminal_.descriptor(), &now) != 0)
        return;
    if (same_settings(now, *key_mode_))
        set_settings(terminal_.descriptor(), *own_settings_);
    else
        note_key_mode_taken(*key_mode_, *own_settings_);
}

namespace {

// Until the settings are no longer these, or for a fifth of a second, far
// longer than a program continued at the same time takes to set them.
// Signals that come meanwhile wait for the wait that follows.
void wait_for_change(int terminal, const termios &settings)
{
    const timespec pause{0, 5 * 1000000};
    termios now;
    for (int look = 0; look < 40; ++look) {
        nanosleep(&pause, nullptr);
        if (tcgetattr(terminal, &now) != 0 || !same_settings(now, settings))
            return;
    }
}

// No echo and no line editing; no extended input processing, so Ctrl-V and
// Ctrl-O are keys (Linux acts on them only in canonical mode, the BSDs in
// any); no flow control, so Ctrl-S and Ctrl-Q are keys. Signal keys stay
// on, so Ctrl-C and Ctrl-Z act as anywhere else.
termios key_mode_of(const termios &settings)
{
    termios key_mode = settings;
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    return key_mode;
}

// SIGTTOU is let through: a program moved to the background meanwhile gets
// EINTR and stops, and the terminal stays as the shell has it. TCSANOW:
// keys typed ahead must not be flushed.
bool set_settings(int terminal, const termios &settings)
{
    const sigset_t ttou = signals::set_of(SIGTTOU);
    sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    const int result = tcsetattr(terminal, TCSANOW, &settings);
    const int error = errno;
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    errno = error;
    return result == 0;
}

} // namespace

} // namespace console::terminal
