"""Runs a shell command at a new pseudo-terminal in a UTF-8 locale, as a
person at a terminal emulator does, and answers each question once the
screen shows it; prints what the screen showed. For the README's commands
that need a terminal (tests/documented_commands_test.sh).
    at_a_terminal.py SECONDS COMMAND [SHOWN TYPED]...
Each SHOWN is looked for in the screen after the last one found, then
TYPED is typed (a line's Enter as CR). Exits with the command's status, or
1 (saying what it waited for) when the time runs out."""

import os
import sys
import time

from pty_driver import Terminal


def main():
    seconds, command, *pairs = sys.argv[1:]
    deadline = time.monotonic() + float(seconds)
    environment = {key: value for key, value in os.environ.items() if not key.startswith("LC_")}
    environment.update(LANG="C.UTF-8", TERM="xterm")
    terminal = Terminal(["/bin/bash", "-c", command], env=environment, rows=24, columns=80)
    screen = b""
    looked_from = 0
    ended = False

    def read_until(condition, what):
        nonlocal screen, ended
        while not condition():
            left = deadline - time.monotonic()
            if left <= 0 or ended:
                sys.stdout.buffer.write(screen)
                terminal.kill()
                sys.exit(f"at_a_terminal: no {what}; the screen is above")
            data = terminal.read(min(left, 1.0))
            if data is None:
                ended = True
            else:
                screen += data

    for shown, typed in zip(pairs[::2], pairs[1::2]):
        wanted = shown.encode()
        read_until(lambda: screen.find(wanted, looked_from) >= 0, repr(shown))
        looked_from = screen.find(wanted, looked_from) + len(wanted)
        terminal.type(typed.replace("\n", "\r").encode())
    read_until(lambda: ended, "end of the command")
    sys.stdout.buffer.write(screen)
    status = terminal.end()
    sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 1)


main()
