#include "web_run.hpp"

#include <cstdlib>

namespace harness {
namespace {

const char *web_runner()
{
    const char *runner = std::getenv("DRILLS_WEB_RUNNER");
    return runner != nullptr && *runner != '\0' ? runner : nullptr;
}

} // namespace

bool web_runs() { return web_runner() != nullptr; }

// node, found on the PATH by env as a shell finds it, runs the script; the
// run goes through the harness's own loop, with no terminal.
Outcome run_web(const std::string &program, const std::string &input,
                const std::vector<std::string> &keys)
{
    Run run;
    run.program = "/usr/bin/env";
    run.arguments = {"node", "--no-experimental-fetch", web_runner(),
                     program_path(program) + ".js"};
    run.arguments.insert(run.arguments.end(), keys.begin(), keys.end());
    run.input = input;
    run.input_mode = Input::no_terminal;
    return harness::run(run);
}

} // namespace harness
