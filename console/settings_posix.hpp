#pragma once

// Terminal settings compared: by the key wait and the pipeline watch,
// and by the tests that check a program leaves a terminal as it found it.

#include <algorithm>
#include <iterator>

#include <termios.h>

namespace console::terminal {

// The same in all but the hardware control flags (c_cflag), which the
// terminal may adjust to what its line supports when they are set.
inline bool same_apart_from_hardware(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The same in every flag and control character.
inline bool same_settings(const termios &a, const termios &b)
{
    return a.c_cflag == b.c_cflag && same_apart_from_hardware(a, b);
}

} // namespace console::terminal
