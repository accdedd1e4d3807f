/*
 * Wraps the system calls the harness makes. In the harness's own process a failed call mostly ends
 * in fail(), which throws with errno; in a forked child it ends in fail_in_child(), which prints
 * and exits. Terminal setup is split the same way: the parent opens both sides, and the child
 * reopens the slave by its path. write_all() and drain() then move the bytes, and return false
 * where the caller has to judge the outcome.
 */
#include "system_calls.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace harness {

void fail(const std::string &call)
{
    throw std::system_error(errno, std::generic_category(), "harness: " + call);
}

// Ignored signals and the blocked mask survive an exec, so without this the program would inherit
// the harness's.
void default_signals_in_child(int status)
{
    // SIGKILL, SIGSTOP and the C library's own signals cannot be set.
    for (int sig = 1; sig < NSIG; ++sig)
        if (signal(sig, SIG_DFL) == SIG_ERR && errno != EINVAL)
            fail_in_child("signal", status);
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        fail_in_child("sigprocmask", status);
}

void fail_in_child(const std::string &call, int status)
{
    const std::string line = "harness: " + call + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(2, line.data(), line.size());
    // _exit() skips the exit handlers and stdio buffers copied from the parent by fork, which
    // would otherwise run or be flushed twice.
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
        // close() may change errno, which fail() reads.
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
    // No O_CLOEXEC: if this descriptor is already 0, 1 or 2, dup2() onto itself leaves its flags
    // alone, and it has to outlive the exec.
    const int terminal = open(slave_path.c_str(), O_RDWR);
    if (terminal < 0)
        fail_in_child("open " + slave_path, status);
    // Needs a session leader, hence setsid() first.
    if (ioctl(terminal, TIOCSCTTY, 0) != 0)
        fail_in_child("ioctl TIOCSCTTY", status);
    return terminal;
}

// Closing can fail only with EINTR or EIO, and the descriptor is closed all
// the same.
void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool write_all(int fd, const void *data, std::size_t size, const std::function<void()> &while_full)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            if (while_full)
                while_full();
            pollfd writable{fd, POLLOUT, 0};
            // With a callback the poll gives up after 10 ms, so that the callback runs again even
            // if no room appears; without one it waits indefinitely.
            if (poll(&writable, 1, while_full ? 10 : -1) < 0 && errno != EINTR)
                return false;
            continue;
        }
        if (put <= 0)
            return false;
        // A write may take only part: with 4 of 10 bytes taken, the next starts at byte 4 with 6
        // left.
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

void set_nonblocking(int fd)
{
    if (fd < 0)
        return;
    // F_SETFL replaces the flags, so the present ones are read first and kept.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        fail("fcntl");
}

bool drain(int fd, std::string *into, std::size_t limit)
{
    char buffer[65536];
    while (into == nullptr || into->size() < limit) {
        // The loop condition keeps the subtraction from wrapping and the room above 0, so a read
        // of 0 can only mean end of file. With a limit of 100000 and 65536 held, 34464 are asked
        // for.
        const std::size_t room =
            into == nullptr ? sizeof buffer : std::min(sizeof buffer, limit - into->size());
        const ssize_t got = read(fd, buffer, room);
        if (got > 0) {
            if (into != nullptr)
                into->append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // 0: end of file; EIO: the terminal has no other side open.
        if (got == 0 || errno == EIO)
            return false;
        fail("read of a program's output or screen");
    }
    return true;
}

termios settings_of(int terminal)
{
    termios settings{};
    if (tcgetattr(terminal, &settings) != 0)
        fail("tcgetattr");
    return settings;
}

void set_settings(int terminal, const termios &settings)
{
    if (tcsetattr(terminal, TCSANOW, &settings) != 0)
        fail("tcsetattr");
}

} // namespace harness
