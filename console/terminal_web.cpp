// The console layer's back end in a web page (WebAssembly, built with
// Emscripten). The page's terminal is the program's terminal: whoever starts
// the module gives it a host object, Module.drillsHost, which owns the one
// queue that key presses and typed lines share, echoes what a line read
// takes, and shows what the program writes (see web/run.js). Waiting
// for the user is a JavaScript promise; Asyncify suspends the dialogue at
// each of the three waits below and resumes it with the answer, so the page
// stays live while a program waits or writes at length.
#include "platform.hpp"

#include <emscripten.h>

#include <cstdio>
#include <sys/types.h>

// The first byte of the next key press in the queue (an arrow or Alt+key is
// one press). A run that is stopped is never answered again.
EM_ASYNC_JS(int, drills_read_key, (), { return await Module.drillsHost.readKey(); });

// Up to `size` bytes of the next typed line, up to and including its line
// end, as a terminal's line read gives them: echoed as they are taken, with
// Backspace editing. 0 at the end of input (Ctrl-D at the start of a line).
EM_ASYNC_JS(int, drills_read_line, (char *buffer, int size), {
    const bytes = await Module.drillsHost.readLine(size);
    HEAPU8.set(bytes, buffer);
    return bytes.length;
});

// Hands a block of output to the host and waits until the page has had a
// turn: a long run of output must not freeze it. Standard output's other
// writes reach the host through fd_write (terminal_web.js) as raw bytes.
EM_ASYNC_JS(void, drills_write_block, (const char *bytes, int size), {
    Module.drillsHost.write(1, HEAPU8.slice(bytes, bytes + size));
    await Module.drillsHost.drain();
});

namespace console::platform {
namespace {

ssize_t read_typed_line(void *, char *buffer, std::size_t size)
{
    const int chunk = size > 4096 ? 4096 : static_cast<int>(size);
    return drills_read_line(buffer, chunk);
}

} // namespace

int read_key(void (*show_prompt)())
{
    // The prompt is in the host's hands before the wait: the page shows it,
    // then hands the program the next key.
    show_prompt();
    return drills_read_key();
}

// The number reads take what a line read of the terminal gives.
TypedLines typed_lines() { return {read_typed_line, nullptr}; }

// A megabyte at a time, each followed by a turn for the page.
std::size_t write_some(const char *bytes, std::size_t size)
{
    const int chunk = size > (1u << 20) ? 1 << 20 : static_cast<int>(size);
    drills_write_block(bytes, chunk);
    return static_cast<std::size_t>(chunk);
}

} // namespace console::platform
