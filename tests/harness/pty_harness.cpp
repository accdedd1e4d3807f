#include "pty_harness.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace harness {
namespace {

// What the job-control parent tells the harness, one record per event.
struct Event {
    char kind; // 'P' job started (value: pid), 'S' job stopped, 'X' job ended (value: status)
    int value;
};

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    return {ends[0], ends[1]};
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void write_all(int fd, const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

void send_event(int fd, char kind, int value)
{
    const Event event{kind, value};
    write_all(fd, &event, sizeof event);
}

struct Setup {
    const Run *run;
    std::string slave_path;
    Pipe input, out, err, events, commands;
};

// The programs of another build, such as a cross build run under qemu-user:
// DRILLS_PROGRAMS_DIR names its top folder, where each program has the same
// place (<program>/<program>) as in this build, and DRILLS_EMULATOR the
// command that runs them.
std::string program_to_run(const std::string &program)
{
    const char *other_build = std::getenv("DRILLS_PROGRAMS_DIR");
    if (other_build == nullptr || *other_build == '\0')
        return program;
    const auto name_at = program.rfind('/');
    const auto folder_at = name_at == 0 || name_at == std::string::npos
                               ? std::string::npos
                               : program.rfind('/', name_at - 1);
    return std::string(other_build) + "/" +
           (folder_at == std::string::npos ? program : program.substr(folder_at + 1));
}

// The job as the program itself: its own process group, the terminal's
// foreground, default signal handling, then exec.
[[noreturn]] void start_job(const Setup &setup, int terminal, int gate)
{
    char go;
    while (read(gate, &go, 1) < 0 && errno == EINTR) {
    }
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    const int input = setup.run->input_mode == Input::terminal ? terminal : setup.input.read_end;
    if (input < 0 || dup2(input, 0) < 0 || dup2(setup.out.write_end, 1) < 0 ||
        dup2(setup.err.write_end, 2) < 0)
        _exit(126);
    if (setup.run->output == Output::closed) {
        close(1);
    } else if (setup.run->output == Output::full) {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0)
            _exit(126);
    } else if (setup.run->output == Output::broken) {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], 1) < 0)
            _exit(126);
        close(ends[0]);
    }
    // Nothing else of the harness's reaches the program.
    close_range(3, ~0U, 0);
    const std::string program = program_to_run(setup.run->program);
    const char *emulator = std::getenv("DRILLS_EMULATOR");
    if (emulator != nullptr && *emulator != '\0')
        execlp(emulator, emulator, program.c_str(), static_cast<char *>(nullptr));
    else
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    _exit(127);
}

// A minimal job-control shell: a new session with the pseudo-terminal as its
// controlling terminal, the program as its foreground job, and fg after a stop
// once the harness says so.
[[noreturn]] void job_control_parent(const Setup &setup)
{
    setsid();
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);

    int terminal = -1;
    if (setup.run->with_terminal) {
        terminal = open(setup.slave_path.c_str(), O_RDWR);
        if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0)
            _exit(125);
    }

    int gate[2];
    if (pipe(gate) != 0)
        _exit(125);
    const pid_t job = fork();
    if (job < 0)
        _exit(125);
    if (job == 0) {
        setpgid(0, 0);
        close(gate[1]);
        start_job(setup, terminal, gate[0]);
    }
    setpgid(job, job);
    // Only the job may hold the ends of its standard streams, so that each
    // reaches end of file when the job is done with it.
    for (int fd :
         {setup.input.read_end, setup.input.write_end, setup.out.read_end, setup.out.write_end,
          setup.err.read_end, setup.err.write_end, setup.events.read_end, setup.commands.write_end})
        if (fd >= 0)
            close(fd);
    if (terminal >= 0)
        tcsetpgrp(terminal, job);
    write_all(gate[1], "g", 1);
    close(gate[0]);
    close(gate[1]);
    send_event(setup.events.write_end, 'P', job);

    for (;;) {
        int status = 0;
        const pid_t got = waitpid(job, &status, WUNTRACED);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            _exit(125);
        if (WIFSTOPPED(status)) {
            send_event(setup.events.write_end, 'S', WSTOPSIG(status));
            char command;
            while (read(setup.commands.read_end, &command, 1) < 0 && errno == EINTR) {
            }
            kill(-job, SIGCONT);
            continue;
        }
        send_event(setup.events.write_end, 'X', status);
        _exit(0);
    }
}

