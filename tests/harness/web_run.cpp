#include "web_run.hpp"
#include "system_calls.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {
namespace {

const char *web_runner()
{
    const char *runner = std::getenv("DRILLS_WEB_RUNNER");
    return runner != nullptr && *runner != '\0' ? runner : nullptr;
}

} // namespace

bool web_runs() { return web_runner() != nullptr; }

Outcome run_web(const std::string &program, const std::string &input,
                const std::vector<std::string> &keys)
{
    std::vector<std::string> command = {"node", "--no-experimental-fetch", web_runner(),
                                        program_path(program) + ".js"};
    command.insert(command.end(), keys.begin(), keys.end());
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Pipe in = make_pipe(), out = make_pipe(), err = make_pipe();
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        if (dup2(in.read_end, 0) < 0 || dup2(out.write_end, 1) < 0 || dup2(err.write_end, 2) < 0)
            _exit(126);
        std::signal(SIGPIPE, SIG_DFL);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in.read_end);
    close(out.write_end);
    // A program that ends before it has read all its input must not take
    // the test down with it.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        fail("signal");
    close(err.write_end);
    // Written as the program takes it: a large input must not block us.
    fcntl(in.write_end, F_SETFL, O_NONBLOCK);

    Outcome outcome;
    std::size_t input_sent = 0;
    if (input.empty()) {
        close(in.write_end);
        in.write_end = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.read_end >= 0 || err.read_end >= 0) {
        pollfd fds[3] = {
            {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}, {in.write_end, POLLOUT, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.trouble = "the run takes longer than a minute";
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        std::string *targets[2] = {&outcome.out, &outcome.err};
        int *ends[2] = {&out.read_end, &err.read_end};
        for (int n = 0; n < 2; ++n) {
            if (fds[n].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(*ends[n], buffer, sizeof buffer);
            if (got > 0) {
                targets[n]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(*ends[n]);
                *ends[n] = -1;
            }
        }
        if (fds[2].revents != 0) {
            const ssize_t sent =
                write(in.write_end, input.data() + input_sent, input.size() - input_sent);
            if (sent > 0)
                input_sent += static_cast<std::size_t>(sent);
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || input_sent == input.size()) {
                close(in.write_end);
                in.write_end = -1;
            }
        }
    }
    for (int fd : {in.write_end, out.read_end, err.read_end})
        if (fd >= 0)
            close(fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    outcome.exited = WIFEXITED(status);
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

} // namespace harness
