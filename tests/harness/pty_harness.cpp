#include "pty_harness.hpp"
#include "job_control.hpp"
#include "system_calls.hpp"
#include "terminal_wait.hpp"
#include "traced_calls.hpp"
#include "wait_handshake.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace harness {
namespace {

// A write of the harness's own, to the terminal or to the job-control parent.
void write_or_fail(int fd, const std::string &bytes, const char *what)
{
    if (!write_all(fd, bytes.data(), bytes.size()))
        fail(std::string("write to ") + what);
}

// A signal to the job or its process group; one that has just ended is no
// trouble.
void signal_job(pid_t target, int signal_number)
{
    if (kill(target, signal_number) != 0 && errno != ESRCH)
        fail("kill");
}

// Whether this system shows what a blocked process waits in, as the wait
// handshake (see Answer in wait_handshake.hpp) needs: /proc/PID/syscall of a child
// blocked in read(), and its /proc/PID/io. Empty when it does; otherwise the
// one line that says why not. Checked once per test process.
std::string probe_wait_detection()
{
    const Pipe gate = make_pipe();
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        close(gate.write_end);
        char byte;
        while (read(gate.read_end, &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(gate.read_end);
    std::string trouble;
    std::string text;
    const std::string proc = "/proc/" + std::to_string(child);
    for (const char *file : {"/syscall", "/io"}) {
        const bool read = read_file(proc + file, text);
        if (!read || text.empty()) {
            trouble = std::string("harness: /proc/PID") + file + " cannot be read (" +
                      (read ? "empty" : std::strerror(errno)) +
                      "), so no run at a terminal can see its program wait for input";
            break;
        }
    }
    close(gate.write_end);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    return trouble;
}

const std::string &wait_detection_trouble()
{
    static const std::string trouble = [] {
        std::string found = probe_wait_detection();
        if (!found.empty())
            std::fprintf(stderr, "%s\n", found.c_str());
        return found;
    }();
    return trouble;
}

// The input text as lines typed at the terminal: each line with its line end;
// a last line without one is pushed with the end-of-file key.
std::vector<std::string> typed_lines(const std::string &text, char end_of_file)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + end_of_file);
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// Takes what is still queued at the terminal for the next reader, lines
// and partial lines alike, and leaves the settings as they were.
std::string unread_input(int terminal, const termios &settings)
{
    termios take_all = settings;
    take_all.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    take_all.c_cc[VMIN] = 0;
    take_all.c_cc[VTIME] = 0;
    set_settings(terminal, take_all);
    std::string unread;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0)
        unread.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EAGAIN)
        fail("read of the terminal's queue");
    set_settings(terminal, settings);
    return unread;
}

// One run of a program at its pseudo-terminal, under way: what it holds,
// and the steps of its loop.
class RunUnderWay {
  public:
    RunUnderWay(const Run &run, Outcome &outcome) : run_(run), outcome_(outcome)
    {
        setup_.run = &run;
        setup_.command = program_command(run.program);
        setup_.command.insert(setup_.command.end(), run.arguments.begin(), run.arguments.end());
    }
    RunUnderWay(const RunUnderWay &) = delete;
    RunUnderWay &operator=(const RunUnderWay &) = delete;
    ~RunUnderWay();

    void start();
    bool going() const { return !ended_ || out_open_ || err_open_; }
    void wait_for_activity();
    void drain_output();
    void act_on_output();
    void feed_input();
    void handle_job_events();
    void answer_wait();
    void enforce_deadline();
    void finish();

  private:
    bool has_terminal() const { return run_.input_mode != Input::no_terminal; }
    std::size_t captured() const
    {
        return outcome_.out.size() + outcome_.err.size() + outcome_.screen.size();
    }
    // What may still be captured into `into` before the run is past its cap.
    std::size_t limit_for(const std::string &into) const
    {
        const std::size_t cap = run_.max_output + 1;
        return captured() >= cap ? into.size() : into.size() + (cap - captured());
    }
    // The job's process group, or the job alone where it has none of its own.
    pid_t job_target() const { return run_.job_control ? -job_ : job_; }
    const Action *next_action() const
    {
        return outcome_.keys_used < run_.keys.size() ? &run_.keys[outcome_.keys_used] : nullptr;
    }
    // Standard output is left unread, so that its pipe fills (see
    // When::output_blocked).
    bool holding_output() const
    {
        const Action *next = next_action();
        return !ended_ && next != nullptr && next->when == When::output_blocked;
    }
    void await_job();
    void drain_standard_output();
    void abandon(const std::string &trouble);
    void type_answer(const termios &now);
    void type_split_key();
    void await_queued(std::size_t bytes);
    // Counts the next action as used, then takes it.
    void take_next_action() { take_action(run_.keys[outcome_.keys_used++]); }
    void take_action(const Action &action);
    void hang_up();

