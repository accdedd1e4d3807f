// The watch at the end of a program whose key mode a pager took, on Linux,
// where /proc shows the rest of the pipeline (see pipeline_watch.hpp).
#include "pipeline_watch.hpp"
#include "processes_linux.hpp"
#include "settings_posix.hpp"
#include "terminal_posix.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace console::terminal {
namespace {

// Whether visit(pid) is true of a process of this program's group that has
// not ended, other than the program itself and its ancestors (a subshell
// that runs it waits for it): another part of its pipeline.
template <typename Visit> bool any_other_in_pipeline(Visit visit)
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
        found = stat && stat->state != 'Z' && visit(pid);
    });
    return found;
}

bool others_in_pipeline()
{
    return any_other_in_pipeline([](pid_t) { return true; });
}

// The device behind a descriptor of a process, by its name in the process's
// /proc fd folder; 0 where it is no device.
dev_t device_of(DIR *descriptors, const char *fd)
{
    struct stat file;
    return fstatat(dirfd(descriptors), fd, &file, 0) == 0 && S_ISCHR(file.st_mode) ? file.st_rdev
                                                                                   : 0;
}

// The controlling terminal's own device, which a descriptor opened as
// /dev/tty does not show. TIOCGDEV tells it; where that is missing
// (qemu-user), the parent's /proc stat does, in the same session (the
// program's own stat is made up there). 0 where neither tells.
dev_t terminal_device()
{
    unsigned encoded = 0;
    if (ioctl(input().descriptor(), TIOCGDEV, &encoded) != 0) {
        const pid_t parent = getppid();
        const std::optional<processes::Stat> stat =
            getsid(parent) == getsid(0) ? processes::stat_of(parent) : std::nullopt;
        encoded = stat ? stat->terminal : 0;
    }
    // Both give the kernel's encoding of a device number.
    return encoded == 0
               ? 0
               : makedev((encoded >> 8) & 0xfff, (encoded & 0xff) | ((encoded >> 12) & 0xfff00));
}

// Whether the descriptor closes when the process starts another program
// (O_CLOEXEC, in the octal flags of /proc/PID/fdinfo/FD).
bool closes_at_exec(pid_t pid, const char *fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%s", static_cast<int>(pid), fd);
    char text[512];
    processes::read_proc_file(path, text);
    const char *flags = std::strstr(text, "flags:");
    return flags != nullptr && (std::strtoul(flags + 6, nullptr, 8) & O_CLOEXEC) != 0;
}

// What /proc/PID/FILE holds: a link's target (exe), or a file's bytes
// (cmdline); 0 bytes where it cannot be read.
std::size_t proc_entry(pid_t pid, const char *file, char (&text)[512])
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
    if (std::strcmp(file, "exe") != 0)
        return processes::read_proc_file(path, text);
    const ssize_t length = readlink(path, text, sizeof text - 1);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Whether the process still runs its parent's program with its parent's
// command line: a shell's child that has not started its command yet (on a
// loaded machine a filter can still be that when the program is stopped
// and continued).
bool not_started_yet(pid_t pid)
{
    const std::optional<processes::Stat> stat = processes::stat_of(pid);
    if (!stat || stat->parent <= 1)
        return false;
    for (const char *file : {"exe", "cmdline"}) {
        char own[512];
        char parents[512];
        const std::size_t length = proc_entry(pid, file, own);
        if (length == 0 || proc_entry(stat->parent, file, parents) != length ||
            std::memcmp(own, parents, length) != 0)
            return false;
    }
    return true;
}

// Whether the process has the terminal open on a descriptor other than its
// standard output and error: a pager opens /dev/tty for its keys, where a
// filter (tee, cat) has the terminal at most as the output the shell gave
// it. A shell's child keeps the shell's own descriptor of the terminal (bash's
// 255), which closes as it starts its command: that is no reader. One whose
// descriptors cannot be looked at counts as a reader.
bool reads_terminal(pid_t pid, dev_t terminal)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
    DIR *descriptors = opendir(path);
    if (descriptors == nullptr)
        return true;
    bool reads = false;
    std::optional<bool> shells_child;
    while (const dirent *entry = readdir(descriptors)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == "1" || name == "2")
            continue;
        const dev_t device = device_of(descriptors, entry->d_name);
        if (device != terminal && device != makedev(5, 0)) // itself, or as /dev/tty
            continue;
        if (closes_at_exec(pid, entry->d_name)) {
            if (!shells_child)
                shells_child = not_started_yet(pid);
            if (*shells_child)
                continue;
        }
        reads = true;
        break;
    }
    closedir(descriptors);
    return reads;
}

} // namespace

bool terminal_reader_in_pipeline()
{
    const dev_t terminal = terminal_device();
    if (terminal == 0)
        return others_in_pipeline();
    return any_other_in_pipeline([terminal](pid_t pid) { return reads_terminal(pid, terminal); });
}

namespace {

// The watch and all it knows: the key mode another program may have taken
// for the terminal's own settings, with the own settings it was made from,
// and whether it has run.
class Watch {
  public:
    void arrange(const termios &key_mode, const termios &own_settings)
    {
        if (taken_)
            return;
        taken_ = Taken{key_mode, own_settings};
        std::atexit(watch_pipeline);
    }

    bool arranged() const { return taken_.has_value(); }

    void run();

  private:
    struct Taken {
        termios key_mode;
        termios own_settings;
    };
    std::optional<Taken> taken_;
    bool ran_ = false;
};

void Watch::run()
{
    if (ran_ || !taken_)
        return;
    ran_ = true;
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
    // delay after the pager quits that no one sees. It waits until the
    // others have ended or the key mode is back on the terminal (the pager
    // put it back as it quit), not for just any change (a pager may set the
    // terminal more than once), and reads the settings after looking for the
    // others, so that what the last of them put back just before it ended is
    // seen.
    const timespec pause{0, 20 * 1000000};
    const int terminal = input().descriptor();
    termios now;
    for (;;) {
        const bool others = others_in_pipeline();
        if (tcgetattr(terminal, &now) != 0)
            return;
        if (same_settings(now, taken_->key_mode) || !others)
            break;
        nanosleep(&pause, nullptr);
    }
    // In the background the terminal is the shell's: SIGTTOU would stop the
    // program for nothing.
    if (same_settings(now, taken_->key_mode) && input().place() == Place::foreground)
        tcsetattr(terminal, TCSANOW, &taken_->own_settings);
}

// A program has one end to watch for, and this is its watch.
Watch &watch()
{
    static constinit Watch the_watch;
    return the_watch;
}

} // namespace

void note_key_mode_taken(const termios &key_mode, const termios &own)
{
    watch().arrange(key_mode, own);
}

bool key_mode_taken() { return watch().arranged(); }

void watch_pipeline() { watch().run(); }

} // namespace console::terminal
