// Every key wait of every program while something else happens at the
// terminal, with no shell in between: a stop and a continue, Ctrl-Z where
// nothing could stop it, the signals that end the program, signals started
// ignored, a move to the background, a hang-up, a key sent the instant its
// prompt shows or arriving split in transit, keys that the terminal's own
// line editing would swallow.
#include "terminal_sharing.hpp"

#include <csignal>
#include <map>

namespace {

using terminal_sharing::AtEveryKeyWait;
using terminal_sharing::KeyWaitRow;

// The dialogue with its lines through the pipe and its keys at their waits,
// the given actions taking the place of the key at this wait.
harness::Run run_at(const KeyWaitRow &wait, const std::vector<harness::Action> &at_the_wait)
{
    return suite::one_at_a_time(*wait.program, harness::Input::pipe, wait.item, at_the_wait);
}

// The same dialogue with a plain key that is no choice at this wait: what
// every other key that is no choice must give.
const harness::Outcome &with_plain_key(const KeyWaitRow &wait)
{
    static std::map<std::string, harness::Outcome> outcomes;
    auto found = outcomes.find(wait.name);
    if (found == outcomes.end()) {
        const harness::Run run = run_at(wait, {harness::key("x")});
        found = outcomes.emplace(wait.name, harness::run(run)).first;
        harness::expect_clean_run(run, found->second);
    }
    return found->second;
}

// A run that must end as the dialogue with a plain key at this wait does:
// the same output, nothing echoed, nothing left at the terminal.
void expect_as_with_plain_key(const KeyWaitRow &wait, const harness::Run &run,
                              const harness::Outcome &outcome)
{
    harness::expect_clean_run(run, outcome);
    EXPECT_SAME_TEXT(outcome.out, with_plain_key(wait).out);
    EXPECT_EQ(outcome.left_at_terminal, "");
}

// What the program showed by the time it waits here.
const std::string &shown_at(const KeyWaitRow &wait)
{
    std::size_t ordinal = 0;
    for (std::size_t item = 0; item < wait.item; ++item)
        ordinal += !suite::is_line(wait.program->typed[item]);
    const std::vector<harness::AtWait> &waits = with_plain_key(wait).at_waits;
    static const std::string none = "(the run with a plain key never waited here)";
    return ordinal < waits.size() ? waits[ordinal].out : none;
}

// Stopped at the key wait, by Ctrl-Z (once, or again at the same wait) or by
// SIGSTOP from outside; while stopped the terminal gets the shell's settings
// back. After the continue the same key read goes on in key mode: the
// dialogue's own key answers it.
TEST_P(AtEveryKeyWait, StoppedAndContinuedGoesOnInKeyMode)
{
    struct Stop {
        const char *name;
        std::vector<harness::Action> stops;
        // Ctrl-Z is caught and the settings put back before stopping;
        // SIGSTOP cannot be caught.
        std::vector<bool> restored_while_stopped;
    };
    const Stop stops[] = {
        {"ctrl_z", {harness::key("\x1a")}, {true}},
        {"sigstop", {harness::send_signal(SIGSTOP)}, {false}},
        {"ctrl_z_twice", {harness::key("\x1a"), harness::key("\x1a")}, {true, true}},
    };
    const KeyWaitRow &wait = GetParam();
    const harness::Outcome expected = harness::run(suite::full_run(*wait.program));
    for (const Stop &stop : stops) {
        SCOPED_TRACE(stop.name);
        std::vector<harness::Action> actions = stop.stops;
        actions.push_back(harness::key(wait.program->typed[wait.item]));
        const harness::Run run = run_at(wait, actions);
        const harness::Outcome outcome = harness::run(run);
        harness::expect_clean_run(run, outcome);
        EXPECT_SAME_TEXT(outcome.out, expected.out);
        EXPECT_EQ(outcome.restored_while_stopped, stop.restored_while_stopped);
    }
}

// A signal that ends programs, at the key wait: the program ends as killed
// by it, the terminal put back first, with nothing shown after the prompt.
struct Interruption {
    std::string name;
    harness::Action action;
    int signal;
};

// Every signal that ends programs by default and can be caught, the
// real-time ones each in their row, SIGRTMAX too.
std::vector<Interruption> interruptions()
{
    std::vector<Interruption> rows = {
        {"ctrl_c", harness::key("\x03"), SIGINT},
        {"ctrl_backslash", harness::key("\x1c"), SIGQUIT},
        {"sigterm", harness::send_signal(SIGTERM), SIGTERM},
        {"sighup", harness::send_signal(SIGHUP), SIGHUP},
        // Signals the program does not use end it as well, the terminal put
        // back first.
        {"sigalrm", harness::send_signal(SIGALRM), SIGALRM},
        {"sigusr1", harness::send_signal(SIGUSR1), SIGUSR1},
        {"sigusr2", harness::send_signal(SIGUSR2), SIGUSR2},
        {"sigvtalrm", harness::send_signal(SIGVTALRM), SIGVTALRM},
        {"sigprof", harness::send_signal(SIGPROF), SIGPROF},
        {"sigxcpu", harness::send_signal(SIGXCPU), SIGXCPU},
        {"sigxfsz", harness::send_signal(SIGXFSZ), SIGXFSZ},
    };
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        rows.push_back({signal_number == SIGRTMAX
                            ? "sigrtmax"
                            : "sigrtmin_plus_" + std::to_string(signal_number - SIGRTMIN),
                        harness::send_signal(signal_number), signal_number});
    return rows;
}

TEST_P(AtEveryKeyWait, EndsAsKilledWithTheTerminalRestored)
{
    const KeyWaitRow &wait = GetParam();
    for (const Interruption &interruption : interruptions()) {
        // The emulator keeps the real-time signals for itself.
        if (interruption.signal >= SIGRTMIN && harness::under_emulator())
            continue;
        for (harness::Input mode : harness::input_modes) {
            SCOPED_TRACE(interruption.name + ", " + harness::name_of(mode));
            const harness::Run run =
                suite::one_at_a_time(*wait.program, mode, wait.item, {interruption.action});
            const harness::Outcome outcome = harness::run(run);
            EXPECT_EQ(outcome.trouble, "");
            EXPECT_FALSE(outcome.exited);
            EXPECT_EQ(outcome.signal, interruption.signal);
            EXPECT_TRUE(outcome.terminal_restored);
            EXPECT_SAME_TEXT(outcome.out, shown_at(wait));
            if (HasFailure())
                return;
        }
    }
}

// A slow link splits a key: Escape, then "[A" once the read has taken the
// Escape and waits for the rest. Still one key, and no choice; so is a lone
// Escape, which answers after the short wait.
TEST_P(AtEveryKeyWait, KeySplitInTransitIsOneKey)
{
    const std::vector<harness::Action> keys[] = {
        {harness::key("\x1b"), harness::at_timed_wait(harness::key("[A"))},
        {harness::key("\x1b"), harness::at_timed_wait(harness::key("[1;5")),
         harness::at_timed_wait(harness::key("C"))},
        {harness::key("\xc3"), harness::at_timed_wait(harness::key("\xb1"))},
        {harness::key("\x1b")},
    };
    for (const auto &actions : keys) {
        SCOPED_TRACE(testing::PrintToString(actions.front().bytes));
        const harness::Run run = run_at(GetParam(), actions);
        const harness::Outcome outcome = harness::run(run);
        expect_as_with_plain_key(GetParam(), run, outcome);
        // The rest is queued before each wait for it begins, so a wait of
        // any length finds it: the length is checked on its own.
        for (long given_ms : outcome.rest_of_key_waits_ms)
            EXPECT_GE(given_ms, 100) << "the wait for the rest of a key gives it " << given_ms
                                     << " ms, not the tenth of a second a slow link needs";
    }
}

// Flow control keys (Ctrl-S, Ctrl-Q), which the terminal would consume, are
// each one key press during a key wait, as on the original console. Ctrl-V
// and Ctrl-O are keys too, but Linux acts on them (IEXTEN) only in
// canonical mode, so no row here could fail on them.
TEST_P(AtEveryKeyWait, ControlKeysTheTerminalWouldConsumeAreKeys)
{
    for (const char *control : {"\x13", "\x11"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(control)));
        harness::Run run = run_at(GetParam(), {harness::key(control)});
        // Taken by the terminal, the key leaves the read waiting for good.
        run.time_limit = std::chrono::seconds(10);
        expect_as_with_plain_key(GetParam(), run, harness::run(run));
    }
}

