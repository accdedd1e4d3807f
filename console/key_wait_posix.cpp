// One key wait at a POSIX terminal (see key_wait_posix.hpp).
//
// Signals. While a key wait lasts, the signals that end, stop or continue
// the program are blocked, and their handlers do nothing but note that one
// came. They get through only during the wait itself: ppoll unblocks them
// and waits in one step, so none can land between a check and the wait.
// The terminal work they call for is done afterwards by plain code: put the
// settings back and end or stop as the signal would, and after a continue
// (or a stop the kernel discarded) enter key mode again.
//
// Whose settings. The terminal's own settings are taken once, the first
// time the wait runs in the foreground; a program continued in the
// background reads and changes nothing on the terminal, and stops, as a
// background job that uses the terminal does, until it is brought to the
// foreground. The settings are put back only while the terminal still has
// the key mode this wait set: another program (a pager reading the same
// terminal) keeps its own, and a wait continued after a stop enters key
// mode again only over the terminal's own settings (or a shell's), never
// over those of a program that reads keys itself.
#include "key_wait_posix.hpp"
#include "key_decode.hpp"
#include "pipeline_watch.hpp"
#include "settings_posix.hpp"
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

// Only one key wait at a time: the signal handlers and the terminal's modes
// are the program's, not the wait's.
bool a_wait_exists = false;

// Signals that came, indexed by signal number, as the handler finds its
// slot at once; and the set the wait handles.
volatile std::sig_atomic_t arrived[NSIG];
sigset_t handled_set;

void make_handled_set();
bool handled(int signal_number);
void set_handler(int signal_number);
bool is_stop(int signal_number);
bool ends_program(int signal_number);
sigset_t just(int signal_number);
bool take_pending(int signal_number);
void wait_for_change(int terminal, const termios &settings);
void deliver(int signal_number, const struct sigaction &action);
termios key_mode_of(const termios &settings);
bool set_settings(int terminal, const termios &settings);

} // namespace

KeyWait::KeyWait(Input &terminal, void (*show_prompt)()) : terminal_(terminal)
{
    if (a_wait_exists)
        std::abort();
    a_wait_exists = true;
    make_handled_set();
    sigprocmask(SIG_BLOCK, &handled_set, &outside_mask_);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        arrived[signal_number] = 0;
        installed_[signal_number] = false;
        if (!handled(signal_number))
            continue;
        sigaction(signal_number, nullptr, &previous_[signal_number]);
        // A signal the program was started with ignored stays ignored; a
        // continue continues the program in any case.
        installed_[signal_number] =
            signal_number == SIGCONT || previous_[signal_number].sa_handler != SIG_IGN;
        if (installed_[signal_number])
            set_handler(signal_number);
    }
    settle();
    show_prompt();
}

KeyWait::~KeyWait()
{
    leave_key_mode();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (installed_[signal_number])
            sigaction(signal_number, &previous_[signal_number], nullptr);
    // A signal noted but not acted on yet takes its usual course now.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (arrived[signal_number] && signal_number != SIGCONT)
            kill(getpid(), signal_number);
    sigprocmask(SIG_SETMASK, &outside_mask_, nullptr);
    a_wait_exists = false;
}

int KeyWait::next_byte(Wait wait)
{
    const int given_back = terminal_.take_given_back();
    if (given_back >= 0)
        return given_back;
    // A signal or another reader of the terminal starts the short wait
    // again: the rest of a key still has its time after a stop.
    const timespec rest_of_key{0, rest_of_key_ms * 1000000};
    const timespec *timeout = wait == Wait::for_rest_of_key ? &rest_of_key : nullptr;
    for (;;) {
        act_on_signals();
        if (!settle())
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
            unsettle(); // moved to the background since the wait began
            continue;
        }
        return -1; // hung up
    }
}

