#include "system_calls.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace harness {

void fail(const std::string &call)
{
    throw std::system_error(errno, std::generic_category(), "harness: " + call);
}

void fail_in_child(const std::string &call, int status)
{
    const std::string line = "harness: " + call + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(2, line.data(), line.size());
    _exit(status);
}

Pipe make_pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        fail("pipe2");
    return {ends[0], ends[1]};
}

PseudoTerminal open_pseudo_terminal()
{
    PseudoTerminal terminal;
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.master < 0)
        fail("posix_openpt");
    // The master is the caller's only once all of it has worked.
    const auto fail_closing = [&](const std::string &call) {
        const int error = errno;
        close(terminal.master);
        errno = error;
        fail(call);
    };
    if (grantpt(terminal.master) != 0)
        fail_closing("grantpt");
    if (unlockpt(terminal.master) != 0)
        fail_closing("unlockpt");
    const char *name = ptsname(terminal.master);
    if (name == nullptr)
        fail_closing("ptsname");
    terminal.slave_path = name;
    terminal.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.slave < 0)
        fail_closing("open " + terminal.slave_path);
    return terminal;
}

int take_controlling_terminal(const std::string &slave_path, int status)
{
    const int terminal = open(slave_path.c_str(), O_RDWR);
    if (terminal < 0)
        fail_in_child("open " + slave_path, status);
    if (ioctl(terminal, TIOCSCTTY, 0) != 0)
        fail_in_child("ioctl TIOCSCTTY", status);
    return terminal;
}

} // namespace harness
