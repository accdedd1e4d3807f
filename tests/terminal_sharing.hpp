#pragma once

// What the tests of a program sharing its terminal have in common: the key
// waits of every program, as rows, and the settings a shell gives the
// programs it runs.

#include "shell_session.hpp"
#include "suite_programs.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace terminal_sharing {

// The n-th key of a program's dialogue (an index into Program::typed).
struct KeyWaitRow {
    const suite::Program *program;
    std::size_t item;
    std::string name;
};

inline std::ostream &operator<<(std::ostream &os, const KeyWaitRow &w) { return os << w.name; }

inline std::vector<KeyWaitRow> every_key_wait()
{
    std::vector<KeyWaitRow> waits;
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

// Shared by the key-wait tests with and without a shell: one row per key
// wait of every program.
class AtEveryKeyWait : public testing::TestWithParam<KeyWaitRow> {};

// The settings the shell gives the programs it runs (readline has its own
// while the prompt shows), as `stty -g` prints them.
inline std::string settings_for_programs(harness::Shell &shell)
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

// A shell at a fresh terminal, and the settings it gives the programs it
// runs as they were before anything ran: whatever a test does there, the
// shell must have them back at its end.
class ShellWithItsSettings {
  public:
    // How soon bash reports a job's change: at its next prompt, or as the
    // change happens (set -b), when the report is to say that the shell has
    // seen the change.
    enum class JobReports { at_the_next_prompt, at_once };

    explicit ShellWithItsSettings(std::chrono::seconds wait_limit,
                                  harness::Shell::Kind kind = harness::Shell::Kind::bash,
                                  JobReports reports = JobReports::at_the_next_prompt)
        : shell_(wait_limit, kind)
    {
        if (reports == JobReports::at_once) {
            shell_.type("set -b\r");
            shell_.wait_for_prompt();
        }
        settings_before_ = settings_for_programs(shell_);
    }

    harness::Shell &shell() { return shell_; }

    void expect_its_settings_back()
    {
        EXPECT_EQ(settings_for_programs(shell_), settings_before_)
            << "the shell's settings for its programs were not given back";
    }

  private:
    harness::Shell shell_;
    std::string settings_before_;
};

// A fifo that holds a command of a pipeline back until the test writes to
// it: a pager started once countgen waits in key mode, a filter that starts
// late, with no sleep.
class StartGate {
  public:
    StartGate() : path_(testing::TempDir() + "drills_start_gate_" + std::to_string(getpid()))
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

} // namespace terminal_sharing
