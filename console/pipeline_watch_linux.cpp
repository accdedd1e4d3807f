// The watch at the end of a program whose key mode a pager took, on Linux,
// where /proc shows the rest of the pipeline (see pipeline_watch.hpp).
#include "pipeline_watch.hpp"
#include "processes_linux.hpp"
#include "settings_posix.hpp"
#include "terminal_posix.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace console::terminal {
namespace {

// The key mode another program may have taken for the terminal's own
// settings, and the own settings it was made from.
std::optional<termios> taken_key_mode;
std::optional<termios> own_under_taken;

} // namespace

// Whether a process of this program's group has not ended yet, other than
// the program itself and its ancestors (a subshell that runs it waits for
// it): another part of its pipeline.
bool others_in_pipeline()
{
    pid_t ancestors[64];
    std::size_t ancestor_count = 0;
    for (pid_t pid = getppid(); pid > 1 && ancestor_count < std::size(ancestors);) {
        ancestors[ancestor_count++] = pid;
        const std::optional<processes::Stat> stat = processes::stat_of(pid);
        pid = stat ? stat->parent : 0;
    }
    const pid_t group = getpgrp();
    bool found = false;
    processes::for_each_process([&](pid_t pid) {
        if (found || pid == getpid() || getpgid(pid) != group)
            return;
        for (std::size_t n = 0; n < ancestor_count; ++n)
            if (ancestors[n] == pid)
                return;
        const std::optional<processes::Stat> stat = processes::stat_of(pid);
        found = stat && stat->state != 'Z';
    });
    return found;
}

void note_key_mode_taken(const termios &key_mode, const termios &own)
{
    if (taken_key_mode)
        return;
    taken_key_mode = key_mode;
    own_under_taken = own;
    std::atexit(watch_pipeline);
}

bool key_mode_taken() { return taken_key_mode.has_value(); }

void watch_pipeline()
{
    static bool watched = false;
    if (watched || !taken_key_mode)
        return;
    watched = true;
    std::fflush(stdout);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            dup2(nothing, fd);
        if (nothing > 2)
            close(nothing);
    }
    // No event says when another program sets the terminal or ends, so the
    // program looks every 20 ms: a handful of system calls each time, and a
    // delay after the pager quits that no one sees. It waits for the others
    // to end, not for the terminal to change (a pager may set it more than
    // once), and reads the settings after looking for the others, so that
    // what the last of them put back just before it ended is seen.
    const timespec pause{0, 20 * 1000000};
    const int terminal = descriptor();
    termios now;
    for (;;) {
        const bool others = others_in_pipeline();
        if (tcgetattr(terminal, &now) != 0)
            return;
        if (same_settings(now, *taken_key_mode) || !others)
            break;
        nanosleep(&pause, nullptr);
    }
    // In the background the terminal is the shell's: SIGTTOU would stop the
    // program for nothing.
    if (same_settings(now, *taken_key_mode) && place() == Place::foreground)
        tcsetattr(terminal, TCSANOW, &*own_under_taken);
}

} // namespace console::terminal
