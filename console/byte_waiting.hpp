#pragma once

// POSIX only: shared by the key read and the line-at-a-time number reads.

#include <cerrno>

#include <poll.h>

namespace console {

// True when a byte has already arrived at the descriptor, so a read of it
// returns at once.
inline bool byte_waiting(int fd)
{
    for (;;) {
        struct pollfd ready = {fd, POLLIN, 0};
        const int count = poll(&ready, 1, 0);
        if (count < 0 && errno == EINTR)
            continue;
        return count > 0 && (ready.revents & POLLIN) != 0;
    }
}

} // namespace console
