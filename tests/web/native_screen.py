#!/usr/bin/python3
"""Runs a native program at a pseudo-terminal and types the given items one
at a time, each once the program waits for its user (a key, or a line with
its editing keys); prints everything the terminal showed, as raw bytes: what
the browser test compares the page's terminal with.

    native_screen.py <terminal_wait> <program> [item ...]

Items are typed as given, except that a line end is the Enter key (CR).
"""

import os
import pty
import select
import subprocess
import sys
import time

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
    pid, master = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    shown = bytearray()
    deadline = time.monotonic() + TIME_LIMIT

    def read_for(seconds):
        ready, _, _ = select.select([master], [], [], seconds)
        if not ready:
            return True
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: the program has ended
            return False
        shown.extend(data)
        return bool(data)

    for item in items:
        # The program waits for its user only once it has gone to sleep
        # again since the last item was typed.
        before = sleeps(pid)
        while subprocess.run([probe, str(pid)]).returncode != 0:
            if time.monotonic() > deadline:
                sys.exit(f"native_screen: no wait for {item!r}")
            read_for(0.01)
        os.write(master, item.replace("\n", "\r").encode("latin-1"))
        while sleeps(pid) == before and time.monotonic() < deadline:
            read_for(0.01)
    while time.monotonic() < deadline and read_for(1):
        pass
    os.waitpid(pid, 0)
    sys.stdout.buffer.write(bytes(shown))


main()