    const Run &run_;
    Outcome &outcome_;
    JobSetup setup_;
    int master_ = -1;
    // Held open so the settings can be read before, during and after.
    int slave_ = -1;
    termios before_{};
    // The write end of the input pipe, closed once all of the input is in.
    int input_ = -1;
    std::size_t input_written_ = 0;
    std::vector<std::string> lines_;
    std::size_t next_line_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    pid_t parent_ = -1;
    bool parent_reaped_ = false;
    pid_t job_ = -1;
    bool ended_ = false;
    bool out_open_ = true;
    bool err_open_ = true;
    bool events_ready_ = false;
    // The last answer typed, until the program has taken it.
    Answer answer_;
    // Where standard output stood when the last action was taken.
    std::size_t out_at_action_ = 0;
    // The master side is closed: no screen and no settings any more.
    bool hung_up_ = false;
};

// Normally only closes; after a failure, also ends the processes.
RunUnderWay::~RunUnderWay()
{
    if (parent_ > 0 && !parent_reaped_) {
        if (job_ > 0)
            kill(job_target(), SIGKILL);
        kill(parent_, SIGKILL);
        int status = 0;
        while (waitpid(parent_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (int *fd : {&input_, &setup_.input.read_end, &setup_.input.write_end, &setup_.out.read_end,
                    &setup_.out.write_end, &setup_.err.read_end, &setup_.err.write_end,
                    &setup_.events.read_end, &setup_.events.write_end, &setup_.commands.read_end,
                    &setup_.commands.write_end, &master_, &slave_})
        close_fd(*fd);
}

// The terminal (if any) and the pipes, then the job-control parent, which
// starts the job.
void RunUnderWay::start()
{
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        fail("signal");
    if (has_terminal()) {
        const PseudoTerminal terminal = open_pseudo_terminal();
        master_ = terminal.master;
        slave_ = terminal.slave;
        setup_.slave_path = terminal.slave_path;
        setup_.master = master_;
        setup_.slave = slave_;
        before_ = settings_of(slave_);
        if (run_.utf8)
            before_.c_iflag |= IUTF8;
        else
            before_.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
        if (!run_.cr_to_nl)
            before_.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        set_settings(slave_, before_);
        lines_ = typed_lines(run_.input, static_cast<char>(before_.c_cc[VEOF]));
    }
    if (run_.input_mode != Input::terminal)
        setup_.input = make_pipe();
    setup_.out = make_pipe();
    setup_.err = make_pipe();
    setup_.events = make_pipe();
    setup_.commands = make_pipe();

    // Typed before the job-control parent even exists: queued at the
    // terminal (and echoed there) before the program can read.
    if (!run_.typed_ahead.empty())
        write_or_fail(master_, run_.typed_ahead, "the terminal");

    parent_ = fork();
    if (parent_ < 0)
        fail("fork");
    if (parent_ == 0)
        job_control_parent(setup_);

    close_fd(setup_.input.read_end);
    close_fd(setup_.out.write_end);
    close_fd(setup_.err.write_end);
    close_fd(setup_.events.write_end);
    close_fd(setup_.commands.read_end);
    input_ = setup_.input.write_end;
    setup_.input.write_end = -1;
    for (int fd : {input_, setup_.out.read_end, setup_.err.read_end, master_})
        set_nonblocking(fd);

    deadline_ = std::chrono::steady_clock::now() + run_.time_limit;
    await_job();
}

// The job's pid, which the job-control parent sends first: from here on the
// harness can always end the job.
void RunUnderWay::await_job()
{
    Event event{};
    if (!read_event(setup_.events.read_end, event) || event.kind != 'P') {
        // It said why on standard error.
        ended_ = true;
        outcome_.trouble = "the job-control parent ended before the job started";
        return;
    }
    job_ = event.value;
}

// Trouble that ends the run at once: the job and its parent are killed, and
// what they still had to say is not waited for.
void RunUnderWay::abandon(const std::string &trouble)
{
    if (outcome_.trouble.empty())
        outcome_.trouble = trouble;
    if (job_ > 0)
        signal_job(job_target(), SIGKILL);
    signal_job(parent_, SIGKILL);
    ended_ = true;
    out_open_ = err_open_ = false;
}

// Until something happens, or a millisecond at most: a wait at the terminal
// shows no activity on any descriptor.
void RunUnderWay::wait_for_activity()
{
    pollfd watched[5] = {
        {holding_output() ? -1 : setup_.out.read_end, POLLIN, 0},
        {setup_.err.read_end, POLLIN, 0},
        {setup_.events.read_end, POLLIN, 0},
        {master_, POLLIN, 0},
        {input_, POLLOUT, 0},
    };
    if (poll(watched, 5, 1) < 0 && errno != EINTR)
        fail("poll");
    events_ready_ = watched[2].revents != 0;
}

// Standard output as far as it goes, kept or let go as the run asks; none
// of it while an action waits for its pipe to fill.
void RunUnderWay::drain_standard_output()
{
    if (out_open_ && !holding_output())
        out_open_ = drain(setup_.out.read_end, run_.keep_output ? &outcome_.out : nullptr,
                          limit_for(outcome_.out));
}

// Standard output, standard error and the terminal's screen, as far as they go.
void RunUnderWay::drain_output()
{
    drain_standard_output();
    if (err_open_)
        err_open_ = drain(setup_.err.read_end, &outcome_.err, limit_for(outcome_.err));
    if (master_ >= 0)
        drain(master_, &outcome_.screen, limit_for(outcome_.screen));
    if (captured() > run_.max_output)
        abandon("the program's output went past " + std::to_string(run_.max_output) + " bytes");
}

// An action that waits for standard output is taken in the same pass of the
// loop that brings the text, so within a millisecond of the program writing
// it, whatever the program does meanwhile; one that waits for a full pipe,
// within a millisecond of the program blocking in its write.
void RunUnderWay::act_on_output()
{
    const Action *next = next_action();
    if (ended_ || job_ <= 0 || next == nullptr)
        return;
    if (next->when == When::output_blocked && blocked_writing(job_, STDOUT_FILENO)) {
        take_next_action();
        return;
    }
    if (next->when != When::output_shows ||
        outcome_.out.find(next->shown, out_at_action_) == std::string::npos)
        return;
    // Like an answer: should the program already be blocked in its read,
    // that read shows until the program has been scheduled.
    answer_.typing(job_, next->signal_key);
    take_next_action();
}

// As much of the input text as the pipe takes; closed when all of it is in,
// or when the program has closed its end.
void RunUnderWay::feed_input()
{
    if (input_ < 0)
        return;
    const ssize_t put =
        write(input_, run_.input.data() + input_written_, run_.input.size() - input_written_);
    if (put > 0)
        input_written_ += static_cast<std::size_t>(put);
    else if (put < 0 && errno != EAGAIN && errno != EINTR && errno != EPIPE)
        fail("write to the input pipe");
    if (input_written_ == run_.input.size() || (put < 0 && errno == EPIPE))
        close_fd(input_);
}

// What the job-control parent reports: the job's pid, a stop, the end.
void RunUnderWay::handle_job_events()
{
    if (!events_ready_)
        return;
    Event event{};
    if (!read_event(setup_.events.read_end, event)) {
        // The job-control parent is gone without saying how the job ended;
        // it said why on standard error.
        ended_ = true;
        if (outcome_.trouble.empty())
            outcome_.trouble = "the job-control parent ended before the job";
        return;
    }
    if (event.kind == 'S') {
        // As a shell does when its foreground job stops, whatever stopped
        // it: the terminal gets the shell's settings back, then fg.
        if (!hung_up_) {
            outcome_.restored_while_stopped.push_back(same_settings(before_, settings_of(slave_)));
            set_settings(slave_, before_);
        }
        // The read the job was stopped in goes on after the continue, and
        // counts as completed only once answered: it is a wait to answer
        // again.
        answer_.forget();
        write_or_fail(setup_.commands.write_end, "c", "the job-control parent");
    } else if (event.kind == 'X') {
        ended_ = true;
        if (WIFEXITED(event.value)) {
            outcome_.exited = true;
            outcome_.exit_status = WEXITSTATUS(event.value);
        } else if (WIFSIGNALED(event.value)) {
            outcome_.signal = WTERMSIG(event.value);
        }
    }
}

// The wait handshake (see Answer in wait_handshake.hpp): once the last answer
// has been taken, a wait for the user is answered, and standard output as it
// stood then is noted. A wait for the rest of a key is answered only by an action
// meant for it. No step sleeps; the loop comes back within a millisecond of
// the last activity.
void RunUnderWay::answer_wait()
{
    if (ended_ || job_ <= 0 || !has_terminal() || hung_up_)
        return;
    if (!answer_.taken())
        return;
    const Wait wait = terminal_wait(job_);
    const Action *next = next_action();
    if (wait == Wait::timed && next != nullptr && next->when == When::timed_wait) {
        answer_.typing(job_, next->signal_key);
        take_next_action();
    }
    if (wait == Wait::without_mask) {
        abandon("the program waits at the terminal in poll() or select(), or with no signal "
                "mask: a signal that came as it began to wait goes unanswered");
        return;
    }
    if (wait != Wait::for_user)
        return;
    const long writes = io_count(job_, "syscw");
    const termios now = settings_of(slave_);
    answer_.typing(job_, next != nullptr && next->signal_key &&
                             (next->when == When::any_wait ||
                              ((now.c_lflag & ICANON) == 0 && next->when == When::key_wait)));
    drain_standard_output();
    drain(master_, &outcome_.screen, limit_for(outcome_.screen));
    outcome_.at_waits.push_back({outcome_.out, writes, ignored_signals(job_), outcome_.screen});
    type_answer(now);
}

// An action meant for any wait is taken at whatever wait comes. Otherwise a
// read in canonical mode takes the next input line (or end of file once
// they are used up); a key read takes the next action meant for a key wait,
// then the further keys. A key wait that the next action is not meant for,
// or with no key left, is trouble, and the job is killed.
void RunUnderWay::type_answer(const termios &now)
{
    const Action *next = next_action();
    std::string trouble;
    if (next != nullptr && next->when == When::any_wait) {
        take_next_action();
    } else if (now.c_lflag & ICANON) {
        const std::string line = next_line_ < lines_.size()
                                     ? lines_[next_line_++]
                                     : std::string(1, static_cast<char>(now.c_cc[VEOF]));
        write_or_fail(master_, line, "the terminal");
    } else if (next != nullptr && next->when == When::key_wait) {
        const bool split = outcome_.keys_used + 1 < run_.keys.size() &&
                           run_.keys[outcome_.keys_used + 1].when == When::timed_wait;
        if (split)
            type_split_key();
        else
            take_next_action();
    } else if (next != nullptr && next->when == When::output_shows &&
               outcome_.out.find(next->shown, out_at_action_) != std::string::npos) {
        // Shown just before the program blocked, and seen only now.
        take_next_action();
    } else if (next != nullptr && next->when == When::output_shows) {
        trouble = "the program waits for a key before its output shows " + next->shown;
    } else if (next != nullptr && next->when == When::output_blocked) {
        trouble = "the program waits for a key before its output fills the pipe";
    } else if (next != nullptr) {
        trouble = "the program waits for a new key, not for the rest of one";
    } else if (!run_.further_keys.empty()) {
        write_or_fail(master_, run_.further_keys, "the terminal");
    } else {
        trouble = "the program waits for a key the run does not give";
    }
    if (!trouble.empty() && outcome_.trouble.empty()) {
        outcome_.trouble = trouble;
        signal_job(job_target(), SIGKILL);
    }
}

// How many bytes the terminal holds for its reader (in key mode, all of
// them).
std::size_t queued_at(int terminal)
{
    int count = 0;
    if (ioctl(terminal, FIONREAD, &count) != 0)
        fail("ioctl FIONREAD");
    return static_cast<std::size_t>(count);
}

// A key split in transit: its first bytes typed at this wait, each rest at
// the wait for the rest of the key that follows. The rest must not come
// after the program's own short wait has run out, whatever the machine's
// load: so the program is held at the start of each of its system calls
// (TracedCalls), and each part is queued at the terminal before the wait
// it belongs to begins, which then finds it as it would find bytes arriving
// in time. A wait of any other kind (a new key awaited where the rest of
// one is due), or a wait for the rest that gives it no time at all, is the
// loop's to judge, as without the hold.
void RunUnderWay::type_split_key()
{
    TracedCalls traced(job_);
    TracedCalls::Call call;
    const auto meanwhile = [this] {
        wait_for_activity();
        drain_output();
    };
    while (traced.next_call(call, meanwhile, deadline_)) {
        const Wait wait = wait_in_call(job_, call.number, call.arguments);
        // A read that finds its bytes queued waits for nothing.
        if (wait == Wait::none || (call.number == SYS_read && queued_at(slave_) > 0))
            continue;
        const When due = next_action()->when;
        if (wait == Wait::timed && due == When::timed_wait) {
            timespec time_left{};
            if (!traced.read_memory(timeout_address(call.number, call.arguments), &time_left,
                                    sizeof time_left))
                fail("read of the traced program's timeout");
            outcome_.rest_of_key_waits_ms.push_back(time_left.tv_sec * 1000 +
                                                    time_left.tv_nsec / 1000000);
            if (time_left.tv_sec == 0 && time_left.tv_nsec == 0)
                return; // no wait at all: the loop sees the key go on without its rest
        } else if (wait != Wait::for_user || due != When::key_wait) {
            return;
        }
        const std::size_t before = queued_at(slave_);
        answer_.typing(job_, false);
        const std::size_t typed = next_action()->bytes.size();
        take_next_action();
        await_queued(before + typed);
        if (next_action() == nullptr || next_action()->when != When::timed_wait)
            return;
    }
}

// Until the terminal holds that many bytes for its reader: what is written
// to the master side reaches the slave's queue a moment later.
void RunUnderWay::await_queued(std::size_t bytes)
{
    while (queued_at(slave_) < bytes) {
        if (std::chrono::steady_clock::now() > deadline_)
            fail("the bytes typed never reached the terminal's queue");
        wait_for_activity();
        drain_output();
    }
}

void RunUnderWay::take_action(const Action &action)
{
    out_at_action_ = outcome_.out.size();
    if (action.to_background) {
        signal_job(parent_, SIGUSR1);
        // The master side tells the slave's foreground group; the change
        // is one system call away.
        pid_t group = job_;
        while (ioctl(master_, TIOCGPGRP, &group) == 0 && group == job_ &&
               std::chrono::steady_clock::now() <= deadline_) {
        }
    }
    if (action.signal != 0)
        signal_job(job_, action.signal);
    else if (!action.bytes.empty())
        write_or_fail(master_, action.bytes, "the terminal");
    if (action.hang_up)
        hang_up();
}

// The master side closed hangs up the terminal for every descriptor open on
// it, the harness's own included. The kernel sends SIGHUP only to the session
// leader, the job-control parent, which ignores it: the harness sends it to
// the job, as the program's shell would on its own hang-up. It does so just
// before the close, so that a program that does not ignore SIGHUP meets it
// before it can act on the hang-up, and every run goes the same way.
void RunUnderWay::hang_up()
{
    signal_job(job_target(), SIGHUP);
    drain(master_, &outcome_.screen, limit_for(outcome_.screen));
    close_fd(master_);
    hung_up_ = true;
}

// Past the time limit, the job and its parent are killed and the run ends.
void RunUnderWay::enforce_deadline()
{
    if (std::chrono::steady_clock::now() <= deadline_ || !outcome_.trouble.empty())
        return;
    abandon("the run went past its time limit");
}

// Reaps the job-control parent; then the terminal as the job left it.
void RunUnderWay::finish()
{
    int status = 0;
    while (waitpid(parent_, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    parent_reaped_ = true;
    if (has_terminal() && !hung_up_) {
        const termios after = settings_of(slave_);
        outcome_.terminal_restored = same_settings(before_, after);
        drain(master_, &outcome_.screen);
        outcome_.left_at_terminal = unread_input(slave_, after);
    } else {
        outcome_.terminal_restored = !has_terminal();
    }
}

} // namespace

std::string program_path(const std::string &name)
{
    const char *other_build = std::getenv("DRILLS_PROGRAMS_DIR");
    const std::string folder =
        other_build != nullptr && *other_build != '\0' ? other_build : DRILLS_BUILD_DIR;
    return folder + "/" + name + "/" + name;
}

bool under_emulator()
{
    const char *emulator = std::getenv("DRILLS_EMULATOR");
    return emulator != nullptr && *emulator != '\0';
}

std::vector<std::string> program_command(const std::string &program)
{
    if (program.find('/') != std::string::npos)
        return {program};
    std::vector<std::string> command;
    if (under_emulator())
        command.emplace_back(std::getenv("DRILLS_EMULATOR"));
    command.push_back(program_path(program));
    return command;
}

const char *name_of(Input mode)
{
    switch (mode) {
    case Input::pipe: return "pipe";
    case Input::terminal: return "terminal";
    case Input::no_terminal: return "no terminal";
    }
    return "?";
}

Outcome run(const Run &run)
{
    Outcome outcome;
    if (run.input_mode != Input::no_terminal && !wait_detection_trouble().empty()) {
        outcome.trouble = wait_detection_trouble();
        return outcome;
    }
    RunUnderWay under_way(run, outcome);
    under_way.start();
    while (under_way.going()) {
        under_way.wait_for_activity();
        under_way.drain_output();
        under_way.act_on_output();
        under_way.feed_input();
        under_way.handle_job_events();
        under_way.answer_wait();
        under_way.enforce_deadline();
    }
    under_way.finish();
    return outcome;
}

} // namespace harness
