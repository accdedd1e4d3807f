#include "shell_session.hpp"
#include "pty_harness.hpp"
#include "system_calls.hpp"
#include "terminal_wait.hpp"
#include "wait_handshake.hpp"
#include "processes_linux.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace harness {
namespace {

struct Member {
    pid_t pid;
    // As in /proc/PID/stat: 'Z' has ended and waits for its parent.
    char state;
};

// The processes of a session, the session leader too.
std::vector<Member> session_members(pid_t session)
{
    std::vector<Member> members;
    const bool listed = console::processes::for_each_process([&](pid_t pid) {
        const auto stat = console::processes::stat_of(pid);
        if (stat && stat->session == session)
            members.push_back({pid, stat->state});
    });
    if (!listed)
        fail("opendir /proc");
    return members;
}

// Until the process has ended, or the time is up; false then. A process
// that is gone has ended.
bool await_end(pid_t pid, std::chrono::milliseconds limit)
{
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (watch < 0)
        return errno == ESRCH;
    // Readable once the process has ended, reaped or not.
    pollfd ended{watch, POLLIN, 0};
    int ready;
    while ((ready = poll(&ended, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    close(watch);
    return ready > 0;
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

const char init_commands[] = "PS1='drills$ '\n"
                             "PS2=''\n"
                             "unset PROMPT_COMMAND\n"
                             "set +H\n"
                             "bind 'set enable-bracketed-paste off'\n";

} // namespace

Shell::Shell(std::chrono::seconds wait_limit, Kind kind) : wait_limit_(wait_limit)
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
        start(kind, init_file);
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
void Shell::start(Kind kind, const std::string &init_file)
{
    const PseudoTerminal terminal = open_pseudo_terminal();
    master_ = terminal.master;
    slave_ = terminal.slave;
    const winsize window{24, 80, 0, 0};
    if (ioctl(master_, TIOCSWINSZ, &window) != 0)
        fail("ioctl TIOCSWINSZ");

    // Made before the fork: the child only execs.
    std::vector<std::string> environment;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (!entry.starts_with("TERM=") && !entry.starts_with("HISTFILE=") &&
            !entry.starts_with("INPUTRC=") && !entry.starts_with("PROMPT_COMMAND=") &&
            !entry.starts_with("ENV=") && !entry.starts_with("BASH_ENV=") &&
            !entry.starts_with("PS1=") && !entry.starts_with("PS2="))
            environment.push_back(entry);
    }
    environment.insert(environment.end(),
                       {"TERM=xterm", "HISTFILE=/dev/null", "INPUTRC=/dev/null"});
    // dash takes its prompts from the environment, and reads no start-up file.
    if (kind == Kind::dash)
        environment.insert(environment.end(), {std::string("PS1=") + prompt, "PS2="});
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {"bash", "--noprofile", "--init-file", init_file, "-i"};
    if (kind == Kind::dash)
        words = {"dash", "-i"};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    shell_ = fork();
    if (shell_ < 0)
        fail("fork");
    if (shell_ == 0) {
        if (setsid() < 0)
            fail_in_child("setsid", 126);
        const int controlling = take_controlling_terminal(terminal.slave_path, 126);
        for (int fd = 0; fd <= 2; ++fd)
            if (dup2(controlling, fd) < 0)
                fail_in_child("dup2", 126);
        if (controlling > 2)
            close(controlling);
        default_signals_in_child(126);
        execvpe(argv[0], argv.data(), envp.data());
        fail_in_child("exec " + words[0], 126);
    }
    set_nonblocking(master_);
}

// The terminal's input queue is full until the shell reads, and the shell
// may be waiting for its output to be read.
void Shell::type(const std::string &bytes)
{
    if (!write_all(master_, bytes.data(), bytes.size(), [this] { read_screen(); }))
        fail("write to the terminal");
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

// Up to EIO once no one has the terminal open any more (after end_session).
void Shell::read_screen() { drain(master_, &screen_); }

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
    read_screen();
    std::size_t at = std::string::npos;
    wait_until("\"" + text + "\" on the screen",
               [&] { return (at = screen_.find(text, seen_)) != std::string::npos; });
    seen_ = at + text.size();
}

// Under an emulator the program's command line is the emulator's, with the
// program's path after it; a command of the system (less) is its own name.
pid_t Shell::pid_of(const std::string &program)
{
    const std::vector<std::string> command = program_command(program);
    pid_t found = -1;
    wait_until("process running " + program + " in the shell's session", [&] {
        for (const auto &[pid, state] : session_members(shell_)) {
            if (pid == shell_ || state == 'Z')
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
            if (same || (!words.empty() && words[0] == program)) {
                found = pid;
                return true;
            }
        }
        return false;
    });
    return found;
}

void Shell::wait_until_waiting(pid_t pid)
{
    wait_until("wait for the user by process " + std::to_string(pid), [&] {
        if (terminal_wait(pid) == Wait::for_user)
            return true;
        if (kill(pid, 0) != 0 && errno == ESRCH)
            throw std::runtime_error("harness: shell: process " + std::to_string(pid) +
                                     " ended before it waited for its user; the screen:\n" +
                                     screen_.substr(seen_));
        return false;
    });
}

termios Shell::settings() const { return settings_of(slave_); }

void Shell::set_settings(const termios &settings) { harness::set_settings(slave_, settings); }

void Shell::wait_until_ended(pid_t pid)
{
    if (!await_end(pid, wait_limit_))
        throw std::runtime_error("harness: shell: process " + std::to_string(pid) +
                                 " still runs after " + std::to_string(wait_limit_.count()) +
                                 " s; the screen since the last text waited for:\n" +
                                 screen_.substr(seen_));
}

void Shell::wait_until(const std::string &what, const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + wait_limit_;
    while (!condition())
        pause_or_throw(deadline, what);
}

void Shell::type_taken(pid_t pid, const std::string &bytes)
{
    Answer answer;
    answer.typing(pid, false);
    type(bytes);
    wait_until("a read by process " + std::to_string(pid), [&] { return answer.taken(); });
}

const std::string &Shell::screen()
{
    read_screen();
    return screen_;
}

// bash first, so that it starts nothing more; then whatever of its session is
// left, stopped jobs included, until none is. Meanwhile this process adopts
// bash's orphans, so that it can reap them: none is left behind, not even
// as an ended process. Each round waits for what it killed to end; a
// process another parent holds (one orphaned before the session ended) is
// reaped by that parent.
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
        for (bool ended_some = true; ended_some;) {
            ended_some = false;
            const std::vector<Member> left = session_members(shell_);
            for (const Member &member : left)
                kill(member.pid, SIGKILL);
            for (const Member &member : left) {
                if (waitpid(member.pid, &status, 0) == member.pid)
                    ended_some = true;
                else if (member.state != 'Z' && await_end(member.pid, std::chrono::seconds(10)))
                    ended_some = true;
            }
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
