#include "console.hpp"

#include <cstdarg>
#include <cstdio>

namespace console {

void print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void flush()
{
    std::fflush(stdout);
}

int scan(const char *format, ...)
{
    flush();
    va_list args;
    va_start(args, format);
    const int converted = std::vscanf(format, args);
    va_end(args);
    return converted;
}

void closing_pause(const char *text)
{
    if (text != nullptr)
        print("%s", text);
    read_key();
}

} // namespace console
