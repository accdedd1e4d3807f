// A pager reads the same terminal as the program: `echo 5 | countgen |
// less`, with the pager started before or after the key wait, a signal
// ending countgen, and a stop and a continue while less holds the terminal.
#include "processes_linux.hpp"
#include "terminal_sharing.hpp"
#include "terminal_wait.hpp"
#include "traced_calls.hpp"

#include <csignal>
#include <iterator>
#include <vector>

#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <unistd.h>

namespace {

using terminal_sharing::ShellWithItsSettings;
using terminal_sharing::StartGate;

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
        ShellWithItsSettings session(std::chrono::seconds(10));
        harness::Shell &shell = session.shell();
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
        session.expect_its_settings_back();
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
        ShellWithItsSettings session(std::chrono::seconds(10), harness::Shell::Kind::dash);
        harness::Shell &shell = session.shell();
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
        session.expect_its_settings_back();
    }
}

// The tcsetattr requests (TCSETS, TCSETSW, TCSETSF): a call that sets the
// terminal.
bool sets_terminal(const harness::TracedCalls::Call &call)
{
    if (call.number != SYS_ioctl)
        return false;
    const unsigned long request = static_cast<unsigned long>(call.arguments[1]);
    return request == TCSETS || request == TCSETSW || request == TCSETSF;
}

// After Ctrl-Z and fg, who sets the terminal first: the kernel's choice, or
// made certain by holding countgen, less or both at fg (ptrace, which
// neither sees). countgen looking first must give less its moment: a pause
// before any setting of the terminal.
enum class Order { kernels, pager_first, countgen_looks_first };

const char *name_of(Order order)
{
    switch (order) {
    case Order::kernels: return "the kernel's order";
    case Order::pager_first: return "less continues first";
    case Order::countgen_looks_first: return "countgen looks first";
    }
    return "?";
}

// Until the process has a SIGCONT pending: fg has sent it, to a process
// held where it cannot take it yet.
void await_continue(harness::Shell &shell, pid_t pid)
{
    shell.wait_until("SIGCONT sent to " + std::to_string(pid), [&] {
        const unsigned long long continued = 1ULL << (SIGCONT - 1);
        return ((harness::signal_set(pid, "ShdPnd") | harness::signal_set(pid, "SigPnd")) &
                continued) != 0;
    });
}

// Ctrl-Z, then fg, in the order given, up to countgen waiting again. dash
// leaves the terminal as the last of the two left it at the stop (less puts
// back what it found when it started, which may be countgen's key mode);
// where the order is made certain, the stopped job leaves the shell's own
// settings, as bash sets them when its job stops, so that countgen never
// finds its key mode there and must give less its moment.
void stop_and_continue(harness::Shell &shell, pid_t countgen, pid_t less, Order order,
                       const termios &shells)
{
    shell.wait_until("less reading its input", [&] { return harness::blocked_reading(less, 0); });
    shell.type("\x1a");
    shell.wait_for("Stopped");
    shell.wait_for_prompt();
    if (order == Order::kernels) {
        shell.type("fg\r");
    } else {
        shell.set_settings(shells);
        harness::TracedCalls held_less(less);
        harness::TracedCalls held_countgen(countgen);
        shell.type("fg\r");
        await_continue(shell, countgen);
        await_continue(shell, less);
        if (order == Order::countgen_looks_first) {
            // Held at its first pause, or failing at the first call that
            // sets the terminal or waits for a key.
            harness::TracedCalls::Call call;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (;;) {
                ASSERT_TRUE(held_countgen.next_call(
                    call, [&] { shell.screen(); }, until));
                if (harness::is_pause(call.number))
                    break;
                ASSERT_FALSE(sets_terminal(call))
                    << "countgen set the terminal before the pager had a moment";
                ASSERT_EQ(harness::wait_in_call(countgen, call.number, call.arguments),
                          harness::Wait::none)
                    << "countgen waited for a key before the pager had a moment";
            }
        }
        held_less.let_go();
        // less sets its settings again before it shows the lines.
        shell.wait_for(last_line_shown);
        shell.wait_until("less reading its input",
                         [&] { return harness::blocked_reading(less, 0); });
    }
    if (order == Order::kernels)
        shell.wait_for(last_line_shown);
    shell.wait_until_waiting(countgen);
}

// A stop and a continue in `echo 5 | countgen | less`: countgen's wait,
// continued, must not put its key mode over the settings less holds. With
// Ctrl-Z and fg both continue: in the kernel's order, and in each order made
// certain. A SIGSTOP and SIGCONT to countgen alone, as from another
// terminal, continue it while less holds the terminal, every time. Then q
// and q: less reads no key while countgen holds its pipe open, so the first
// is countgen's closing key, after which less keeps its settings; the second
// quits less, and after Ctrl-Z and fg the shell has its own settings.
TEST(Pager, StoppedAndContinuedKeepsThePagersSettings)
{
    for (const bool job_stopped : {true, false}) {
        SCOPED_TRACE(job_stopped ? "ctrl_z_and_fg" : "stop_and_continue_from_elsewhere");
        ShellWithItsSettings session(std::chrono::seconds(10), harness::Shell::Kind::dash);
        harness::Shell &shell = session.shell();
        const termios shells = shell.settings();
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
        const Order orders[] = {Order::countgen_looks_first,
                                Order::pager_first,
                                Order::kernels,
                                Order::kernels,
                                Order::kernels,
                                Order::kernels};
        for (const Order order : job_stopped
                                     ? std::vector<Order>(std::begin(orders), std::end(orders))
                                     : std::vector<Order>{Order::kernels}) {
            SCOPED_TRACE(name_of(order));
            if (job_stopped) {
                stop_and_continue(shell, countgen, less, order, shells);
                if (HasFatalFailure())
                    return;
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
            session.expect_its_settings_back();
        }
    }
}

} // namespace
