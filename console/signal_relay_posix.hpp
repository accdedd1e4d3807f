#pragma once

// The signals a key wait handles (signal_relay_posix.cpp): a handler that
// only notes that one came, and the plain code that later passes it on as
// the signal itself would have acted.

#include <csignal>

namespace console::terminal::signals {

// Those whose default action ends the program and that can be caught (the
// real-time ones among them), and those that stop or continue it.
sigset_t handled();
bool is_handled(int signal_number);
bool is_stop(int signal_number);
// Among the handled ones: neither a stop nor SIGCONT.
bool ends_program(int signal_number);

// The set of this one signal.
sigset_t set_of(int signal_number);

// Makes the signal's handler the one that notes it.
void note_when_it_comes(int signal_number);

// Whether the signal came since the last time this was asked.
bool take_arrival(int signal_number);
void forget_arrivals();

// A continue pending now is accounted for by the look at the terminal that
// follows: it is dropped, so that only one that comes later calls for
// another look.
void drop_pending_continue();

// Sends the signal to the program with the given action, lets it through,
// and blocks it again: with its default action the program ends or stops
// here. The handler that notes it is set again afterwards.
void deliver(int signal_number, const struct sigaction &action);

} // namespace console::terminal::signals
