// The terminal on POSIX systems (see terminal_posix.hpp).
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
#include "terminal_posix.hpp"
#include "echo_ledger.hpp"
#include "key_decode.hpp"
#include "processes_linux.hpp"
#include "settings_posix.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace console::terminal {
namespace {

// The bytes of one key arriving further apart than this are separate keys;
// terminal editors wait about as long (vim's 'ttimeoutlen' is 100 ms).
constexpr long rest_of_key_ms = 100;

int terminal = -1;
bool opened = false;

// Which queued bytes the terminal has shown.
EchoLedger ledger;

// A byte read past a malformed key, which starts the next key; -1: none.
int held_byte = -1;

// Only one key wait at a time: the signal handlers and the terminal's modes
// are the program's, not the wait's.
bool a_wait_exists = false;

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

// Indexed by signal number, as the handler finds its slot at once.
volatile std::sig_atomic_t arrived[NSIG];
sigset_t handled_set;

bool is_stop(int signal_number)
{
    return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

bool ends_program(int signal_number) { return !is_stop(signal_number) && signal_number != SIGCONT; }

void note_signal(int signal_number) { arrived[signal_number] = 1; }

bool handled(int signal_number) { return sigismember(&handled_set, signal_number) == 1; }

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

sigset_t just(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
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
bool set_settings(const termios &settings)
{
    const sigset_t ttou = just(SIGTTOU);
    sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    const int result = tcsetattr(terminal, TCSANOW, &settings);
    const int error = errno;
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    errno = error;
    return result == 0;
}

std::size_t queued_bytes()
{
    int queued = 0;
    return ioctl(terminal, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued)
                                                                 : 0;
}

enum class Place { foreground, background, gone };

Place place()
{
    const pid_t group = tcgetpgrp(terminal);
    if (group < 0)
        return Place::gone;
    return group == getpgrp() ? Place::foreground : Place::background;
}

// Whether a process of this program's group has not ended yet, other than
// the program itself and its ancestors (a subshell that runs it waits for
// it): another part of its pipeline.
bool others_in_group()
{
    pid_t ancestors[64];
    std::size_t ancestor_count = 0;
    for (pid_t pid = getppid(); pid > 1 && ancestor_count < std::size(ancestors);) {
        ancestors[ancestor_count++] = pid;
        const std::optional<processes::Stat> stat = processes::stat_of(pid);
        pid = stat ? stat->parent : 0;
    }
    const pid_t group = getpgrp();
    bool found = false;
    processes::for_each_process([&](pid_t pid) {
        if (found || pid == getpid() || getpgid(pid) != group)
            return;
        for (std::size_t n = 0; n < ancestor_count; ++n)
            if (ancestors[n] == pid)
                return;
        const std::optional<processes::Stat> stat = processes::stat_of(pid);
        found = stat && stat->state != 'Z';
    });
    return found;
}

// A key mode that another program may have taken for the terminal's own
// settings, and the own settings it was made from.
std::optional<termios> taken_key_mode;
std::optional<termios> own_under_taken;

// At exit, after a key wait during which another program set the terminal.
// A pager started in the same pipeline a moment after the key wait began
// (`countgen | less`) saved the key mode as the terminal's own settings, and
// puts it back when it quits, after this program has ended. So the program
// waits while another part of its pipeline runs and the terminal keeps what
// that part set (the shell waits for the whole pipeline in any case), with
// its standard streams let go so that no one waits for it; if the terminal
// then has the key mode back, the own settings go back for the shell.
void put_own_settings_back_after_others()
{
    static bool watched = false;
    if (watched)
        return;
    watched = true;
    std::fflush(stdout);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            dup2(nothing, fd);
        if (nothing > 2)
            close(nothing);
    }
    // No event says when another program sets the terminal or ends, so the
    // program looks every 20 ms: a handful of system calls each time, and a
    // delay after the pager quits that no one sees. It waits for the others
    // to end, not for the terminal to change (a pager may set it more than
    // once), and reads the settings after looking for the others, so that
    // what the last of them put back just before it ended is seen.
    const timespec pause{0, 20 * 1000000};
    termios now;
    for (;;) {
        const bool others = others_in_group();
        if (tcgetattr(terminal, &now) != 0)
            return;
        if (same_settings(now, *taken_key_mode) || !others)
            break;
        nanosleep(&pause, nullptr);
    }
    // In the background the terminal is the shell's: SIGTTOU would stop the
    // program for nothing.
    if (same_settings(now, *taken_key_mode) && place() == Place::foreground)
        tcsetattr(terminal, TCSANOW, &*own_under_taken);
}

// This key wait's key mode was replaced by another program's settings.
// Only the first such key mode matters: a pager saves the terminal's
// settings once, when it starts.
void note_key_mode_taken(const termios &key_mode, const termios &own)
{
    if (taken_key_mode)
        return;
    taken_key_mode = key_mode;
    own_under_taken = own;
    std::atexit(put_own_settings_back_after_others);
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

} // namespace

// Puts the terminal's own settings back, unless it is no longer in this
// wait's key mode (another program has set it since) or the program is
// not in the foreground.
void KeyWait::leave_key_mode()
{
    if (!key_mode_on_)
        return;
    key_mode_on_ = false;
    settled_ = false;
    // Whatever arrived during key mode was not shown.
    ledger.arrived(queued_bytes(), false);
    termios now;
    if (place() != Place::foreground || tcgetattr(terminal, &now) != 0)
        return;
    if (same_settings(now, *key_mode_))
        set_settings(*own_);
    else
        note_key_mode_taken(*key_mode_, *own_);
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
    // again (leave_key_mode made it unsettled) from what the terminal shows
    // now, after a stop the kernel discarded as well.
    take_pending(SIGCONT);
}

// Ends the program as the signal would have, with the terminal's settings
// put back; returns only where the program had a handler of its own.
void KeyWait::end_as(int signal_number)
{
    leave_key_mode();
    if (taken_key_mode && previous_[signal_number].sa_handler == SIG_DFL)
        watch_pipeline_before_ending();
    deliver(signal_number, previous_[signal_number]);
}

// The program is about to end by a signal while another part of its
// pipeline (a pager) holds the key mode it saved as the terminal's own
// settings: the watch that runs at a normal end must run now, as nothing
// runs after the signal. The program lets go of its streams at once, so
// the pipeline sees it end there, and ends by the signal once the pager
// has (the shell waits for both in any case). Stops act as usual meanwhile:
// a Ctrl-Z must stop the whole job.
void KeyWait::watch_pipeline_before_ending()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
        if (installed_[signal_number])
            sigaction(signal_number, &previous_[signal_number], nullptr);
        if (sigismember(&outside_mask_, signal_number) != 1)
            sigaddset(&stops, signal_number);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    put_own_settings_back_after_others();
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
    const int claimed = tcsetpgrp(terminal, getpgrp());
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
            settled_ = false;
        } else if (is_stop(signal_number)) {
            stop_as(signal_number);
        } else {
            end_as(signal_number);
        }
    }
}

