// Every key wait of every program, while something else happens at the
// terminal: a job-control shell stops, backgrounds and resumes the program,
// Ctrl-Z arrives where nothing could stop it, a key is sent the instant its
// prompt shows or arrives split in transit, a key that the terminal's own
// line editing would swallow, a pager shares the terminal. Standard output
// that fails is here too: nothing more may be formatted after it.
#include "processes_linux.hpp"
#include "shell_session.hpp"
#include "suite_programs.hpp"
#include "terminal_wait.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The n-th key of a program's dialogue (an index into Program::typed).
struct KeyWait {
    const suite::Program *program;
    std::size_t item;
    std::string name;
};

std::ostream &operator<<(std::ostream &os, const KeyWait &w) { return os << w.name; }

std::vector<KeyWait> every_key_wait()
{
    std::vector<KeyWait> waits;
    for (const suite::Program &program : suite::programs) {
        int ordinal = 0;
        for (std::size_t item = 0; item < program.typed.size(); ++item) {
            if (suite::is_line(program.typed[item]))
                continue;
            const bool closing = item + 1 == program.typed.size();
            waits.push_back({&program, item,
                             std::string(program.name) +
                                 (closing ? "_closing_key" : "_key_" + std::to_string(++ordinal))});
        }
    }
    return waits;
}

// The dialogue with its lines through the pipe and its keys at their waits,
// the given actions taking the place of the key at this wait.
harness::Run run_at(const KeyWait &wait, const std::vector<harness::Action> &at_the_wait)
{
    harness::Run run;
    run.program = wait.program->name;
    for (std::size_t item = 0; item < wait.program->typed.size(); ++item) {
        const std::string &typed = wait.program->typed[item];
        if (suite::is_line(typed))
            run.input += typed;
        else if (item == wait.item)
            run.keys.insert(run.keys.end(), at_the_wait.begin(), at_the_wait.end());
        else
            run.keys.push_back(harness::key(typed));
    }
    return run;
}

// The same dialogue with a plain key that is no choice at this wait: what
// every other key that is no choice must give.
const harness::Outcome &with_plain_key(const KeyWait &wait)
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
void expect_as_with_plain_key(const KeyWait &wait, const harness::Run &run,
                              const harness::Outcome &outcome)
{
    harness::expect_clean_run(run, outcome);
    EXPECT_SAME_TEXT(outcome.out, with_plain_key(wait).out);
    EXPECT_EQ(outcome.left_at_terminal, "");
}

