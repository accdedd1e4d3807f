#include "console.hpp"
#include "number_read.hpp"
#include "platform.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace console {
namespace {

// Standard output as the dialogues write it: fully buffered, and silent from
// its first failed write on.
class Output {
  public:
    // One formatted write, a block as it stands, and a flush; each does
    // nothing once a write has failed.
    void print(const char *format, va_list args)
    {
        prepare();
        if (failed())
            return;
        errno = 0;
        if (std::vprintf(format, args) < 0)
            note_failure();
    }

    bool write(const char *bytes, std::size_t size)
    {
        prepare();
        if (failed())
            return false;
        errno = 0;
        if (!write_block(bytes, size))
            note_failure();
        return !failed();
    }

    void flush()
    {
        prepare();
        if (failed())
            return;
        errno = 0;
        if (std::fflush(stdout) == EOF)
            note_failure();
    }

    // Standard output is fully buffered, even at a terminal: a prompt must
    // reach the screen only when the read after it is ready for the answer
    // (see read_key), and every read flushes first.
    void prepare()
    {
        if (!prepared_) {
            prepared_ = true;
            std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        }
    }

    // The reason of the first failed write, an error that stdio noted on its
    // own counting as EIO; 0 when every write went through.
    int error()
    {
        if (error_ == 0 && std::ferror(stdout))
            error_ = EIO;
        return error_;
    }

  private:
    // From the first failed write on nothing more is formatted or written (a
    // reader that has gone away must not keep the program busy), but the
    // dialogue still runs its reads to the end.
    bool failed() const { return error_ != 0; }

    void note_failure()
    {
        if (error_ == 0)
            error_ = errno != 0 ? errno : EIO;
    }

    // Large blocks go straight to standard output, after what stdio holds:
    // through stdio they would cost a copy and a second system call. The
    // back end takes as much at a time as suits its platform.
    static bool write_block(const char *bytes, std::size_t size)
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

    bool prepared_ = false;
    int error_ = 0;
};

// The program has one standard output, and this is its state.
Output &standard_output()
{
    static constinit Output output;
    return output;
}

} // namespace

void print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    standard_output().print(format, args);
    va_end(args);
}

bool write(const char *bytes, std::size_t size) { return standard_output().write(bytes, size); }

void flush() { standard_output().flush(); }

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
    standard_output().prepare();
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
    const int error = standard_output().error();
    if (error == 0)
        return 0;
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    return 1;
}

} // namespace console
