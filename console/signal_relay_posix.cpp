// The signals a key wait handles (see signal_relay_posix.hpp).
//
// While a key wait lasts these signals are blocked, and their handler does
// nothing but note that one came: the terminal's settings cannot be put
// back safely from a handler, and a wait interrupted by one must return to
// act on it. They get through only during the wait itself (ppoll unblocks
// them and waits in one step, so none lands between a check and the wait),
// and plain code then does what each calls for.
#include "signal_relay_posix.hpp"

#include <csignal>
#include <ctime>

#include <unistd.h>

namespace console::terminal::signals {
namespace {

// Caught, and put back to its own action before the program ends or stops
// by it, the terminal restored first. SIGPIPE is among them: the prompt is
// flushed in key mode, and a reader that has gone away must not leave the
// terminal in it. Faults (SIGSEGV and the like) are not: they come from the
// program itself and leave nothing safe to do.
constexpr int named_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGPROF, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                 SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

// By signal number, as the handler finds its slot at once.
volatile std::sig_atomic_t arrived[NSIG];

void note(int signal_number) { arrived[signal_number] = 1; }

} // namespace

bool is_handled(int signal_number)
{
    for (int named : named_signals)
        if (named == signal_number)
            return true;
    return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX && signal_number < NSIG;
}

// Made afresh each time from is_handled, so that nothing is kept: its cost
// is nothing beside a key wait, which lasts as long as a person takes to
// type.
sigset_t handled()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (is_handled(signal_number))
            sigaddset(&set, signal_number);
    return set;
}

bool is_stop(int signal_number)
{
    return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

bool ends_program(int signal_number) { return !is_stop(signal_number) && signal_number != SIGCONT; }

sigset_t set_of(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

void note_when_it_comes(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = note;
    action.sa_mask = handled();
    // No SA_RESTART: a wait that a signal interrupts returns, so that the
    // signal is acted on.
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

bool take_arrival(int signal_number)
{
    if (!arrived[signal_number])
        return false;
    arrived[signal_number] = 0;
    return true;
}

void forget_arrivals()
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        arrived[signal_number] = 0;
}

void drop_pending_continue()
{
    sigset_t pending;
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGCONT) != 1)
        return;
    const sigset_t one = set_of(SIGCONT);
    const timespec at_once{};
    sigtimedwait(&one, nullptr, &at_once);
}

// A stop delivered so may not stop: a SIGCONT (fg typed just then)
// discards a pending stop, and in an orphaned process group, where no shell
// could continue the program (`tmux new-session 'prog'`), the kernel
// discards a stop whose action is the default. Either way it returns.
void deliver(int signal_number, const struct sigaction &action)
{
    const sigset_t one = set_of(signal_number);
    sigaction(signal_number, &action, nullptr);
    kill(getpid(), signal_number);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    sigprocmask(SIG_BLOCK, &one, nullptr);
    note_when_it_comes(signal_number);
}

} // namespace console::terminal::signals