class AtEveryKeyWait : public testing::TestWithParam<KeyWait> {};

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
        expect_as_with_plain_key(GetParam(), run, harness::run(run));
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
    ASSERT_FALSE(outcome.ignored_at_waits.empty());
    for (int signal_number : run.ignored_signals) {
        const unsigned long long bit = 1ULL << (signal_number - 1);
        for (unsigned long long ignored : outcome.ignored_at_waits)
            EXPECT_NE(ignored & bit, 0U) << "signal " << signal_number << " not ignored at a wait";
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
    const KeyWait &wait = GetParam();
    // The text the program shows just before this wait.
    const harness::Run plain = run_at(wait, {harness::key(wait.program->typed[wait.item])});
    const harness::Outcome expected = harness::run(plain);
    harness::expect_clean_run(plain, expected);
    std::size_t ordinal = 0;
    for (std::size_t item = 0; item < wait.item; ++item)
        ordinal += !suite::is_line(wait.program->typed[item]);
    ASSERT_LT(ordinal, expected.out_at_waits.size());
    // From its last line with text on: that shows only once the program
    // has made its way to the wait.
    const std::string &shown = expected.out_at_waits[ordinal];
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

INSTANTIATE_TEST_SUITE_P(Suite, AtEveryKeyWait, testing::ValuesIn(every_key_wait()),
                         [](const auto &info) { return info.param.name; });

// --- Under a real job-control shell --------------------------------------

// The settings the shell gives the programs it runs (readline has its own
// while the prompt shows), as `stty -g` prints them.
std::string settings_for_programs(harness::Shell &shell)
{
    // Between markers that the command line itself does not show, so that
    // no echo of it (typed ahead, or redrawn by the line editor) is taken
    // for the answer.
    shell.type("printf '<%s>\\n' \"$(stty -g)\"\r");
    shell.wait_for(">\r\n");
    const std::string &screen = shell.screen();
    const auto end = screen.rfind(">\r\n");
    const auto start = screen.rfind('<', end) + 1;
    const std::string settings = screen.substr(start, end - start);
    shell.wait_for_prompt();
    return settings;
}

// A line as a person types it at the terminal, with a slip mended: its last
// character first mistyped, then erased with Backspace. Only the terminal's
// own line editing gives the line as meant; in key mode, or any mode without
// it, the program would read the slip.
std::string typed_with_a_slip(const std::string &line)
{
    std::string body = line.substr(0, line.size() - 1);
    const char last = body.back();
    body.back() = last == '9' ? '8' : '9';
    return body + "\x7f" + last + "\r";
}

// Where a dialogue's output goes: into a file, or through a filter in the
// same job (`| tee file`), which has the terminal only as its standard
// error.
enum class Output { file, through_filter };

// One dialogue of a program under bash, everything typed at the terminal
// (each line with a slip mended), its output into a file.
class ShellDialogue {
  public:
    explicit ShellDialogue(const suite::Program &program, const char *how = "",
                           Output output = Output::file)
        : program_(program), output_(testing::TempDir() + "drills_shell_out_" +
                                     std::to_string(getpid()) + "_" + program.name)
    {
        // Job changes reported as they happen, not at the next prompt: the
        // report says the shell has seen the change (see wait_until_stopped).
        shell_.type("set -b\r");
        shell_.wait_for_prompt();
        settings_before_ = settings_for_programs(shell_);
        const std::string into = harness::Shell::quoted(output_);
        shell_.type(harness::Shell::command_line(program.name) +
                    (output == Output::file ? " > " + into : " | tee " + into + " > /dev/null") +
                    how + "\r");
        pid_ = shell_.pid_of(program.name);
    }
    ~ShellDialogue() { unlink(output_.c_str()); }

    harness::Shell &shell() { return shell_; }
    pid_t pid() const { return pid_; }

    // Types the lines and keys of the dialogue before `item`, each at its
    // wait.
    void typed_up_to(std::size_t item)
    {
        for (; next_ < item; ++next_) {
            const std::string &typed = program_.typed[next_];
            shell_.wait_until_waiting(pid_);
            shell_.type_taken(pid_, suite::is_line(typed) ? typed_with_a_slip(typed) : typed);
        }
    }

    // The rest of the dialogue; then the program's output and the settings the
    // shell keeps for its next program must be what they would have been
    // without whatever happened on the way.
    void finish()
    {
        typed_up_to(program_.typed.size());
        // Once the program has ended, whatever is typed is the shell's.
        shell_.wait_until_ended(pid_);
        EXPECT_EQ(settings_for_programs(shell_), settings_before_);
        EXPECT_EQ(harness::file_text(output_), expected_output());
    }

    // fg, typed once the shell has seen the stop. A prompt the shell showed
    // before the stop's report is passed over, so that the next prompt
    // waited for is the one after the program.
    void foreground()
    {
        shell_.type("fg\r");
        shell_.wait_for("fg\r\n");
    }

    // The next key of the dialogue, typed now, whatever the program is
    // doing; returns once it has been read.
    void type_next_key_now()
    {
        const std::string &typed = program_.typed[next_++];
        ASSERT_FALSE(suite::is_line(typed));
        shell_.type_taken(pid_, typed);
    }

    // Until the program has stopped and the shell knows it: bash's fg
    // continues only a job it knows to be stopped. (The report may come
    // before or after the shell's next prompt.)
    void wait_until_stopped() { shell_.wait_for("Stopped"); }

  private:
    std::string expected_output()
    {
        const harness::Run run = suite::full_run(program_);
        return harness::run(run).out;
    }

    const suite::Program &program_;
    harness::Shell shell_;
    std::string output_;
    std::string settings_before_;
    pid_t pid_ = -1;
    std::size_t next_ = 0;
};

// Ctrl-Z, bg and fg in quick succession: continued in the background, the
// program takes nothing from the terminal (the shell's line editor has it
// by then) and changes nothing on it; after fg it waits in key mode made
// from the terminal's own settings, and puts those back. Racy on purpose:
// each row runs several times.
TEST_P(AtEveryKeyWait, StopBackgroundForegroundInQuickSuccession)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ShellDialogue dialogue(*GetParam().program);
        dialogue.typed_up_to(GetParam().item);
        dialogue.shell().wait_until_waiting(dialogue.pid());
        dialogue.shell().type("\x1a");
        dialogue.shell().wait_for("Stopped");
        dialogue.shell().wait_for_prompt();
        dialogue.shell().type("bg\r");
        // Continued in the background, the program stops again (as a
        // background job touching the terminal does) within moments, well
        // before a person could type fg.
        dialogue.wait_until_stopped();
        dialogue.foreground();
        dialogue.finish();
        if (HasFailure())
            return;
    }
}

