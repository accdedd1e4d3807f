// A key read that waits as the console's does, for the harness's own tests:
// in ppoll() with no timeout for the first byte of a key, then, after an
// ESC, in ppoll() with a timeout for the rest of the sequence. It says
// "ready", reads one key, and prints its bytes in hexadecimal, or "no key"
// when the terminal has none to give (hung up, say). `key_waiter poll` and
// `key_waiter select` wait for the first byte in poll() or select() instead,
// which the harness must refuse.
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

const char *call = "ppoll";

// The raw call, as the console makes it, with the signal mask to wait
// under: the C library's ppoll may pass a timeout of its own making.
bool wait_for_byte(int terminal, const timespec *timeout)
{
    pollfd ready{terminal, POLLIN, 0};
    if (timeout == nullptr && std::strcmp(call, "poll") == 0)
        return poll(&ready, 1, -1) == 1 && (ready.revents & POLLIN);
    if (timeout == nullptr && std::strcmp(call, "select") == 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(terminal, &readable);
        return select(terminal + 1, &readable, nullptr, nullptr, nullptr) == 1;
    }
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return syscall(SYS_ppoll, &ready, 1, timeout, &mask, NSIG / 8) == 1 && (ready.revents & POLLIN);
}

bool read_byte(int terminal, std::string &key)
{
    char byte;
    if (read(terminal, &byte, 1) != 1)
        return false;
    key += byte;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2)
        call = argv[1];
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        std::perror("key_waiter: /dev/tty");
        return 2;
    }
    termios own{};
    if (tcgetattr(terminal, &own) != 0) {
        std::perror("key_waiter: tcgetattr");
        return 2;
    }
    termios keys = own;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(terminal, TCSANOW, &keys) != 0) {
        std::perror("key_waiter: tcsetattr");
        return 2;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    std::string key;
    if (wait_for_byte(terminal, nullptr) && read_byte(terminal, key) && key == "\x1b") {
        // Long enough for any harness under any load: what matters is that
        // there is a timeout.
        const timespec rest{10, 0};
        while (key.size() < 3 && wait_for_byte(terminal, &rest) && read_byte(terminal, key)) {
        }
    }
    tcsetattr(terminal, TCSANOW, &own);
    if (key.empty()) {
        std::puts("no key");
        return 0;
    }
    for (char byte : key)
        std::printf("%02x ", static_cast<unsigned char>(byte));
    std::puts("");
    return 0;
}