bool KeyWait::utf8() const
{
    return (own_ && (own_->c_iflag & IUTF8) != 0) ||
           locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

// Key mode (or another program's settings), in the foreground, with the
// account of shown bytes up to date; false when the terminal cannot be read
// at all.
bool KeyWait::settle()
{
    bool moment_given = false;
    while (mode_ == Mode::off || mode_ == Mode::stale) {
        act_on_signals();
        // Continues so far are accounted for by looking at the terminal
        // now; one pending after this look is a new one (see stop_as).
        take_pending(SIGCONT);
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
            // Stopped and continued with the terminal still (or again: a
            // pager that saved it put it back as it stopped) in this wait's
            // key mode: what arrived was not shown.
            mode_ = Mode::on;
            terminal_.queued_bytes_arrived(Shown::unshown);
            break;
        }
        if (own_ && (now.c_lflag & ICANON) == 0 && !same_settings(now, *own_)) {
            // Continued where another program that reads keys itself (a
            // pager continued with it) holds the terminal: its settings
            // stay, and the wait reads in them. That program may have saved
            // this wait's key mode as the terminal's own and put it back
            // when it ends; the watch at exit takes care of that.
            leave_key_mode();
            if (key_mode_)
                note_key_mode_taken(*key_mode_, *own_);
            terminal_.queued_bytes_arrived(Shown::unshown);
            mode_ = Mode::others;
            break;
        }
        if (own_ && !moment_given && terminal_reader_in_pipeline()) {
            // Continued with a pager in its pipeline (`countgen | less` after
            // fg): it sets its settings again as it continues, and nothing
            // sets the terminal only where it has not changed since a look.
            // The pager gets a moment first, so that the key mode does not
            // land over its settings in between. Without one, key mode comes
            // at once: a key typed meanwhile would be echoed.
            moment_given = true;
            wait_for_change(terminal_.descriptor(), now);
            continue;
        }
        const termios own = own_ ? *own_ : now;
        const termios key_mode = key_mode_of(own);
        if (!set_settings(terminal_.descriptor(), key_mode)) {
            if (errno == EINTR)
                continue; // SIGTTOU: moved to the background
            return false;
        }
        own_ = own;
        termios set;
        if (tcgetattr(terminal_.descriptor(), &set) != 0)
            return false;
        // Any difference but the hardware flags is another program's
        // settings, made between the two calls: a pager starting in the same
        // pipeline, which saved this key mode as the terminal's own. The key
        // mode is then the one to look for (see pipeline_watch.hpp).
        key_mode_ = same_apart_from_hardware(set, key_mode) ? set : key_mode;
        // What is queued now arrived before key mode: the terminal showed
        // it. A byte arriving just before this measure counts as shown too:
        // at worst a byte goes unshown, never shown twice.
        terminal_.queued_bytes_arrived(Shown::shown);
        mode_ = Mode::on;
    }
    return true;
}

// What the signals that came call for.
void KeyWait::act_on_signals()
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (!arrived[signal_number])
            continue;
        arrived[signal_number] = 0;
        if (signal_number == SIGCONT) {
            // Continued after a stop the program did not make itself (a
            // SIGSTOP): the terminal may be anyone's now.
            unsettle();
        } else if (is_stop(signal_number)) {
            stop_as(signal_number);
        } else {
            end_as(signal_number);
        }
    }
}

// The terminal is to be looked at again before the next read.
void KeyWait::unsettle()
{
    if (mode_ == Mode::on)
        mode_ = Mode::stale;
    else if (mode_ == Mode::others)
        mode_ = Mode::off;
}

// Stops the program as the signal would have, with the terminal's settings
// put back for the shell; returns once it is continued.
void KeyWait::stop_as(int signal_number)
{
    leave_key_mode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    deliver(signal_number, stop);
    // The continue that ended the stop is accounted for: the wait settles
    // again (leave_key_mode put its mode off) from what the terminal shows
    // now, after a stop the kernel discarded as well.
    take_pending(SIGCONT);
}

// Ends the program as the signal would have, with the terminal's settings
// put back; returns only where the program had a handler of its own. Where
// a pager of its pipeline holds the key mode it saved as the terminal's own
// settings, the watch that runs at a normal end must run first, as nothing
// runs after the signal: the program lets go of its streams at once, so the
// pipeline sees it end there, and ends by the signal once the pager has
// (the shell waits for both in any case). Stops act as usual meanwhile: a
// Ctrl-Z must stop the whole job.
void KeyWait::end_as(int signal_number)
{
    leave_key_mode();
    if (key_mode_taken() && previous_[signal_number].sa_handler == SIG_DFL) {
        sigset_t stops;
        sigemptyset(&stops);
        for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
            if (installed_[stop])
                sigaction(stop, &previous_[stop], nullptr);
            if (sigismember(&outside_mask_, stop) != 1)
                sigaddset(&stops, stop);
        }
        sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        watch_pipeline();
    }
    deliver(signal_number, previous_[signal_number]);
}

