#include "terminal_wait.hpp"
#include "processes_linux.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harness {

bool read_file(const std::string &path, std::string &text)
{
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    const int read_error = errno;
    close(fd);
    errno = read_error;
    return got == 0;
}

std::string file_text(const std::string &path)
{
    std::string text;
    if (!read_file(path, text))
        text.clear();
    return text;
}

namespace {

bool is_ppoll(long number)
{
#ifdef SYS_ppoll_time64
    if (number == SYS_ppoll_time64)
        return true;
#endif
    return number == SYS_ppoll;
}

bool is_pselect(long number)
{
#ifdef SYS_pselect6_time64
    if (number == SYS_pselect6_time64)
        return true;
#endif
    return number == SYS_pselect6;
}

// poll() and select(), where the system has them as calls of their own
// (elsewhere the C library makes them ppoll() and pselect() with no mask).
bool is_poll_or_select(long number)
{
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
#ifdef SYS_select
    if (number == SYS_select)
        return true;
#endif
    return false;
}

// The descriptor is a terminal: a pseudo-terminal by its own name, a
// console, or the controlling terminal opened as /dev/tty.
bool is_terminal(const std::string &proc, long fd)
{
    char target[256];
    const ssize_t length =
        readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    const std::string opened(target, static_cast<std::size_t>(length));
    return opened.starts_with("/dev/pts/") || opened.starts_with("/dev/tty") ||
           opened == "/dev/console";
}

// The system call a process is asleep in: its number and its first
// arguments. Both the state and the call are needed: a process stopped in
// its read still shows the read, in state T, and is not waiting until it has
// been continued (and has handled the SIGCONT).
struct Call {
    long number = -1;
    long arguments[6] = {};
};

std::optional<Call> asleep_in(pid_t pid)
{
    const std::optional<console::processes::Stat> stat = console::processes::stat_of(pid);
    if (!stat || stat->state != 'S')
        return std::nullopt;
    // "number arg1 arg2 ...", the arguments in hexadecimal; "running" or
    // "-1 ..." outside a system call.
    const std::string call = file_text("/proc/" + std::to_string(pid) + "/syscall");
    char *rest = nullptr;
    Call found;
    found.number = std::strtol(call.c_str(), &rest, 10);
    if (rest == call.c_str())
        return std::nullopt;
    for (long &argument : found.arguments)
        argument = std::strtol(rest, &rest, 16);
    return found;
}

} // namespace

Wait terminal_wait(pid_t pid)
{
    const std::optional<Call> call = asleep_in(pid);
    return call ? wait_in_call(pid, call->number, call->arguments) : Wait::none;
}

Wait wait_in_call(pid_t pid, long number, const long *arguments)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    if (number == SYS_read)
        return is_terminal(proc, arguments[0]) ? Wait::for_user : Wait::none;
    if (is_poll_or_select(number))
        return Wait::without_mask;
    // ppoll(fds, count, timeout, mask) and pselect6(count, read, write,
    // except, timeout, mask): the programs wait only on their terminal, so
    // the timeout alone tells the two waits apart.
    if (is_ppoll(number)) {
        if (arguments[3] == 0)
            return Wait::without_mask;
        return arguments[2] == 0 ? Wait::for_user : Wait::timed;
    }
    if (is_pselect(number)) {
        if (arguments[5] == 0)
            return Wait::without_mask;
        return arguments[4] == 0 ? Wait::for_user : Wait::timed;
    }
    return Wait::none;
}

long timeout_address(long number, const long *arguments)
{
    return is_pselect(number) ? arguments[4] : arguments[2];
}

bool is_pause(long number) { return number == SYS_nanosleep || number == SYS_clock_nanosleep; }

bool pausing(pid_t pid)
{
    const std::optional<Call> call = asleep_in(pid);
    return call && is_pause(call->number);
}

bool blocked_writing(pid_t pid, int fd)
{
    const std::optional<Call> call = asleep_in(pid);
    return call && call->number == SYS_write && call->arguments[0] == fd;
}

bool blocked_reading(pid_t pid, int fd)
{
    const std::optional<Call> call = asleep_in(pid);
    return call && call->number == SYS_read && call->arguments[0] == fd;
}

namespace {

// The number after "field:" in a file of /proc/PID; -1 once it is gone.
long proc_count(pid_t pid, const char *file, const std::string &field)
{
    const std::string text = file_text("/proc/" + std::to_string(pid) + "/" + file);
    const auto at = text.find(field + ":");
    return at == std::string::npos ? -1
                                   : std::strtol(text.c_str() + at + field.size() + 1, nullptr, 10);
}

} // namespace

long io_count(pid_t pid, const std::string &field) { return proc_count(pid, "io", field); }

long sleeps(pid_t pid) { return proc_count(pid, "status", "voluntary_ctxt_switches"); }

unsigned long long signal_set(pid_t pid, const std::string &field)
{
    const std::string text = file_text("/proc/" + std::to_string(pid) + "/status");
    const auto at = text.find(field + ":");
    return at == std::string::npos
               ? 0
               : std::strtoull(text.c_str() + at + field.size() + 1, nullptr, 16);
}

unsigned long long ignored_signals(pid_t pid) { return signal_set(pid, "SigIgn"); }

} // namespace harness
