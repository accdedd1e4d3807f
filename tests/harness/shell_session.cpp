#include "shell_session.hpp"
#include "pty_harness.hpp"
#include "terminal_wait.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace harness {
namespace {

[[noreturn]] void fail(const std::string &call)
{
    throw std::system_error(errno, std::generic_category(), "harness: shell: " + call);
}

[[noreturn]] void fail_in_child(const char *call)
{
    const std::string line =
        std::string("harness: shell: ") + call + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(2, line.data(), line.size());
    _exit(126);
}

// The processes of a session, the session leader too; those that have ended
// and wait for their parent only when asked.
std::vector<pid_t> session_members(pid_t session, bool ended_too = false)
{
    std::vector<pid_t> members;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        fail("opendir /proc");
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        // "pid (comm) state ppid pgrp session ...", the name possibly
        // holding spaces and parentheses.
        const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
        const auto name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        char state = 0;
        long parent = 0, group = 0, its_session = 0;
        if (std::sscanf(stat.c_str() + name_end + 1, " %c %ld %ld %ld", &state, &parent, &group,
                        &its_session) == 4 &&
            its_session == session && (ended_too || state != 'Z'))
            members.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return members;
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

const char init_commands[] = "PS1='drills$ '\n"
                             "PS2=''\n"
                             "unset PROMPT_COMMAND\n"
                             "set +H\n"
                             "bind 'set enable-bracketed-paste off'\n";

} // namespace

Shell::Shell(std::chrono::seconds wait_limit) : wait_limit_(wait_limit)
{
    // bash reads its start-up commands from a file; it is gone once the
    // first prompt shows.
    char init_file[] = "/tmp/drills-shell-XXXXXX";
    const int init = mkstemp(init_file);
    if (init < 0)
        fail("mkstemp");
    const bool written =
        write(init, init_commands, sizeof init_commands - 1) == sizeof init_commands - 1;
    close(init);
    try {
        if (!written)
            fail("write of the start-up commands");
        start(init_file);
        wait_for_prompt();
    } catch (...) {
        unlink(init_file);
        end_session();
        throw;
    }
    unlink(init_file);
}

Shell::~Shell() { end_session(); }

// A new session with the terminal as its controlling terminal and as bash's
// standard streams.
void Shell::start(const std::string &init_file)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0)
        fail("grantpt");
    const char *name = ptsname(master_);
    if (name == nullptr)
        fail("ptsname");
    const std::string slave_path = name;
    const winsize window{24, 80, 0, 0};
    if (ioctl(master_, TIOCSWINSZ, &window) != 0)
        fail("ioctl TIOCSWINSZ");
    slave_ = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        fail("open " + slave_path);

    // Made before the fork: the child only execs.
    std::vector<std::string> environment;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (!entry.starts_with("TERM=") && !entry.starts_with("HISTFILE=") &&
            !entry.starts_with("INPUTRC=") && !entry.starts_with("PROMPT_COMMAND=") &&
            !entry.starts_with("ENV=") && !entry.starts_with("BASH_ENV="))
            environment.push_back(entry);
    }
    environment.insert(environment.end(),
                       {"TERM=xterm", "HISTFILE=/dev/null", "INPUTRC=/dev/null"});
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {"bash", "--noprofile", "--init-file", init_file, "-i"};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    shell_ = fork();
    if (shell_ < 0)
        fail("fork");
    if (shell_ == 0) {
        if (setsid() < 0)
            fail_in_child("setsid");
        const int terminal = open(slave_path.c_str(), O_RDWR);
        if (terminal < 0)
            fail_in_child("open of the terminal");
        if (ioctl(terminal, TIOCSCTTY, 0) != 0)
            fail_in_child("ioctl TIOCSCTTY");
        for (int fd = 0; fd <= 2; ++fd)
            if (dup2(terminal, fd) < 0)
                fail_in_child("dup2");
        if (terminal > 2)
            close(terminal);
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvpe(argv[0], argv.data(), envp.data());
        fail_in_child("exec bash");
    }
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        fail("fcntl");
}

void Shell::type(const std::string &bytes)
{
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t wrote = write(master_, bytes.data() + put, bytes.size() - put);
        if (wrote > 0) {
            put += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The terminal's input queue is full until the shell reads.
            read_screen();
            pollfd writable{master_, POLLOUT, 0};
            if (poll(&writable, 1, 10) < 0 && errno != EINTR)
                fail("poll");
        } else {
            fail("write to the terminal");
        }
    }
}

