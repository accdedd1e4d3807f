// The number reads' stream where the back end reads typed lines itself (a
// POSIX terminal, the web page): stdio parses the numbers, and reads only
// what typed_lines gives it, so it never takes bytes past a line's end.
#include "platform.hpp"

namespace console::platform {

std::FILE *number_input()
{
    static std::FILE *const input = [] {
        const TypedLines lines = typed_lines();
        if (lines.read == nullptr)
            return stdin;
        const cookie_io_functions_t reader = {lines.read, nullptr, nullptr, nullptr};
        std::FILE *stream = fopencookie(lines.cookie, "r", reader);
        return stream != nullptr ? stream : stdin;
    }();
    return input;
}

} // namespace console::platform
