#pragma once

// An interactive shell at a pseudo-terminal of its own, for what a person
// does with a program under a real job-control shell: Ctrl-Z, bg and fg, a
// kill from elsewhere, a pipe into a pager. The test types as a person
// would and waits for what the screen shows; every wait has a deadline, and
// one that runs out throws with the screen so far, so that a failure says
// where the dialogue stood.
//
// The shell: bash with no profile and no rc file, a 80x24 window,
// TERM=xterm, no history file, the prompt "drills$ " (no continuation
// prompt), no history expansion and no bracketed paste. Its session ends
// with the Shell: bash and every process it started are killed.

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>
#include <termios.h>

namespace harness {

class Shell {
  public:
    static constexpr const char *prompt = "drills$ ";

    // bash, or an interactive dash (job control on, no line editor): a shell
    // that, unlike bash, never puts the terminal's settings right itself
    // after a job, so what a program leaves there is what the user gets.
    enum class Kind { bash, dash };

    // Returns once the first prompt shows.
    explicit Shell(std::chrono::seconds wait_limit = std::chrono::seconds(30),
                   Kind kind = Kind::bash);
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;
    ~Shell();

    // Bytes typed at the terminal, as they are: "\r" is Enter, "\x1a" Ctrl-Z.
    void type(const std::string &bytes);

    // The shell text that runs a program of the suite by name (see
    // program_command), quoted.
    static std::string command_line(const std::string &program);

    // The word as the shell reads it back, byte for byte (single-quoted).
    static std::string quoted(const std::string &word);

    // Until the screen shows the text after the end of the last text waited
    // for; the screen up to the end of this one is then passed.
    void wait_for(const std::string &text);
    void wait_for_prompt() { wait_for(prompt); }

    // A process of the shell's session running the named program of the
    // suite, or a command run by that name (less), once there is one.
    pid_t pid_of(const std::string &program);

    // Until the process waits for its user at the terminal (see
    // terminal_wait.hpp).
    void wait_until_waiting(pid_t pid);

    // Until the condition holds; `what` names it in the error past the
    // deadline.
    void wait_until(const std::string &what, const std::function<bool()> &condition);

    // Until the process has ended (whether reaped or not).
    void wait_until_ended(pid_t pid);

    // Types the bytes, and returns once the process has completed a read
    // since (its syscr in /proc/PID/io has grown): a key typed at its wait
    // has been taken. (What was typed reaches the terminal's queue a moment
    // after the write, so the queue's length cannot tell.)
    void type_taken(pid_t pid, const std::string &bytes);

    // The terminal's settings now.
    termios settings() const;
    // Sets them, as bash does when its foreground job stops (the settings it
    // had before the job).
    void set_settings(const termios &settings);

    // Everything the terminal has shown since the shell started.
    const std::string &screen();

    pid_t shell_pid() const { return shell_; }

  private:
    void start(Kind kind, const std::string &init_file);
    void read_screen();
    // Waits a little for the screen; throws past the deadline.
    void pause_or_throw(std::chrono::steady_clock::time_point deadline, const std::string &what);
    void end_session();

    std::chrono::seconds wait_limit_;
    int master_ = -1;
    // Held open for the settings, and so that the master never reads as
    // hung up while the shell starts or ends.
    int slave_ = -1;
    pid_t shell_ = -1;
    std::string screen_;
    std::size_t seen_ = 0;
};

} // namespace harness