// kill -STOP from elsewhere, then kill -CONT (the program goes on in the
// background, where it must not touch the terminal), then fg.
TEST_P(AtEveryKeyWait, StoppedAndContinuedFromElsewhereThenForeground)
{
    ShellDialogue dialogue(*GetParam().program);
    dialogue.typed_up_to(GetParam().item);
    dialogue.shell().wait_until_waiting(dialogue.pid());
    ASSERT_EQ(kill(dialogue.pid(), SIGSTOP), 0);
    dialogue.shell().wait_for("Stopped");
    dialogue.shell().wait_for_prompt();
    ASSERT_EQ(kill(dialogue.pid(), SIGCONT), 0);
    // Reading the terminal from the background, it stops again.
    dialogue.wait_until_stopped();
    dialogue.foreground();
    dialogue.finish();
}

// The process is asleep in a pause of its own (nanosleep), as a key wait
// that gives a pager a moment is.
bool pausing(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto stat = console::processes::stat_of(pid);
    const long call = std::atol(harness::file_text(proc + "/syscall").c_str());
    return stat && stat->state == 'S' && (call == SYS_nanosleep || call == SYS_clock_nanosleep);
}

// Ctrl-Z, then fg: the key wait is back in key mode by the time the
// program first waits, for a key or in a pause, so a key typed the moment
// it is back is never shown.
// So it is with a filter after it in its pipeline; only a pager there gets a
// moment first to set its own settings again (see the Pager tests).
TEST_P(AtEveryKeyWait, KeyTypedAsSoonAsContinuedIsNotEchoed)
{
    for (Output output : {Output::file, Output::through_filter}) {
        SCOPED_TRACE(output == Output::file ? "alone in its job" : "piped into tee");
        ShellDialogue dialogue(*GetParam().program, "", output);
        dialogue.typed_up_to(GetParam().item);
        dialogue.shell().wait_until_waiting(dialogue.pid());
        dialogue.shell().type("\x1a");
        dialogue.wait_until_stopped();
        dialogue.shell().wait_for_prompt();
        dialogue.foreground();
        dialogue.shell().wait_until("the program waiting again after fg", [&] {
            return harness::terminal_wait(dialogue.pid()) == harness::Wait::for_user ||
                   pausing(dialogue.pid());
        });
        EXPECT_EQ(dialogue.shell().settings().c_lflag & ECHO, 0u)
            << "echo on as the key wait sleeps";
        dialogue.type_next_key_now();
        dialogue.finish();
    }
}

class EveryProgramInTheShell : public testing::TestWithParam<suite::Program> {};

