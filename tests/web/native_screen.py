#!/usr/bin/python3
"""Runs a native program at a pseudo-terminal and types the given items one
at a time, each once the program waits for its user (a key, or a line with
its editing keys); prints everything the terminal showed, as raw bytes: what
the browser test compares the page's terminal with.

    native_screen.py <terminal_wait> <program> [item ...]

Items are typed as given, except that a line end is the Enter key (CR).
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from pty_driver import Terminal  # noqa: E402

TIME_LIMIT = 30  # seconds


def sleeps(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def main():
    probe, program, *items = sys.argv[1:]
    terminal = Terminal([program])
    shown = bytearray()
    deadline = time.monotonic() + TIME_LIMIT

    def read_for(seconds):
        """False once the program has ended."""
        data = terminal.read(seconds)
        if data is None:
            return False
        shown.extend(data)
        return True

    for item in items:
        while not terminal.waits_for_user(probe):
            if time.monotonic() > deadline:
                sys.exit(f"native_screen: no wait for {item!r}")
            read_for(0.01)
        # Until the program has woken for the item and gone to sleep again,
        # the probe still sees the wait the item answers: counted from the
        # start, a sleep at that very wait would let the next item go to a
        # line read that has not yet ended, which the terminal echoes.
        before = sleeps(terminal.pid)
        terminal.type(item.replace("\n", "\r").encode("latin-1"))
        while sleeps(terminal.pid) == before and time.monotonic() < deadline:
            read_for(0.01)
    while time.monotonic() < deadline and read_for(1):
        pass
    terminal.end()
    sys.stdout.buffer.write(bytes(shown))


main()
