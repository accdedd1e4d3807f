// A program under a real job-control shell: Ctrl-Z, bg and fg at every key
// wait, a stop and a continue from elsewhere, a job started in the
// background, a whole dialogue pasted with its command line, a stopped job
// ended by a signal.
#include "processes_linux.hpp"
#include "terminal_sharing.hpp"
#include "terminal_wait.hpp"

#include <csignal>
#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using terminal_sharing::AtEveryKeyWait;
using terminal_sharing::settings_for_programs;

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

} // namespace
