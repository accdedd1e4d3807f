// type_at_waits PROGRAM [ITEM ...]: runs the program (a path, or a program
// of the suite by name) at a fresh pseudo-terminal, all its standard streams
// the terminal, and types each item once the program waits for its user,
// whatever it waits for (a key, or a line with its editing keys), as the
// harness's dialogue tests do; a line end in an item is the Enter key, CR.
// Prints the lines the terminal then shows (shown_lines.hpp), so that the
// scripts need no terminal model of their own. Exits 0 when every
// item was typed and the program ended with status 0; 1, with the reason on
// standard error, when not; 2 on a usage problem. For the scripts that
// compare another build's screen with the native program's, such as
// tests/wine_keys.py and the web page's browser tests.
//
// type_at_waits --screens PROGRAM [ITEM ...]: the same run, but prints the
// lines the terminal showed at each wait where an item was typed, just
// before it was, each screen followed by a line of one form feed: what a
// script driving another build waits to see before it types that item.
//
// type_at_waits --first-screen PROGRAM: prints, byte for byte, what the
// program wrote to standard output before it first waited for its user,
// then ends it; exits 0 when it did wait. The web page draws each
// program's first screen from its own HTML, and its tests compare that
// with these bytes.
#include "pty_harness.hpp"
#include "shown_lines.hpp"

#include <cstdio>
#include <exception>
#include <string>

namespace {

int first_screen(const char *program)
{
    harness::Run run;
    run.program = program;
    run.input_mode = harness::Input::terminal;
    try {
        // No key to give: the run ends at the first wait, which the harness
        // has seen by then with standard output as it stood.
        const harness::Outcome outcome = harness::run(run);
        if (outcome.at_waits.empty()) {
            std::fprintf(stderr, "type_at_waits: %s never waited for its user\n", program);
            return 1;
        }
        const std::string &out = outcome.at_waits.front().out;
        std::fwrite(out.data(), 1, out.size(), stdout);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "type_at_waits: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--first-screen")
        return first_screen(argv[2]);
    const bool screens = argc >= 3 && std::string(argv[1]) == "--screens";
    if (screens) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: type_at_waits PROGRAM [ITEM ...]\n"
                             "       type_at_waits --screens PROGRAM [ITEM ...]\n"
                             "       type_at_waits --first-screen PROGRAM\n");
        return 2;
    }
    harness::Run run;
    run.program = argv[1];
    run.input_mode = harness::Input::terminal;
    run.output = harness::Output::terminal;
    for (int n = 2; n < argc; ++n) {
        std::string item = argv[n];
        for (char &c : item)
            if (c == '\n')
                c = '\r';
        harness::Action action = harness::key(item);
        action.when = harness::When::any_wait;
        run.keys.push_back(action);
    }
    try {
        const harness::Outcome outcome = harness::run(run);
        if (screens) {
            for (std::size_t wait = 0; wait < outcome.at_waits.size() && wait < run.keys.size();
                 ++wait) {
                const std::string shown = harness::shown_lines(outcome.at_waits[wait].screen);
                std::fwrite(shown.data(), 1, shown.size(), stdout);
                std::fputs("\f\n", stdout);
            }
        } else {
            const std::string shown = harness::shown_lines(outcome.screen);
            std::fwrite(shown.data(), 1, shown.size(), stdout);
        }
        std::string trouble = outcome.trouble;
        if (trouble.empty() && outcome.keys_used < run.keys.size())
            trouble = "the program ended before it waited for item " +
                      std::to_string(outcome.keys_used + 1);
        if (trouble.empty() && (!outcome.exited || outcome.exit_status != 0))
            trouble = outcome.exited ? "exit status " + std::to_string(outcome.exit_status)
                                     : "ended by signal " + std::to_string(outcome.signal);
        if (!trouble.empty()) {
            std::fprintf(stderr, "type_at_waits: %s: %s\n", argv[1], trouble.c_str());
            return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "type_at_waits: %s\n", error.what());
        return 1;
    }
    return 0;
}