// With no job-control shell (tmux new-session 'prog', script -c, xterm -e)
// the kernel discards the stop that Ctrl-Z asks for: the wait goes on in
// key mode, and the key after it is a key, unechoed.
TEST_P(AtEveryKeyWait, CtrlZWhereNoStopCanHappenChangesNothing)
{
    harness::Run run = run_at(GetParam(), {harness::signal_key("\x1a"), harness::key("x")});
    run.job_control = false;
    run.time_limit = std::chrono::seconds(10);
    expect_as_with_plain_key(GetParam(), run, harness::run(run));
}

// Signals the program was started with ignored stay ignored at a key wait:
// Ctrl-C, Ctrl-\ and Ctrl-Z do nothing there. The keys arrive with the key
// that answers, which the read may take first; so the dispositions are
// checked too, at the wait itself, where a handler would act.
TEST_P(AtEveryKeyWait, SignalsStartedIgnoredStayIgnored)
{
    harness::Run run = run_at(GetParam(), {harness::key("\x03\x1c\x1a"
                                                        "x")});
    run.ignored_signals = {SIGINT, SIGQUIT, SIGTSTP, SIGALRM, SIGUSR1};
    run.time_limit = std::chrono::seconds(10);
    const harness::Outcome outcome = harness::run(run);
    expect_as_with_plain_key(GetParam(), run, outcome);
    if (harness::under_emulator())
        return; // its /proc dispositions are the emulator's
    ASSERT_FALSE(outcome.at_waits.empty());
    for (int signal_number : run.ignored_signals) {
        const unsigned long long bit = 1ULL << (signal_number - 1);
        for (const harness::AtWait &wait : outcome.at_waits)
            EXPECT_NE(wait.ignored & bit, 0U)
                << "signal " << signal_number << " not ignored at a wait";
    }
}

