// The key read on POSIX terminals. It reads the terminal one byte at a
// time, so that it takes the bytes of one key press and nothing more:
// whatever was typed after the key stays queued at the terminal for
// whichever read comes next (another key, a number line, the shell after
// the program).
#include "console.hpp"
#include "key_decode.hpp"
#include "platform.hpp"
#include "key_wait_posix.hpp"
#include "terminal_posix.hpp"

#include <cstddef>

namespace console::platform {

int read_key(void (*show_prompt)())
{
    terminal::Input &input = terminal::input();
    if (input.descriptor() < 0) {
        show_prompt();
        return no_key;
    }
    terminal::InKeyMode wait(input, show_prompt);
    unsigned char key[64];
    const int first = wait.next_byte(terminal::HowLong::until_typed);
    if (first < 0)
        return no_key;
    key[0] = static_cast<unsigned char>(first);
    std::size_t length = 1;
    for (;;) {
        const KeyExtent extent = key_extent(key, length, wait.utf8());
        if (extent.length < length) {
            // The byte does not belong to the key: it starts the next read,
            // a key or a number. After the program's last key read it is
            // lost, as no call gives a byte back to the terminal's queue.
            input.give_back(key[length - 1]);
            break;
        }
        if (extent.complete || length == sizeof key)
            break;
        // An escape sequence or UTF-8 character cut short: the rest may be
        // on its way (a slow link splits keys). A lone Escape ends here.
        const int next = wait.next_byte(terminal::HowLong::rest_of_key);
        if (next < 0)
            break;
        key[length++] = static_cast<unsigned char>(next);
    }
    return key[0];
}

} // namespace console::platform
