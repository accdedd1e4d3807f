// terminal_wait PID: exits 0 when the process waits for its user at a
// terminal (see terminal_wait.hpp), 1 when it does not (a wait for the rest
// of a key included), 2 on a usage or system problem. For the scripts that
// drive programs at a terminal themselves, such as tests/wine_keys.py.
#include "terminal_wait.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    char *end = nullptr;
    const long pid = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || pid <= 0) {
        std::fprintf(stderr, "usage: terminal_wait PID\n");
        return 2;
    }
    // Without /proc/PID/syscall nothing can be told; a process that is gone
    // does not wait.
    const std::string call = "/proc/" + std::string(argv[1]) + "/syscall";
    const int fd = open(call.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT && errno != ESRCH) {
        std::fprintf(stderr, "terminal_wait: %s: %s\n", call.c_str(), std::strerror(errno));
        return 2;
    }
    if (fd >= 0)
        close(fd);
    return harness::terminal_wait(static_cast<pid_t>(pid)) == harness::Wait::for_user ? 0 : 1;
}