// `prog &`, then fg: the program reaches its first read of the terminal in
// the background and stops there, untouched, until fg.
TEST_P(EveryProgramInTheShell, StartedInTheBackgroundThenForeground)
{
    ShellDialogue dialogue(GetParam(), " &");
    dialogue.wait_until_stopped();
    dialogue.foreground();
    dialogue.finish();
}

// A paste, or expect sending without waiting: the command line, the whole
// dialogue and a command for the shell, in one write at bash's prompt.
// readline reads its command line with CR translation off, so every Enter
// after it arrives as a bare CR; each must still end its line where it was
// pressed, the keys go to their key reads, and what follows the closing key
// to the shell.
TEST_P(EveryProgramInTheShell, WholeDialogueInOneWriteWithItsCommandLine)
{
    harness::Shell shell(std::chrono::seconds(10));
    const std::string settings_before = settings_for_programs(shell);
    const std::string output =
        testing::TempDir() + "drills_one_write_" + std::to_string(getpid()) + "_" + GetParam().name;
    std::string typed = harness::Shell::command_line(GetParam().name) + " > " +
                        harness::Shell::quoted(output) + "\r";
    for (const std::string &item : GetParam().typed)
        typed += suite::is_line(item) ? item.substr(0, item.size() - 1) + "\r" : item;
    // Shown by the shell as "LEFTOVER", unlike its own echo of the line.
    typed += "echo LEFT''OVER\r";
    shell.type(typed);
    shell.wait_for("\nLEFTOVER\r\n");
    shell.wait_for_prompt();
    EXPECT_EQ(settings_for_programs(shell), settings_before);
    EXPECT_EQ(harness::file_text(output), harness::run(suite::full_run(GetParam())).out);
    unlink(output.c_str());
}

// A printf command of the lines of a program's dialogue, for a pipe into
// it: run so, the program goes straight to its first key wait. Each line
// end is printf's \\n, as an Enter typed in the command line would end it.
std::string printf_lines(const suite::Program &program)
{
    std::string lines;
    for (const std::string &item : program.typed)
        if (suite::is_line(item))
            lines += item.substr(0, item.size() - 1) + "\\n";
    return "printf " + harness::Shell::quoted(lines);
}

// A program stopped at its first key wait, sent a signal that ends
// programs, ends as soon as it is continued (bash's kill continues a
// stopped job after SIGTERM and SIGHUP; after others, a kill -CONT does),
// with the shell's settings as they were. Stopped either as a job started
// in the background that reached the wait there, or by Ctrl-Z at the wait.
TEST_P(EveryProgramInTheShell, StoppedAtAKeyWaitEndsAtASignal)
{
    const char *const kills[] = {"kill %1", "kill -HUP %1", "kill -INT %1; kill -CONT %1"};
    for (const bool started_in_background : {true, false}) {
        for (const char *kill_command : kills) {
            SCOPED_TRACE(std::string(started_in_background ? "prog &, " : "Ctrl-Z, ") +
                         kill_command);
            harness::Shell shell(std::chrono::seconds(10));
            shell.type("set -b\r");
            shell.wait_for_prompt();
            const std::string settings_before = settings_for_programs(shell);
            shell.type(printf_lines(GetParam()) + " | " +
                       harness::Shell::command_line(GetParam().name) + " > /dev/null" +
                       (started_in_background ? " &\r" : "\r"));
            const pid_t pid = shell.pid_of(GetParam().name);
            if (!started_in_background) {
                shell.wait_until_waiting(pid);
                shell.type("\x1a");
            }
            // Reported before or after the next prompt: the kill is typed
            // ahead in the first case.
            shell.wait_for("Stopped");
            shell.type(std::string(kill_command) + "\r");
            shell.wait_until_ended(pid);
            EXPECT_EQ(settings_for_programs(shell), settings_before);
        }
    }
}

