#include "console.hpp"
#include "number_input.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace console {
namespace {

// The reason of the first failed write; later output is still attempted, so
// the dialogue runs to its end either way.
int write_error = 0;

void note_write_error()
{
    if (write_error == 0)
        write_error = errno != 0 ? errno : EIO;
}

} // namespace

void print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    errno = 0;
    if (std::vprintf(format, args) < 0)
        note_write_error();
    va_end(args);
}

void write(const char *bytes, std::size_t size)
{
    errno = 0;
    if (std::fwrite(bytes, 1, size, stdout) != size)
        note_write_error();
}

void flush()
{
    errno = 0;
    if (std::fflush(stdout) == EOF)
        note_write_error();
}

int scan(const char *format, ...)
{
    flush();
    va_list args;
    va_start(args, format);
    const int converted = std::vfscanf(number_input(), format, args);
    va_end(args);
    return converted;
}

void closing_pause(const char *text)
{
    if (text != nullptr)
        print("%s", text);
    read_key();
}

int finish(const char *program)
{
    flush();
    if (write_error == 0 && std::ferror(stdout))
        write_error = EIO;
    if (write_error == 0)
        return 0;
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(write_error));
    return 1;
}

} // namespace console
