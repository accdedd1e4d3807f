#pragma once

// Each program of the suite with its whole dialogue, shared by the tests
// that must hold for every program alike.

#include "dialogue.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace suite {

// Each program's whole dialogue in the order a person types it: lines, each
// with its line end, and key presses; the last item is the closing key.
struct Program {
    const char *name;
    std::vector<std::string> typed;
};

inline const Program programs[] = {
    {"dateplus", {"15 12 2003\n", "2", "2", "1", "80\n", " "}},
    {"rationals", {"2", "12 5\n", " "}},
    {"addsub", {"7 3\n", " "}},
    {"refsum", {"7 3\n", " "}},
    {"countgen", {"3\n", " "}},
    {"condgen", {"3\n", " "}},
    {"pointgap", {"0 0\n", "3 4\n", " "}},
};

inline std::ostream &operator<<(std::ostream &os, const Program &p) { return os << p.name; }

inline bool is_line(const std::string &typed) { return typed.ends_with('\n'); }

// No item of a dialogue: every key at its wait.
inline constexpr std::size_t no_item = static_cast<std::size_t>(-1);

// The dialogue typed one item at a time: each line when the program reads
// one (or all of them through the pipe), each key at its own key wait; the
// actions `at_the_wait`, when given, take the place of the key that is item
// `item`.
inline harness::Run one_at_a_time(const Program &program, harness::Input mode,
                                  std::size_t item = no_item,
                                  const std::vector<harness::Action> &at_the_wait = {})
{
    std::string input;
    std::vector<harness::Action> keys;
    for (std::size_t n = 0; n < program.typed.size(); ++n) {
        const std::string &typed = program.typed[n];
        if (is_line(typed))
            input += typed;
        else if (n == item)
            keys.insert(keys.end(), at_the_wait.begin(), at_the_wait.end());
        else
            keys.push_back(harness::key(typed));
    }
    return harness::run_of(program.name, std::move(input), std::move(keys), mode);
}

// What the dialogue gives typed one item at a time at the terminal: the
// runs that type it in other ways must give the same.
inline harness::Outcome typed_one_at_a_time(const Program &program)
{
    const harness::Run run = one_at_a_time(program, harness::Input::terminal);
    const harness::Outcome outcome = harness::run(run);
    harness::expect_clean_run(run, outcome);
    return outcome;
}

// A run with standard input the terminal, where nothing is typed yet.
inline harness::Run at_the_terminal(const Program &program)
{
    return harness::run_of(program.name, "", {}, harness::Input::terminal);
}

inline harness::Run full_run(const Program &program)
{
    return one_at_a_time(program, harness::Input::pipe);
}

} // namespace suite