// Run by timeout from a script at a terminal, a program reaches its key
// wait in timeout's own process group, in the background, and stops there;
// timeout's SIGTERM and SIGCONT end it.
TEST_P(EveryProgramInTheShell, StoppedUnderTimeoutEndsAtItsSignal)
{
    harness::Shell shell(std::chrono::seconds(20));
    const std::string settings_before = settings_for_programs(shell);
    shell.type(
        printf_lines(GetParam()) + " | sh -c " +
        harness::Shell::quoted("timeout 2 " + harness::Shell::command_line(GetParam().name)) +
        " > /dev/null; echo \"<status $?>\"\r");
    shell.wait_for("<status 124>");
    shell.wait_for_prompt();
    EXPECT_EQ(settings_for_programs(shell), settings_before);
}

INSTANTIATE_TEST_SUITE_P(Suite, EveryProgramInTheShell, testing::ValuesIn(suite::programs),
                         [](const auto &info) { return std::string(info.param.name); });

// A fifo that holds a command back until the test writes to it: a pager
// started once countgen waits in key mode, with no sleep.
class StartGate {
  public:
    StartGate() : path_(testing::TempDir() + "drills_pager_start_" + std::to_string(getpid()))
    {
        unlink(path_.c_str());
        if (mkfifo(path_.c_str(), 0600) != 0)
            ADD_FAILURE() << "mkfifo " << path_;
    }
    ~StartGate() { unlink(path_.c_str()); }
    StartGate(const StartGate &) = delete;
    StartGate &operator=(const StartGate &) = delete;

    // The command, run once the gate opens, in place of the subshell that
    // waited at the gate: the pipeline's member is the command itself, as
    // without the gate.
    std::string behind(const std::string &command) const
    {
        return "{ read -r _ < " + harness::Shell::quoted(path_) + "; exec " + command + "; }";
    }
    void open_it() const
    {
        const int start = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(start, 0);
        ASSERT_EQ(write(start, "\n", 1), 1);
        close(start);
    }

  private:
    std::string path_;
};

// The last of the lines of `echo 5 | countgen` as less shows it: a line of
// its own, as the command line echoed may hold the digits (in the gate's
// path).
constexpr const char *last_line_shown = "\n30\r\n";

struct PagerRun {
    pid_t countgen;
    // countgen's key mode, as the terminal had it before less started (with
    // the pager after key mode).
    termios key_mode;
};

// `echo 5 | countgen | less` typed at the shell (the pager as the shell
// text given); with pager_after_key_mode, less starts once countgen waits in
// key mode, as it often does, released through a gate. Returns once less
// shows the lines.
PagerRun run_countgen_into_less(harness::Shell &shell, bool pager_after_key_mode = true,
                                const std::string &pager = "less")
{
    const StartGate gate;
    shell.type("echo 5 | " + harness::Shell::command_line("countgen") + " | " +
               (pager_after_key_mode ? gate.behind(pager) : pager) + "\r");
    const pid_t countgen = shell.pid_of("countgen");
    shell.wait_until_waiting(countgen);
    const PagerRun run{countgen, shell.settings()};
    if (pager_after_key_mode)
        gate.open_it();
    shell.wait_for(last_line_shown);
    return run;
}

