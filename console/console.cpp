#include "console.hpp"
#include "integer_read.hpp"
#include "number_input.hpp"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#if !defined(_WIN32)
#include <unistd.h>
#endif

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

// The dialogues pass int targets for %d.
static_assert(std::is_same_v<std::int32_t, int>);

constexpr int most_integers = 8;

// How many "%d" conversions the format holds, when it is nothing but those
// separated by blanks (a blank before %d changes nothing: %d skips white
// space itself); otherwise 0.
int integer_conversions(const char *format)
{
    int count = 0;
    for (const char *f = format; *f != '\0';) {
        if (f[0] != '%' || f[1] != 'd' || count == most_integers)
            return 0;
        ++count;
        f += 2;
        if (*f == '\0')
            break;
        if (!std::isspace(static_cast<unsigned char>(*f)))
            return 0;
        while (std::isspace(static_cast<unsigned char>(*f)))
            ++f;
        if (*f == '\0')
            return 0;
    }
    return count;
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
#if defined(_WIN32)
    // Through stdio, whose text mode writes each '\n' as CR LF.
    errno = 0;
    if (std::fwrite(bytes, 1, size, stdout) != size)
        note_write_error();
#else
    // Straight to the descriptor, after what stdio holds: through stdio a
    // large block costs a copy and a second system call.
    flush();
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            note_write_error();
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
#endif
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
    int converted;
    if (const int count = integer_conversions(format); count > 0) {
        std::int32_t *targets[most_integers];
        for (int n = 0; n < count; ++n)
            targets[n] = va_arg(args, int *);
        converted = read_integers(number_input(), targets, count);
    } else {
        converted = std::vfscanf(number_input(), format, args);
    }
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
