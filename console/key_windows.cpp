// The key read on the Windows console: _getch reads one key press without
// echo, straight from the console. An arrow or function key comes as two
// codes (0 or 0xE0, then the scan code); both are taken so that it counts as
// one key, and the first is what a choice compares.
#if defined(_WIN32)

#include "console.hpp"

#include <conio.h>

namespace console {

int read_key()
{
    flush();
    const int code = _getch();
    if (code == 0 || code == 0xE0)
        (void)_getch();
    return code;
}

} // namespace console

#endif
