// The console layer's back end on Windows. The key read is _getch, which
// reads one key press without echo straight from the console; an arrow or
// function key comes as two codes (0 or 0xE0, then the scan code), both
// taken so that it counts as one key, the first being what a choice
// compares. A read of the console returns one line at most, so the number
// reads use stdin itself, and stdio's text mode writes each '\n' as CR LF.
#include "platform.hpp"

#include <conio.h>

namespace console::platform {

int read_key(void (*show_prompt)())
{
    show_prompt();
    const int code = _getch();
    if (code == 0 || code == 0xE0)
        (void)_getch();
    return code;
}

std::FILE *number_input() { return stdin; }

// Through stdio, whose text mode writes each '\n' as CR LF.
std::size_t write_some(const char *bytes, std::size_t size)
{
    return std::fwrite(bytes, 1, size, stdout);
}

} // namespace console::platform
