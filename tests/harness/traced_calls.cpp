#include "traced_calls.hpp"
#include "system_calls.hpp"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>

namespace harness {
namespace {

// A stop of the tracee: SIGTRAP with bit 7 marks a system call's start or
// end (PTRACE_O_TRACESYSGOOD); an event in the high bits, PTRACE_EVENT_STOP,
// a stop of the tracer's (an interrupt) or a stop signal's.
bool at_call(int status) { return WSTOPSIG(status) == (SIGTRAP | 0x80); }
bool at_event_stop(int status) { return (status >> 16) == PTRACE_EVENT_STOP; }

} // namespace

TracedCalls::TracedCalls(pid_t pid) : pid_(pid)
{
    // Should the harness itself die, the tracee goes too, never left held.
    if (ptrace(PTRACE_SEIZE, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        fail("ptrace PTRACE_SEIZE");
    attached_ = true;
    if (ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) != 0)
        fail("ptrace PTRACE_INTERRUPT");
    int status = 0;
    for (;;) {
        if (waitpid(pid_, &status, __WALL) < 0) {
            if (errno == EINTR)
                continue;
            fail("waitpid of the traced process");
        }
        if (!WIFSTOPPED(status)) {
            attached_ = false; // ended
            return;
        }
        if (at_event_stop(status))
            break;
        // A signal that came first goes on its way; the interrupt's stop
        // still comes.
        if (ptrace(PTRACE_CONT, pid_, nullptr, WSTOPSIG(status)) != 0)
            fail("ptrace PTRACE_CONT");
    }
    held_ = true;
}

bool TracedCalls::next_call(Call &call, const std::function<void()> &meanwhile,
                            std::chrono::steady_clock::time_point deadline)
{
    if (!attached_)
        return false;
    for (;;) {
        if (held_) {
            if (ptrace(PTRACE_SYSCALL, pid_, nullptr, signal_) != 0)
                fail("ptrace PTRACE_SYSCALL");
            held_ = false;
            signal_ = 0;
        }
        int status = 0;
        const pid_t stopped = waitpid(pid_, &status, __WALL | WNOHANG);
        if (stopped < 0 && errno != EINTR)
            fail("waitpid of the traced process");
        if (stopped <= 0) {
            meanwhile();
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("harness: the traced process made no system call in time");
            continue;
        }
        if (!WIFSTOPPED(status)) {
            attached_ = false;
            return false;
        }
        held_ = true;
        if (at_call(status)) {
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0)
                fail("ptrace PTRACE_GET_SYSCALL_INFO");
            if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
                continue;
            call.number = static_cast<long>(info.entry.nr);
            for (int n = 0; n < 6; ++n)
                call.arguments[n] = static_cast<long>(info.entry.args[n]);
            return true;
        }
        // A signal on its way to the process goes on with it; a stop of a
        // stop signal is not kept (no run that traces stops the program).
        if (!at_event_stop(status))
            signal_ = WSTOPSIG(status);
    }
}

void TracedCalls::let_go()
{
    if (!attached_)
        return;
    if (!held_ && ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) == 0) {
        int status = 0;
        while (waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status) && !at_call(status) && !at_event_stop(status))
            signal_ = WSTOPSIG(status);
    }
    // Fails only where the process has ended meanwhile.
    ptrace(PTRACE_DETACH, pid_, nullptr, signal_);
    attached_ = false;
    held_ = false;
}

bool TracedCalls::read_memory(long address, void *into, std::size_t size) const
{
    iovec local{into, size};
    iovec remote{reinterpret_cast<void *>(address), size};
    return process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

} // namespace harness
