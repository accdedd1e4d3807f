#pragma once

// What the tests of a program sharing its terminal have in common: the key
// waits of every program, as rows, and the settings a shell gives the
// programs it runs.

#include "shell_session.hpp"
#include "suite_programs.hpp"

#include <ostream>
#include <string>
#include <vector>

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

} // namespace terminal_sharing