// A pager reads the same terminal: `echo 5 | countgen | less`. The first q
// is countgen's closing key; less keeps its own settings, so the second q
// quits it at once; and once the pipeline has ended, the shell has its
// settings back, whichever of the two set the terminal first. A pager that
// starts once countgen waits in key mode saves that key mode as the
// terminal's own settings and puts it back when it quits: the second row
// makes that order certain, as countgen's wait releases the pager through a
// fifo. The third does the same with the pager behind a link whose name
// holds ')' and spaces: countgen must still find it in /proc as a member of
// its pipeline, and wait for it.
TEST(Pager, KeepsItsSettingsAndTheShellGetsItsOwnBack)
{
    struct Row {
        const char *name;
        bool pager_after_key_mode;
        const char *pager_name;
    };
    const Row rows[] = {
        {"as typed", false, "less"},
        {"pager started once countgen waits", true, "less"},
        {"pager named with ')' and spaces", true, "pa) ger (x"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        harness::Shell shell(std::chrono::seconds(10));
        const std::string settings_before = settings_for_programs(shell);
        std::string pager = "less";
        const bool linked = pager != row.pager_name;
        const std::string link = testing::TempDir() + row.pager_name;
        if (linked) {
            unlink(link.c_str());
            shell.type("ln -s \"$(command -v less)\" " + harness::Shell::quoted(link) + "\r");
            shell.wait_for_prompt();
            pager = harness::Shell::quoted(link);
        }
        run_countgen_into_less(shell, row.pager_after_key_mode, pager);
        shell.type("q");
        shell.wait_for("(END)");
        EXPECT_EQ(shell.settings().c_lflag & ICANON, 0u) << "less's settings were replaced";
        shell.type("q");
        shell.wait_for_prompt();
        EXPECT_EQ(settings_for_programs(shell), settings_before);
        if (linked)
            unlink(link.c_str());
    }
}

// A signal ends countgen while less shows its lines, at a shell that puts
// nothing right itself (dash): less saved countgen's key mode as the
// terminal's own settings and puts it back when it quits, after countgen
// has gone. The shell must still get its own settings back.
TEST(Pager, TheShellGetsItsSettingsBackWhenASignalEndsTheProgram)
{
    struct Ending {
        const char *name;
        std::string typed; // or
        int signal;
    };
    const Ending endings[] = {
        {"ctrl_c", "\x03", 0},
        {"sigterm", "", SIGTERM},
        {"sighup", "", SIGHUP},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.name);
        harness::Shell shell(std::chrono::seconds(10), harness::Shell::Kind::dash);
        const std::string settings_before = settings_for_programs(shell);
        // less has set the terminal before it shows a line. It acts on a
        // signal at once only in its read of the pipe: one that comes
        // between showing the lines and that read waits in less until more
        // input comes.
        const pid_t countgen = run_countgen_into_less(shell).countgen;
        const pid_t less = shell.pid_of("less");
        shell.wait_until("less reading its input",
                         [&] { return harness::blocked_reading(less, 0); });
        if (ending.signal != 0)
            ASSERT_EQ(kill(countgen, ending.signal), 0);
        else
            shell.type(ending.typed);
        // countgen has let go of the pipe: less is at its end.
        shell.wait_for("(END)");
        shell.type("q");
        shell.wait_for_prompt();
        EXPECT_EQ(settings_for_programs(shell), settings_before);
    }
}