std::string read_text_file(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Completed read calls of the process; one more means a blocked read returned.
long completed_reads(pid_t pid)
{
    const std::string io = read_text_file("/proc/" + std::to_string(pid) + "/io");
    const auto at = io.find("syscr:");
    return at == std::string::npos ? -1 : std::strtol(io.c_str() + at + 6, nullptr, 10);
}

// True when the process is blocked in read() on its controlling terminal,
// opened by its own name or as /dev/tty. A stopped process still shows the
// read it was stopped in, but it is not waiting for the terminal until it
// has been continued (and has handled the SIGCONT).
bool blocked_reading(pid_t pid, const std::string &terminal_path)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = read_text_file(proc + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0)
        return false;
    const std::string call = read_text_file(proc + "/syscall");
    char *rest = nullptr;
    const long number = std::strtol(call.c_str(), &rest, 10);
    if (rest == call.c_str() || number != SYS_read)
        return false;
    const long fd = std::strtol(rest, nullptr, 16);
    char target[256];
    const ssize_t length =
        readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    const std::string opened(target, static_cast<std::size_t>(length));
    return opened == terminal_path || opened == "/dev/tty";
}

bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

void set_nonblocking(int fd)
{
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there; false once the other end is closed.
bool drain(int fd, std::string &into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // 0: end of file; EIO: the terminal has no other side open.
        return got < 0 && errno == EIO;
    }
}

// The input text as lines typed at the terminal: each line with its line end;
// a last line without one is pushed with the end-of-file key.
std::vector<std::string> typed_lines(const std::string &text, char end_of_file)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + end_of_file);
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// Takes what is still queued at the terminal for the next reader, lines
// and partial lines alike, and leaves the settings as they were.
std::string unread_input(int terminal, const termios &settings)
{
    termios take_all = settings;
    take_all.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    take_all.c_cc[VMIN] = 0;
    take_all.c_cc[VTIME] = 0;
    std::string unread;
    if (tcsetattr(terminal, TCSANOW, &take_all) != 0)
        return unread;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0)
        unread.append(buffer, static_cast<std::size_t>(got));
    tcsetattr(terminal, TCSANOW, &settings);
    return unread;
}

} // namespace

const char *name_of(Input mode) { return mode == Input::pipe ? "pipe" : "terminal"; }