// Waits until the program is the terminal's foreground job, as a
// background job that touches the terminal does. Claiming the terminal for
// its own group makes the kernel stop the program with SIGTTOU while it is
// in the background, and restart the claim once continued: the check and
// the stop are one step in the kernel, so a fg typed at any moment is never
// missed. In the foreground the claim changes nothing. False where no stop
// can happen (an orphaned group): the terminal cannot be read then.
//
// The signals that end the program get through during the claim with the
// program's own actions. Blocked, they would stay pending for good, as each
// continue restarts the claim and stops the program again: `kill %1` or a
// timeout could not end it. Here it has nothing to put back, as key mode is
// off or the program may not change the terminal from the background.
bool KeyWait::wait_for_foreground()
{
    leave_key_mode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    struct sigaction ours {};
    sigaction(SIGTTOU, &stop, &ours);
    sigset_t let_through = just(SIGTTOU);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (installed_[signal_number] && ends_program(signal_number) &&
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
            set_handler(signal_number);
    sigaction(SIGTTOU, &ours, nullptr);
    take_pending(SIGCONT);
    return claimed == 0 || interrupted;
}

// Puts the terminal's own settings back, unless it is no longer in this
// wait's key mode (another program has set it since: see
// pipeline_watch.hpp) or the program is not in the foreground.
void KeyWait::leave_key_mode()
{
    const bool key_mode_set = mode_ == Mode::on || mode_ == Mode::stale;
    mode_ = Mode::off;
    if (!key_mode_set)
        return;
    // Whatever arrived during key mode was not shown.
    terminal_.queued_bytes_arrived(Shown::unshown);
    termios now;
    if (terminal_.place() != Place::foreground || tcgetattr(terminal_.descriptor(), &now) != 0)
        return;
    if (same_settings(now, *key_mode_))
        set_settings(terminal_.descriptor(), *own_);
    else
        note_key_mode_taken(*key_mode_, *own_);
}

namespace {

// The signals whose default action ends the program and that can be
// caught, and those that stop or continue it; each is put back to its own
// action before the program ends or stops by it, the terminal restored
// first. SIGPIPE is among them: the prompt is flushed in key mode, and a
// reader that has gone away must not leave the terminal in it. Faults
// (SIGSEGV and the like) are not: they come from the program itself and
// leave nothing safe to do.
constexpr int named_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGPROF, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                 SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

// The named signals and the real-time ones, all of which end the program
// by default.
void make_handled_set()
{
    sigemptyset(&handled_set);
    for (int signal_number : named_signals)
        sigaddset(&handled_set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX && signal_number < NSIG;
         ++signal_number)
        sigaddset(&handled_set, signal_number);
}

bool handled(int signal_number) { return sigismember(&handled_set, signal_number) == 1; }

void note_signal(int signal_number) { arrived[signal_number] = 1; }

void set_handler(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_mask = handled_set;
    // No SA_RESTART: a wait that a signal interrupts returns, so that the
    // signal is acted on.
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

bool is_stop(int signal_number)
{
    return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

bool ends_program(int signal_number) { return !is_stop(signal_number) && signal_number != SIGCONT; }

sigset_t just(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

// Takes the signal if it is pending (blocked, not yet delivered); true when
// it was.
bool take_pending(int signal_number)
{
    sigset_t pending;
    if (sigpending(&pending) != 0 || sigismember(&pending, signal_number) != 1)
        return false;
    const sigset_t one = just(signal_number);
    const timespec at_once{};
    sigtimedwait(&one, nullptr, &at_once);
    return true;
}

// Until the terminal's settings are no longer these, or for a fifth of a
// second, far longer than a program continued at the same time takes to set
// them; looking every 5 ms. Signals that come meanwhile wait for the wait
// that follows.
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

// Sends the signal to the program with the given action, lets it through,
// and blocks it again: with its default action the program ends or stops
// here. The kernel keeps a stop and a continue from both being pending:
// sending a stop signal discards a pending SIGCONT, and a SIGCONT (fg typed
// just then) discards a pending stop. In an orphaned process group, where
// no job-control shell could continue the program (`tmux new-session`,
// `script -c`, `xterm -e`), it discards a stop signal whose action is the
// default, and the program goes on.
void deliver(int signal_number, const struct sigaction &action)
{
    const sigset_t one = just(signal_number);
    sigaction(signal_number, &action, nullptr);
    kill(getpid(), signal_number);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    sigprocmask(SIG_BLOCK, &one, nullptr);
    set_handler(signal_number);
}

// No echo and no line editing; no extended input processing, so Ctrl-V and
// Ctrl-O are keys (Linux acts on them only in canonical mode, the BSDs in
// any); no flow control, so Ctrl-S and Ctrl-Q are keys. Signal
// keys stay on, so Ctrl-C and Ctrl-Z act as anywhere else.
termios key_mode_of(const termios &settings)
{
    termios key_mode = settings;
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    return key_mode;
}

// SIGTTOU is let through for the change: a program moved to the background
// meanwhile gets EINTR and a SIGTTOU to stop on, and the terminal is left
// as the shell has it. TCSANOW: keys typed ahead must not be flushed.
bool set_settings(int terminal, const termios &settings)
{
    const sigset_t ttou = just(SIGTTOU);
    sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    const int result = tcsetattr(terminal, TCSANOW, &settings);
    const int error = errno;
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    errno = error;
    return result == 0;
}

} // namespace

} // namespace console::terminal