// A stop and a continue in `echo 5 | countgen | less`: countgen's wait,
// continued, must not put its key mode over the settings less holds. With
// Ctrl-Z and fg both continue, in an order that is the kernel's (each round
// is another chance of either); a SIGSTOP and SIGCONT to countgen alone, as
// from another terminal, continue it while less holds the terminal, every
// time. Then q and q: less reads no key while countgen holds its pipe
// open, so the first is countgen's closing key, after which less keeps its
// settings; the second quits less, and after Ctrl-Z and fg the shell has
// its own settings.
TEST(Pager, StoppedAndContinuedKeepsThePagersSettings)
{
    for (const bool job_stopped : {true, false}) {
        SCOPED_TRACE(job_stopped ? "ctrl_z_and_fg" : "stop_and_continue_from_elsewhere");
        harness::Shell shell(std::chrono::seconds(10), harness::Shell::Kind::dash);
        const std::string settings_before = settings_for_programs(shell);
        const auto [countgen, key_mode] = run_countgen_into_less(shell);
        // less derives its settings from what the terminal has when it
        // starts or continues: they are less's as long as they are not
        // countgen's key mode and take keys one at a time.
        const auto pagers = [&, key_mode = key_mode] {
            const termios now = shell.settings();
            return !harness::same_settings(now, key_mode) && (now.c_lflag & ICANON) == 0;
        };
        ASSERT_TRUE(pagers());
        const pid_t less = shell.pid_of("less");
        for (int round = 0; round < (job_stopped ? 8 : 1); ++round) {
            SCOPED_TRACE(round);
            if (job_stopped) {
                // A stop signal too, as above.
                shell.wait_until("less reading its input",
                                 [&] { return harness::blocked_reading(less, 0); });
                shell.type("\x1a");
                shell.wait_for("Stopped");
                shell.wait_for_prompt();
                shell.type("fg\r");
                // less sets its settings again before it shows the lines.
                shell.wait_for(last_line_shown);
                shell.wait_until_waiting(countgen);
            } else {
                ASSERT_EQ(kill(countgen, SIGSTOP), 0);
                shell.wait_until("countgen stopped", [&, countgen = countgen] {
                    const auto stat = console::processes::stat_of(countgen);
                    return stat && stat->state == 'T';
                });
                const long sleeps = harness::sleeps(countgen);
                ASSERT_EQ(kill(countgen, SIGCONT), 0);
                shell.wait_until("countgen waiting again", [&, countgen = countgen] {
                    return harness::sleeps(countgen) > sleeps &&
                           harness::terminal_wait(countgen) == harness::Wait::for_user;
                });
            }
            EXPECT_TRUE(pagers()) << "less's settings were replaced";
        }
        // countgen has let go of the pipe: less is at its end.
        shell.type("q");
        shell.wait_for("(END)");
        EXPECT_TRUE(pagers()) << "less's settings were replaced";
        shell.type("q");
        shell.wait_for_prompt();
        // dash saw countgen stop from elsewhere and not continue: it takes
        // the terminal back as soon as less ends, and countgen, then in the
        // background, must leave it alone.
        if (job_stopped) {
            EXPECT_EQ(settings_for_programs(shell), settings_before);
        }
    }
}

// --- Output that fails ---------------------------------------------------

// Once standard output has failed, no more output is formatted or written:
// countgen's largest count makes about 32768 blocks of lines, and after a
// broken pipe (SIGPIPE ignored) or a full disk it must not try them all.
// The dialogue still reads its closing key, and reports the error.
TEST(WriteErrors, NothingMoreIsFormattedOnceOutputHasFailed)
{
    struct Row {
        const char *name;
        harness::Output output;
        std::vector<int> ignored;
        const char *reason;
    };
    const Row rows[] = {
        {"broken_pipe_with_sigpipe_ignored", harness::Output::broken, {SIGPIPE}, "Broken pipe"},
        {"full_disk", harness::Output::full, {}, "No space left on device"},
    };
    for (const Row &row : rows) {
        for (const char *program : {"countgen", "condgen"}) {
            SCOPED_TRACE(std::string(row.name) + " " + program);
            harness::Run run;
            run.program = program;
            run.input = "2147483647\n";
            run.output = row.output;
            run.ignored_signals = row.ignored;
            run.keys = {harness::key(" ")};
            const harness::Outcome outcome = harness::run(run);
            EXPECT_EQ(outcome.trouble, "");
            EXPECT_EQ(outcome.exit_status, 1);
            EXPECT_EQ(outcome.err, std::string(program) + ": write error: " + row.reason + "\n");
            ASSERT_EQ(outcome.writes_at_waits.size(), 1u);
            EXPECT_LE(outcome.writes_at_waits[0], 2);
        }
    }
    // The date calculator's pre-pass too: 178956970 counter lines.
    harness::Run run;
    run.program = "dateplus";
    run.input = "1 2147483647 2003\n";
    run.output = harness::Output::broken;
    run.ignored_signals = {SIGPIPE};
    run.keys = {harness::key("2"), harness::key("2"), harness::key("2"), harness::key(" ")};
    const harness::Outcome outcome = harness::run(run);
    EXPECT_EQ(outcome.exit_status, 1);
    ASSERT_EQ(outcome.writes_at_waits.size(), 4u);
    EXPECT_LE(outcome.writes_at_waits.back(), 2);
}

} // namespace
