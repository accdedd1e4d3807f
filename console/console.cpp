#include "console.hpp"
#include "number_read.hpp"
#include "platform.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace console {
namespace {

// The reason of the first failed write. From then on nothing more is
// formatted or written (a reader that has gone away must not keep the
// program busy), but the dialogue still runs its reads to the end.
int write_error = 0;

bool output_failed() { return write_error != 0; }

void note_write_error()
{
    if (write_error == 0)
        write_error = errno != 0 ? errno : EIO;
}

// Standard output is fully buffered, even at a terminal: a prompt must
// reach the screen only when the read after it is ready for the answer
// (see read_key), and every read flushes first.
bool output_prepared = false;

void prepare_output()
{
    if (!output_prepared) {
        output_prepared = true;
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
}

// Large blocks go straight to standard output, after what stdio holds:
// through stdio they would cost a copy and a second system call. The back
// end takes as much at a time as suits its platform.
bool write_block(const char *bytes, std::size_t size)
{
    if (std::fflush(stdout) == EOF)
        return false;
    while (size > 0) {
        const std::size_t written = platform::write_some(bytes, size);
        if (written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

} // namespace

void print(const char *format, ...)
{
    prepare_output();
    if (output_failed())
        return;
    va_list args;
    va_start(args, format);
    errno = 0;
    if (std::vprintf(format, args) < 0)
        note_write_error();
    va_end(args);
}

bool write(const char *bytes, std::size_t size)
{
    prepare_output();
    if (output_failed())
        return false;
    errno = 0;
    if (!write_block(bytes, size))
        note_write_error();
    return !output_failed();
}

void flush()
{
    prepare_output();
    if (output_failed())
        return;
    errno = 0;
    if (std::fflush(stdout) == EOF)
        note_write_error();
}

int read_integers(std::initializer_list<std::int32_t *> targets)
{
    flush();
    return console::read_integers(platform::number_input(), targets.begin(),
                                  static_cast<int>(targets.size()));
}

int read_floats(std::initializer_list<float *> targets)
{
    flush();
    return console::read_floats(platform::number_input(), targets.begin(),
                                static_cast<int>(targets.size()));
}

int read_key()
{
    prepare_output();
    return platform::read_key(flush);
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