Outcome run(const Run &spec)
{
    Outcome outcome;
    signal(SIGPIPE, SIG_IGN);

    Setup setup;
    setup.run = &spec;
    int master = -1;
    int slave = -1;
    termios before{};
    if (spec.with_terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            outcome.trouble = "no pseudo-terminal";
            return outcome;
        }
        setup.slave_path = ptsname(master);
        // Held open so the settings can be read before, during and after.
        slave = open(setup.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        tcgetattr(slave, &before);
    } else if (spec.input_mode == Input::terminal) {
        outcome.trouble = "terminal input needs a terminal";
        return outcome;
    }
    if (spec.input_mode == Input::pipe)
        setup.input = make_pipe();
    setup.out = make_pipe();
    setup.err = make_pipe();
    setup.events = make_pipe();
    setup.commands = make_pipe();

    const pid_t parent = fork();
    if (parent == 0)
        job_control_parent(setup);

    close_fd(setup.input.read_end);
    close_fd(setup.out.write_end);
    close_fd(setup.err.write_end);
    close_fd(setup.events.write_end);
    close_fd(setup.commands.read_end);
    int input = setup.input.write_end;
    for (int fd : {input, setup.out.read_end, setup.err.read_end, master})
        set_nonblocking(fd);

    std::size_t input_written = 0;
    const std::vector<std::string> lines =
        spec.with_terminal ? typed_lines(spec.input, static_cast<char>(before.c_cc[VEOF]))
                           : std::vector<std::string>{};
    std::size_t next_line = 0;
    if (!spec.typed_ahead.empty())
        write_all(master, spec.typed_ahead.data(), spec.typed_ahead.size());

    const auto deadline = std::chrono::steady_clock::now() + spec.time_limit;
    pid_t job = -1;
    bool ended = false;
    bool out_open = true;
    bool err_open = true;
    bool awaiting_progress = false;
    long reads_before_action = 0;

    while (!ended || out_open || err_open) {
        pollfd watched[5] = {
            {setup.out.read_end, POLLIN, 0},
            {setup.err.read_end, POLLIN, 0},
            {setup.events.read_end, POLLIN, 0},
            {master, POLLIN, 0},
            {input, POLLOUT, 0},
        };
        poll(watched, 5, 1);
        if (out_open)
            out_open = drain(setup.out.read_end, outcome.out);
        if (err_open)
            err_open = drain(setup.err.read_end, outcome.err);
        if (master >= 0)
            drain(master, outcome.screen);

        if (input >= 0) {
            const ssize_t put =
                write(input, spec.input.data() + input_written, spec.input.size() - input_written);
            if (put > 0)
                input_written += static_cast<std::size_t>(put);
            if (input_written == spec.input.size() || (put < 0 && errno == EPIPE))
                close_fd(input);
        }

        if (watched[2].revents != 0) {
            Event event{};
            if (read(setup.events.read_end, &event, sizeof event) == sizeof event) {
                if (event.kind == 'P') {
                    job = event.value;
                } else if (event.kind == 'S') {
                    termios now{};
                    tcgetattr(slave, &now);
                    outcome.restored_while_stopped.push_back(same_settings(before, now));
                    // As a shell does when its foreground job stops, whatever
                    // stopped it: the terminal gets the shell's settings back.
                    tcsetattr(slave, TCSANOW, &before);
                    awaiting_progress = false; // the same read goes on after fg
                    write_all(setup.commands.write_end, "c", 1);
                } else if (event.kind == 'X') {
                    ended = true;
                    if (WIFEXITED(event.value)) {
                        outcome.exited = true;
                        outcome.exit_status = WEXITSTATUS(event.value);
                    } else if (WIFSIGNALED(event.value)) {
                        outcome.signal = WTERMSIG(event.value);
                    }
                }
            } else {
                ended = true; // the job-control parent is gone
            }
        }

        if (!ended && job > 0 && spec.with_terminal) {
            if (awaiting_progress) {
                awaiting_progress = completed_reads(job) == reads_before_action;
            } else if (blocked_reading(job, setup.slave_path)) {
                reads_before_action = completed_reads(job);
                awaiting_progress = true;
                if (out_open)
                    out_open = drain(setup.out.read_end, outcome.out);
                outcome.out_at_waits.push_back(outcome.out);
                termios now{};
                tcgetattr(slave, &now);
                if (now.c_lflag & ICANON) {
                    const std::string line =
                        next_line < lines.size()
                            ? lines[next_line++]
                            : std::string(1, static_cast<char>(now.c_cc[VEOF]));
                    write_all(master, line.data(), line.size());
                } else if (outcome.keys_used < spec.keys.size()) {
                    const Action &action = spec.keys[outcome.keys_used++];
                    if (action.signal != 0)
                        kill(job, action.signal);
                    else
                        write_all(master, action.bytes.data(), action.bytes.size());
                } else if (!spec.further_keys.empty()) {
                    write_all(master, spec.further_keys.data(), spec.further_keys.size());
                } else if (outcome.trouble.empty()) {
                    outcome.trouble = "the program waits for a key the run does not give";
                    kill(-job, SIGKILL);
                }
            }
        }

        if (std::chrono::steady_clock::now() > deadline && outcome.trouble.empty()) {
            outcome.trouble = "the run went past its time limit";
            if (job > 0)
                kill(-job, SIGKILL);
            kill(parent, SIGKILL);
            ended = true;
            out_open = err_open = false;
        }
    }

    int status = 0;
    waitpid(parent, &status, 0);
    if (spec.with_terminal) {
        termios after{};
        tcgetattr(slave, &after);
        outcome.terminal_restored = same_settings(before, after);
        drain(master, outcome.screen);
        outcome.left_at_terminal = unread_input(slave, after);
    } else {
        outcome.terminal_restored = true;
    }
    for (int *fd : {&input, &setup.out.read_end, &setup.err.read_end, &setup.events.read_end,
                    &setup.commands.write_end, &master, &slave})
        close_fd(*fd);
    return outcome;
}

} // namespace harness
