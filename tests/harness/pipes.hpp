#pragma once

// A pipe for talking to a process the harness starts: both ends close on
// exec, so only the descriptors the child is given survive into it.

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace harness {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

inline Pipe make_pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "harness: pipe2");
    return {ends[0], ends[1]};
}

} // namespace harness