// Key mode, in the foreground, with the ledger up to date; false when the
// terminal cannot be read at all.
bool KeyWait::settle()
{
    while (!settled_) {
        act_on_signals();
        // Continues so far are accounted for by looking at the terminal
        // now; one pending after this look is a new one (see stop_as).
        take_pending(SIGCONT);
        switch (place()) {
        case Place::gone: return false;
        case Place::background:
            if (!wait_for_foreground())
                return false;
            continue;
        case Place::foreground: break;
        }
        termios now;
        if (tcgetattr(terminal, &now) != 0)
            return false;
        if (key_mode_ && same_settings(now, *key_mode_)) {
            // Stopped and continued with the terminal still (or again: a
            // pager that saved it put it back as it stopped) in this wait's
            // key mode: what arrived was not shown.
            key_mode_on_ = true;
            ledger.arrived(queued_bytes(), false);
            settled_ = true;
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
            ledger.arrived(queued_bytes(), false);
            settled_ = true;
            break;
        }
        const termios own = own_ ? *own_ : now;
        const termios key_mode = key_mode_of(own);
        if (!set_settings(key_mode)) {
            if (errno == EINTR)
                continue; // SIGTTOU: moved to the background
            return false;
        }
        own_ = own;
        termios set;
        if (tcgetattr(terminal, &set) != 0)
            return false;
        // Any difference but the hardware flags is another program's
        // settings, made between the two calls: a pager starting in the same
        // pipeline, which saved this key mode as the terminal's own. The key
        // mode is then the one to look for (see note_key_mode_taken).
        key_mode_ = same_apart_from_hardware(set, key_mode) ? set : key_mode;
        key_mode_on_ = true;
        // What is queued now arrived before key mode: the terminal showed
        // it. A byte arriving just before this measure counts as shown too:
        // at worst a byte goes unshown, never shown twice.
        ledger.arrived(queued_bytes(), true);
        settled_ = true;
    }
    return true;
}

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

KeyWait::KeyWait(void (*show_prompt)())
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
    // A signal or another reader of the terminal starts the short wait
    // again: the rest of a key still has its time after a stop.
    const timespec rest_of_key{0, rest_of_key_ms * 1000000};
    const timespec *timeout = wait == Wait::for_rest_of_key ? &rest_of_key : nullptr;
    if (held_byte >= 0) {
        const int byte = held_byte;
        held_byte = -1;
        return byte;
    }
    for (;;) {
        act_on_signals();
        if (!settle())
            return -1;
        pollfd ready = {terminal, POLLIN, 0};
        const int count = ppoll(&ready, 1, timeout, &outside_mask_);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return -1;
        unsigned char byte;
        const ssize_t got = read(terminal, &byte, 1);
        if (got == 1) {
            ledger.take();
            return byte;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue; // another reader of the terminal took it
        if (got < 0 && errno == EIO && place() == Place::background) {
            settled_ = false; // moved to the background since the wait began
            continue;
        }
        return -1; // hung up
    }
}

void KeyWait::give_back(unsigned char byte) { held_byte = byte; }

bool KeyWait::utf8() const
{
    return (own_ && (own_->c_iflag & IUTF8) != 0) ||
           locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

void number_read_took(unsigned char byte)
{
    if (!ledger.take() || terminal < 0)
        return;
    termios now;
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

} // namespace console::terminal
