// The number reads' stream where the back end reads typed lines itself (a
// POSIX terminal, the web page): stdio parses the numbers, and reads only
// what typed_line_read gives it, so it never takes bytes past a line's end.
#include "platform.hpp"

namespace console::platform {

std::FILE *number_input()
{
    static std::FILE *const input = [] {
        cookie_read_function_t *const read = typed_line_read();
        if (read == nullptr)
            return stdin;
        const cookie_io_functions_t reader = {read, nullptr, nullptr, nullptr};
        std::FILE *typed_lines = fopencookie(nullptr, "r", reader);
        return typed_lines != nullptr ? typed_lines : stdin;
    }();
    return input;
}

} // namespace console::platform
