// A program under a real job-control shell: Ctrl-Z, bg and fg at every key
// wait, a stop and a continue from elsewhere, a job started in the
// background, a whole dialogue pasted with its command line, a stopped job
// ended by a signal.
#include "same_text.hpp"
#include "terminal_sharing.hpp"
#include "terminal_wait.hpp"

#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace {

using terminal_sharing::AtEveryKeyWait;
using terminal_sharing::ShellWithItsSettings;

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
// error. A filter that starts late is still a copy of the shell when the
// program waits, holding the shell's own descriptor of the terminal until
// it starts tee: as on a loaded machine, where the shell's child can take
// that long.
enum class Output { file, through_filter, through_late_filter };

const char *name_of(Output output)
{
    switch (output) {
    case Output::file: return "alone in its job";
    case Output::through_filter: return "piped into tee";
    case Output::through_late_filter: return "piped into tee that starts late";
    }
    return "?";
}

// One step of a scene at the shell, as a person takes it: type bytes,
// expect text on the screen, or stop or continue the program from
// elsewhere (a kill from another terminal).
struct Step {
    enum class Kind { type, expect, stop, resume } kind;
    std::string text;
};

Step type(std::string bytes) { return {Step::Kind::type, std::move(bytes)}; }
Step expect(std::string text) { return {Step::Kind::expect, std::move(text)}; }
Step stop_from_elsewhere() { return {Step::Kind::stop, "SIGSTOP"}; }
Step continue_from_elsewhere() { return {Step::Kind::resume, "SIGCONT"}; }

const std::string ctrl_z = "\x1a";
const std::string prompt = harness::Shell::prompt;
// bash shows "Stopped" once it has seen the stop (its fg continues only a
// job it knows to be stopped); the report may come before or after its next
// prompt.
const std::string stopped = "Stopped";
// fg's own echo: a prompt the shell showed before the stop's report is
// passed over, so that the next prompt waited for is the one after the
// program.
const std::string fg_echoed = "fg\r\n";

// One dialogue of a program under bash, everything typed at the terminal
// (each line with a slip mended), its output into a file.
class ShellDialogue {
  public:
    explicit ShellDialogue(const suite::Program &program, const char *how = "",
                           Output output = Output::file)
        : program_(program), output_(testing::TempDir() + "drills_shell_out_" +
                                     std::to_string(getpid()) + "_" + program.name)
    {
        const std::string tee = "tee " + harness::Shell::quoted(output_);
        std::string into = " > " + harness::Shell::quoted(output_);
        if (output == Output::through_filter)
            into = " | " + tee + " > /dev/null";
        if (output == Output::through_late_filter)
            into = " | " + filter_gate_.emplace().behind(tee) + " > /dev/null";
        shell().type(harness::Shell::command_line(program.name) + into + how + "\r");
        pid_ = shell().pid_of(program.name);
    }
    ~ShellDialogue() { unlink(output_.c_str()); }

    harness::Shell &shell() { return session_.shell(); }
    pid_t pid() const { return pid_; }

    // Types the lines and keys of the dialogue before `item`, each at its
    // wait, and returns once the program waits at the item's.
    void typed_up_to_the_wait_of(std::size_t item)
    {
        type_items_before(item);
        shell().wait_until_waiting(pid_);
    }

    // The steps in order; one that cannot be taken throws, naming it.
    void play(const std::vector<Step> &steps)
    {
        for (std::size_t n = 0; n < steps.size(); ++n) {
            const Step &step = steps[n];
            try {
                take(step);
            } catch (const std::exception &error) {
                throw std::runtime_error("step " + std::to_string(n + 1) + " (" +
                                         testing::PrintToString(step.text) + "): " + error.what());
            }
        }
    }

    // The rest of the dialogue; then the program's output and the settings the
    // shell keeps for its next program must be what they would have been
    // without whatever happened on the way.
    void finish()
    {
        if (filter_gate_)
            filter_gate_->open_it();
        type_items_before(program_.typed.size());
        // Once the program has ended, whatever is typed is the shell's.
        shell().wait_until_ended(pid_);
        session_.expect_its_settings_back();
        EXPECT_SAME_TEXT(harness::file_text(output_), expected_output());
    }

    // The next key of the dialogue, typed now, whatever the program is
    // doing; returns once it has been read.
    void type_next_key_now()
    {
        const std::string &typed = program_.typed[next_++];
        ASSERT_FALSE(suite::is_line(typed));
        shell().type_taken(pid_, typed);
    }

  private:
    void take(const Step &step)
    {
        switch (step.kind) {
        case Step::Kind::type: shell().type(step.text); return;
        case Step::Kind::expect: shell().wait_for(step.text); return;
        case Step::Kind::stop:
        case Step::Kind::resume:
            if (kill(pid_, step.kind == Step::Kind::stop ? SIGSTOP : SIGCONT) != 0)
                throw std::runtime_error(std::string("kill: ") + std::strerror(errno));
            return;
        }
    }

    // Each line and key before `item`, at its wait.
    void type_items_before(std::size_t item)
    {
        for (; next_ < item; ++next_) {
            const std::string &typed = program_.typed[next_];
            shell().wait_until_waiting(pid_);
            shell().type_taken(pid_, suite::is_line(typed) ? typed_with_a_slip(typed) : typed);
        }
    }