// Moved to the background while it waits, with no signal (a shell's
// tcsetpgrp), the key read gets EIO from the terminal when the key comes.
// That is no hang-up: it stops until fg, then takes the key.
TEST_P(AtEveryKeyWait, EioInTheBackgroundIsNoHangUp)
{
    const harness::Run run = run_at(GetParam(), {harness::in_background("x")});
    const harness::Outcome outcome = harness::run(run);
    expect_as_with_plain_key(GetParam(), run, outcome);
    EXPECT_EQ(outcome.restored_while_stopped.size(), 1u);
}

// The terminal closed under a program that ignores SIGHUP (nohup): the key
// read has no key, and the dialogue runs to its end by itself.
TEST_P(AtEveryKeyWait, HangUpWithSighupIgnoredEndsTheDialogue)
{
    harness::Run run = run_at(GetParam(), {harness::hang_up()});
    run.ignored_signals = {SIGHUP};
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.trouble, "");
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
}

// expect "...prompt\r\n"; send "2...": a key sent the instant its prompt
// shows arrives when the terminal already takes keys without echo. It
// races the key read, so each row runs many times.
TEST_P(AtEveryKeyWait, KeySentTheInstantItsPromptShowsIsNotEchoed)
{
    const KeyWaitRow &wait = GetParam();
    // The text the program shows just before this wait.
    const harness::Run plain = run_at(wait, {harness::key(wait.program->typed[wait.item])});
    const harness::Outcome expected = harness::run(plain);
    harness::expect_clean_run(plain, expected);
    std::size_t ordinal = 0;
    for (std::size_t item = 0; item < wait.item; ++item)
        ordinal += !suite::is_line(wait.program->typed[item]);
    ASSERT_LT(ordinal, expected.at_waits.size());
    // From its last line with text on: that shows only once the program
    // has made its way to the wait.
    const std::string &shown = expected.at_waits[ordinal].out;
    std::size_t text_end = shown.size();
    while (text_end > 0 && shown[text_end - 1] == '\n')
        --text_end;
    const std::size_t line_start =
        text_end > 0 ? shown.rfind('\n', text_end - 1) : std::string::npos;
    const std::string prompt_line =
        shown.substr(line_start == std::string::npos ? 0 : line_start + 1);

    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const harness::Run run =
            run_at(wait, {harness::once_output_shows(
                             prompt_line, harness::key(wait.program->typed[wait.item]))});
        const harness::Outcome outcome = harness::run(run);
        harness::expect_clean_run(run, outcome);
        EXPECT_SAME_TEXT(outcome.out, expected.out);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, AtEveryKeyWait,
                         testing::ValuesIn(terminal_sharing::every_key_wait()),
                         [](const auto &info) { return info.param.name; });

} // namespace
