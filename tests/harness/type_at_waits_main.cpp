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
#include "pty_harness.hpp"
#include "shown_lines.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: type_at_waits PROGRAM [ITEM ...]\n");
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
        const std::string shown = harness::shown_lines(outcome.screen);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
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