    std::string expected_output()
    {
        const harness::Run run = suite::full_run(program_);
        return harness::run(run).out;
    }

    const suite::Program &program_;
    terminal_sharing::ShellWithItsSettings session_{
        std::chrono::seconds(30), harness::Shell::Kind::bash,
        terminal_sharing::ShellWithItsSettings::JobReports::at_once};
    std::string output_;
    std::optional<terminal_sharing::StartGate> filter_gate_;
    pid_t pid_ = -1;
    std::size_t next_ = 0;
};

// Stopped, continued in the background, then fg: continued there, the
// program takes nothing from the terminal (the shell's line editor has it
// by then) and changes nothing on it, and stops again (as a background job
// touching the terminal does) within moments, well before a person could
// type fg; after fg it waits in key mode made from the terminal's own
// settings, and puts those back. Ctrl-Z, bg and fg in quick succession are
// racy on purpose: that row runs several times.
TEST_P(AtEveryKeyWait, StoppedAndContinuedInTheBackgroundThenForeground)
{
    struct Row {
        const char *name;
        Step stop;
        Step resume;
        int attempts;
    };
    const Row rows[] = {
        {"Ctrl-Z, bg", type(ctrl_z), type("bg\r"), 3},
        // The program goes on in the background, where it must not touch the
        // terminal.
        {"kill -STOP and kill -CONT from elsewhere", stop_from_elsewhere(),
         continue_from_elsewhere(), 1},
    };
    for (const Row &row : rows) {
        for (int attempt = 0; attempt < row.attempts; ++attempt) {
            SCOPED_TRACE(std::string(row.name) + ", attempt " + std::to_string(attempt));
            // Caught here, a step that cannot be taken is reported with its
            // row.
            try {
                ShellDialogue dialogue(*GetParam().program);
                dialogue.typed_up_to_the_wait_of(GetParam().item);
                dialogue.play({
                    row.stop,
                    expect(stopped),
                    expect(prompt),
                    row.resume,
                    expect(stopped),
                    type("fg\r"),
                    expect(fg_echoed),
                });
                dialogue.finish();
            } catch (const std::exception &error) {
                ADD_FAILURE() << error.what();
            }
            if (HasFailure())
                break;
        }
    }
}

// Ctrl-Z, then fg: the key wait is back in key mode by the time the
// program first waits, for a key or in a pause, so a key typed the moment
// it is back is never shown.
// So it is with a filter after it in its pipeline, started or not yet; only
// a pager there gets a moment first to set its own settings again (see
// pager_test.cpp). The wait looked for is one the program began after fg:
// its count of sleeps, which the stop has already raised, has grown since.
TEST_P(AtEveryKeyWait, CtrlZThenFgThenAKeyAtOnceIsNotEchoed)
{
    for (Output output : {Output::file, Output::through_filter, Output::through_late_filter}) {
        SCOPED_TRACE(name_of(output));
        ShellDialogue dialogue(*GetParam().program, "", output);
        dialogue.typed_up_to_the_wait_of(GetParam().item);
        dialogue.play({type(ctrl_z), expect(stopped), expect(prompt)});
        const long sleeps_when_stopped = harness::sleeps(dialogue.pid());
        dialogue.play({type("fg\r"), expect(fg_echoed)});
        bool paused = false;
        dialogue.shell().wait_until("the program waiting again after fg", [&] {
            paused = harness::pausing(dialogue.pid());
            return harness::sleeps(dialogue.pid()) > sleeps_when_stopped &&
                   (paused || harness::terminal_wait(dialogue.pid()) == harness::Wait::for_user);
        });
        EXPECT_EQ(dialogue.shell().settings().c_lflag & ECHO, 0u)
            << "echo on as the key wait sleeps "
            << (paused ? "in a pause, as for a pager" : "waiting for a key");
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
    dialogue.play({expect(stopped), type("fg\r"), expect(fg_echoed)});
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
    ShellWithItsSettings session(std::chrono::seconds(10));
    harness::Shell &shell = session.shell();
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
    session.expect_its_settings_back();
    EXPECT_SAME_TEXT(harness::file_text(output), harness::run(suite::full_run(GetParam())).out);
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
            ShellWithItsSettings session(std::chrono::seconds(10), harness::Shell::Kind::bash,
                                         ShellWithItsSettings::JobReports::at_once);
            harness::Shell &shell = session.shell();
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
            session.expect_its_settings_back();
        }
    }
}

// Run by timeout from a script at a terminal, a program reaches its key
// wait in timeout's own process group, in the background, and stops there;
// timeout's SIGTERM and SIGCONT end it.
TEST_P(EveryProgramInTheShell, StoppedUnderTimeoutEndsAtItsSignal)
{
    ShellWithItsSettings session(std::chrono::seconds(20));
    harness::Shell &shell = session.shell();
    shell.type(
        printf_lines(GetParam()) + " | sh -c " +
        harness::Shell::quoted("timeout 2 " + harness::Shell::command_line(GetParam().name)) +
        " > /dev/null; echo \"<status $?>\"\r");
    shell.wait_for("<status 124>");
    shell.wait_for_prompt();
    session.expect_its_settings_back();
}

INSTANTIATE_TEST_SUITE_P(Suite, EveryProgramInTheShell, testing::ValuesIn(suite::programs),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