// Single quotes keep every byte as it is but the quote itself.
std::string Shell::quoted(const std::string &word)
{
    std::string text = "'";
    for (char c : word) {
        if (c == '\'')
            text.append("'\\''");
        else
            text.push_back(c);
    }
    text.push_back('\'');
    return text;
}

std::string Shell::command_line(const std::string &program)
{
    std::string line;
    for (const std::string &word : program_command(program)) {
        if (!line.empty())
            line.push_back(' ');
        line.append(quoted(word));
    }
    return line;
}

void Shell::read_screen()
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
            screen_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // EIO: no one has the terminal open any more (after end_session).
        if (got == 0 || errno == EIO)
            return;
        fail("read of the terminal");
    }
}

void Shell::pause_or_throw(std::chrono::steady_clock::time_point deadline, const std::string &what)
{
    if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error(
            "harness: shell: no " + what + " within " + std::to_string(wait_limit_.count()) +
            " s; the screen since the last text waited for:\n" + screen_.substr(seen_));
    pollfd readable{master_, POLLIN, 0};
    if (poll(&readable, 1, 5) < 0 && errno != EINTR)
        fail("poll");
    read_screen();
}

void Shell::wait_for(const std::string &text)
{
    const auto deadline = std::chrono::steady_clock::now() + wait_limit_;
    read_screen();
    std::size_t at;
    while ((at = screen_.find(text, seen_)) == std::string::npos)
        pause_or_throw(deadline, "\"" + text + "\" on the screen");
    seen_ = at + text.size();
}

// Under an emulator the program's command line is the emulator's, with the
// program's path after it; a command of the system (less) is its own name.
pid_t Shell::pid_of(const std::string &program)
{
    const std::vector<std::string> command = program_command(program);
    const auto deadline = std::chrono::steady_clock::now() + wait_limit_;
    for (;;) {
        for (pid_t pid : session_members(shell_)) {
            if (pid == shell_)
                continue;
            const std::string cmdline = file_text("/proc/" + std::to_string(pid) + "/cmdline");
            std::vector<std::string> words;
            for (std::size_t start = 0; start < cmdline.size();) {
                const auto end = cmdline.find('\0', start);
                words.push_back(cmdline.substr(start, end - start));
                start = end == std::string::npos ? cmdline.size() : end + 1;
            }
            bool same = words.size() >= command.size();
            for (std::size_t n = 0; same && n < command.size(); ++n)
                same = base_name(words[n]) == base_name(command[n]);
            if (same || (!words.empty() && words[0] == program))
                return pid;
        }
        pause_or_throw(deadline, "process running " + program + " in the shell's session");
    }
}

void Shell::wait_until_waiting(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + wait_limit_;
    while (terminal_wait(pid) != Wait::for_user) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            throw std::runtime_error("harness: shell: process " + std::to_string(pid) +
                                     " ended before it waited for its user; the screen:\n" +
                                     screen_.substr(seen_));
        pause_or_throw(deadline, "wait for the user by process " + std::to_string(pid));
    }
}

termios Shell::settings() const
{
    termios now{};
    if (tcgetattr(slave_, &now) != 0)
        fail("tcgetattr");
    return now;
}

void Shell::type_taken(pid_t pid, const std::string &bytes)
{
    const long reads = io_count(pid, "syscr");
    type(bytes);
    const auto deadline = std::chrono::steady_clock::now() + wait_limit_;
    while (io_count(pid, "syscr") == reads)
        pause_or_throw(deadline, "a read by process " + std::to_string(pid));
}

const std::string &Shell::screen()
{
    read_screen();
    return screen_;
}

// bash first, so that it starts nothing more; then whatever of its session is
// left, stopped jobs included, until none is. Meanwhile this process adopts
// bash's orphans, so that it can reap them: none is left behind, not even
// as an ended process.
void Shell::end_session()
{
    if (shell_ > 0) {
        int was_subreaper = 0;
        prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        kill(shell_, SIGKILL);
        int status = 0;
        while (waitpid(shell_, &status, 0) < 0 && errno == EINTR) {
        }
        for (int round = 0; round < 400; ++round) {
            const std::vector<pid_t> left = session_members(shell_, true);
            if (left.empty())
                break;
            for (pid_t pid : left) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, WNOHANG);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        prctl(PR_SET_CHILD_SUBREAPER, was_subreaper);
        shell_ = -1;
    }
    for (int *fd : {&master_, &slave_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

} // namespace harness
