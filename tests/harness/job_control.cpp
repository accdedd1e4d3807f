#include "job_control.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {
namespace {

// From the job-control parent; if the harness is gone, there is no one to tell.
void send_event(int fd, char kind, int value)
{
    const Event event{kind, value};
    write_all(fd, &event, sizeof event);
}

// Every descriptor from 3 up.
void close_from_3()
{
    if (close_range(3, ~0U, 0) == 0)
        return;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        fail_in_child("getrlimit", 126);
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd)
        close(static_cast<int>(fd));
}

// The job as the program itself: its own process group, the terminal's
// foreground, default signal handling, then exec.
[[noreturn]] void start_job(const JobSetup &setup, int terminal, int gate)
{
    char go;
    ssize_t got;
    while ((got = read(gate, &go, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1)
        fail_in_child("read from the job-control parent", 126);
    default_signals_in_child(126);
    for (int sig : setup.run->ignored_signals)
        if (signal(sig, SIG_IGN) == SIG_ERR)
            fail_in_child("signal", 126);

    const int input = setup.run->input_mode == Input::terminal ? terminal : setup.input.read_end;
    if (dup2(input, 0) < 0)
        fail_in_child("dup2 of standard input", 126);
    if (dup2(setup.out.write_end, 1) < 0)
        fail_in_child("dup2 of standard output", 126);
    if (dup2(setup.err.write_end, 2) < 0)
        fail_in_child("dup2 of standard error", 126);
    // From here on, failures show on the run's standard error.
    if (setup.run->output == Output::closed) {
        close(1);
    } else if (setup.run->output == Output::full) {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0)
            fail_in_child("open /dev/full", 126);
        if (dup2(full, 1) < 0)
            fail_in_child("dup2 of /dev/full", 126);
    } else if (setup.run->output == Output::terminal) {
        if (dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0)
            fail_in_child("dup2 of the terminal", 126);
    } else if (setup.run->output == Output::broken) {
        int ends[2];
        if (pipe(ends) != 0)
            fail_in_child("pipe", 126);
        if (dup2(ends[1], 1) < 0)
            fail_in_child("dup2 of a broken pipe", 126);
        close(ends[0]);
    }
    // Nothing else of the harness's reaches the program.
    close_from_3();
    const Locale &locale = setup.run->locale;
    for (const auto &[name, value] : {std::pair{"LC_ALL", locale.lc_all},
                                      {"LC_CTYPE", locale.lc_ctype},
                                      {"LANG", locale.lang}}) {
        if (value.empty() ? unsetenv(name) != 0 : setenv(name, value.c_str(), 1) != 0)
            fail_in_child("setenv", 126);
    }
    std::vector<char *> argv;
    for (const std::string &word : setup.command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    fail_in_child("exec " + setup.command[0], 127);
}

// The job-control parent's terminal, for its SIGUSR1 handler.
int parents_terminal = -1;

// SIGUSR1 to the job-control parent: the terminal's foreground becomes its
// own group, the job is in the background and gets no signal of it (see
// Action::to_background). SIGTTOU is ignored here, so the change is made.
void take_the_foreground(int)
{
    const int error = errno;
    tcsetpgrp(parents_terminal, getpgrp());
    errno = error;
}

} // namespace

// A minimal job-control shell: a new session with the pseudo-terminal as its
// controlling terminal, the program as its foreground job, and fg after a stop
// once the harness says so. Without job control, the program stays in this
// process's group (see Run::job_control), and this process must outlive it
// whatever is typed: it ignores what the terminal sends, the hang-up
// included (the job starts from the defaults again).
[[noreturn]] void job_control_parent(const JobSetup &setup)
{
    if (setsid() < 0)
        fail_in_child("setsid", 125);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP})
        if (signal(sig, SIG_IGN) == SIG_ERR)
            fail_in_child("signal", 125);
    const bool job_control = setup.run->job_control;
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    if (sigprocmask(SIG_BLOCK, &ttou, nullptr) != 0)
        fail_in_child("sigprocmask", 125);

    const int terminal = setup.run->input_mode != Input::no_terminal
                             ? take_controlling_terminal(setup.slave_path, 125)
                             : -1;

    parents_terminal = terminal;
    if (signal(SIGUSR1, take_the_foreground) == SIG_ERR)
        fail_in_child("signal", 125);

    int gate[2];
    if (pipe(gate) != 0)
        fail_in_child("pipe", 125);
    const pid_t job = fork();
    if (job < 0)
        fail_in_child("fork", 125);
    if (job == 0) {
        if (job_control && setpgid(0, 0) != 0)
            fail_in_child("setpgid", 126);
        close(gate[1]);
        start_job(setup, terminal, gate[0]);
    }
    // The job does the same; whichever comes second finds it done.
    if (job_control && setpgid(job, job) != 0 && errno != EACCES)
        fail_in_child("setpgid", 125);
    // Only the job may hold the ends of its standard streams, so that each
    // reaches end of file when the job is done with it; and only the harness
    // the master side of the terminal, so that closing it hangs up.
    for (int fd : {setup.input.read_end, setup.input.write_end, setup.out.read_end,
                   setup.out.write_end, setup.err.read_end, setup.err.write_end,
                   setup.events.read_end, setup.commands.write_end, setup.master, setup.slave})
        if (fd >= 0)
            close(fd);
    // Without job control this process's own group has been the foreground
    // since it took the terminal.
    if (job_control && terminal >= 0 && tcsetpgrp(terminal, job) != 0)
        fail_in_child("tcsetpgrp", 125);
    if (!write_all(gate[1], "g", 1))
        fail_in_child("write to the job", 125);
    close(gate[0]);
    close(gate[1]);
    send_event(setup.events.write_end, 'P', job);

    for (;;) {
        int status = 0;
        const pid_t got = waitpid(job, &status, WUNTRACED);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail_in_child("waitpid", 125);
        if (WIFSTOPPED(status)) {
            send_event(setup.events.write_end, 'S', WSTOPSIG(status));
            char command;
            ssize_t read_command;
            while ((read_command = read(setup.commands.read_end, &command, 1)) < 0 &&
                   errno == EINTR) {
            }
            if (read_command != 1)
                fail_in_child("read from the harness", 125);
            // fg: the job has the foreground again if it was taken.
            if (job_control && terminal >= 0 && tcsetpgrp(terminal, job) != 0)
                fail_in_child("tcsetpgrp", 125);
            if (kill(job_control ? -job : job, SIGCONT) != 0)
                fail_in_child("kill", 125);
            continue;
        }
        send_event(setup.events.write_end, 'X', status);
        _exit(0);
    }
}

bool read_event(int events, Event &event)
{
    ssize_t got;
    while ((got = read(events, &event, sizeof event)) < 0 && errno == EINTR) {
    }
    if (got < 0)
        fail("read from the job-control parent");
    return got == sizeof event;
}

} // namespace harness
