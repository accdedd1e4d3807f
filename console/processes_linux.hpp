#pragma once

// What Linux's /proc says of processes: the terminal layer looks in it for
// the rest of its pipeline, and the tests watch the programs there.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace console::processes {

// The first fields of /proc/PID/stat.
struct Stat {
    char state = 0; // R, S, T, Z (ended, waiting for its parent), ...
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    // The controlling terminal's device as /proc encodes it (0: none).
    unsigned terminal = 0;
};

// The start of a small file of /proc in one read, with a terminating NUL;
// 0 bytes where it cannot be read (the process is gone).
inline std::size_t read_proc_file(const char *path, char (&text)[512])
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t got = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0)
        close(fd);
    if (got < 0)
        got = 0;
    text[got] = '\0';
    return static_cast<std::size_t>(got);
}

// Empty when it cannot be read: the process is gone.
inline std::optional<Stat> stat_of(pid_t pid)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char text[512];
    if (read_proc_file(path, text) == 0)
        return std::nullopt;
    // "pid (name) state ppid pgrp session ...": the name may hold anything,
    // ')' included, and no field after it holds one.
    const char *rest = nullptr;
    for (const char *c = text; *c != '\0'; ++c)
        if (*c == ')')
            rest = c + 1;
    Stat stat;
    int parent = 0;
    int group = 0;
    int session = 0;
    int terminal = 0;
    if (rest == nullptr || std::sscanf(rest, " %c %d %d %d %d", &stat.state, &parent, &group,
                                       &session, &terminal) != 5)
        return std::nullopt;
    stat.terminal = static_cast<unsigned>(terminal);
    stat.parent = parent;
    stat.group = group;
    stat.session = session;
    return stat;
}

// Calls visit(pid) for every process /proc lists; false when it cannot be
// read.
template <typename Visit> bool for_each_process(Visit visit)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number > 0 && *end == '\0')
            visit(static_cast<pid_t>(number));
    }
    closedir(proc);
    return true;
}

} // namespace console::processes
