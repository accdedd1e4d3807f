#include "terminal_wait.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harness {

std::string file_text(const std::string &path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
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

} // namespace

// Both the state and the call are needed: a process stopped in its read
// still shows the read, in state T, and is not waiting until it has been
// continued (and has handled the SIGCONT).
Wait terminal_wait(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = file_text(proc + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0)
        return Wait::none;
    // "number arg1 arg2 ...", the arguments in hexadecimal; "running" or
    // "-1 ..." outside a system call.
    const std::string call = file_text(proc + "/syscall");
    char *rest = nullptr;
    const long number = std::strtol(call.c_str(), &rest, 10);
    if (rest == call.c_str())
        return Wait::none;
    long arguments[3] = {};
    for (long &argument : arguments)
        argument = std::strtol(rest, &rest, 16);
    if (number == SYS_read)
        return is_terminal(proc, arguments[0]) ? Wait::for_user : Wait::none;
    // ppoll(fds, count, timeout, mask): the programs poll only their
    // terminal, so the timeout alone tells the two waits apart.
    if (is_ppoll(number))
        return arguments[2] == 0 ? Wait::for_user : Wait::timed;
    return Wait::none;
}

long io_count(pid_t pid, const std::string &field)
{
    const std::string io = file_text("/proc/" + std::to_string(pid) + "/io");
    const auto at = io.find(field + ":");
    return at == std::string::npos ? -1
                                   : std::strtol(io.c_str() + at + field.size() + 1, nullptr, 10);
}

long sleeps(pid_t pid)
{
    const std::string status = file_text("/proc/" + std::to_string(pid) + "/status");
    const std::string field = "voluntary_ctxt_switches:";
    const auto at = status.find(field);
    return at == std::string::npos ? -1
                                   : std::strtol(status.c_str() + at + field.size(), nullptr, 10);
}

} // namespace harness
