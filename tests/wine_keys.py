#!/usr/bin/python3
"""Real keys for the Windows build: runs a program under Wine with a
pseudo-terminal as its console, so that _getch reads the keys typed there,
and the same dialogue with the Linux build at a pseudo-terminal; types the
same keys and lines into both, each at the Wine console once its screen is
what the Linux program's terminal showed at the same wait, and compares the
two screens' text at the end.

Wine's console draws with cursor escape sequences (a blank is often an
erase and a cursor move), so its output goes through a small screen model;
the Linux side's driver prints the lines its terminal shows, and the
comparison is of the text left on each screen.

    tests/wine_keys.py <linux build folder> <folder of the .exe files> [type_at_waits]

The Linux program is driven by the harness's own driver, type_at_waits (by
default the Linux build's tests/harness/type_at_waits), which types each
step once the program waits for it.
"""

import os
import re
import subprocess
import sys
import time

from pty_driver import Terminal

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
TIME_LIMIT = 60  # seconds for one run, Wine's start included

# What is typed at each wait, in order. Each is typed at the Wine console
# once its screen shows what the Linux program's showed at the same wait
# (type_at_waits --screens), so no prompt is named here.
DATEPLUS_YES = ["1 1 2004\r", "1", "2\r", "1", "13\r", "1", "7\r", "x"]
# An arrow key is one key and no; then no, yes and the days.
DATEPLUS_ARROW = ["15 12 2003\r", "\x1b[A", "2", "1", "80\r", " "]
RATIONALS_MIXED = ["1", "2 1 3\r", "x"]
RATIONALS_FRACTION = ["2", "12 5\r", "x"]

# A key and the line after it typed in one write: both consoles show the
# line when the number read takes it.
DATEPLUS_TOGETHER = ["15 12 2003\r", "2", "2", "180\r", " "]
RATIONALS_TOGETHER = ["212 5\r", "x"]

RUNS = [
    ("dateplus, every question answered yes", "dateplus", DATEPLUS_YES),
    ("dateplus, an arrow key at a question", "dateplus", DATEPLUS_ARROW),
    ("rationals, mixed number to fraction", "rationals", RATIONALS_MIXED),
    ("rationals, fraction to mixed number", "rationals", RATIONALS_FRACTION),
    ("dateplus, key and line in one write", "dateplus", DATEPLUS_TOGETHER),
    ("rationals, key and line in one write", "rationals", RATIONALS_TOGETHER),
]


class Screen:
    """The text a terminal shows: printable characters, CR, LF, backspace,
    and the CSI sequences that move the cursor or erase."""

    def __init__(self):
        self.rows = [[]]
        self.row = self.col = 0

    def _put(self, char):
        line = self.rows[self.row]
        line.extend(" " * (self.col + 1 - len(line)))
        line[self.col] = char
        self.col += 1

    def _goto(self, row, col):
        self.row, self.col = max(row, 0), max(col, 0)
        while len(self.rows) <= self.row:
            self.rows.append([])

    def feed(self, text):
        for match in re.finditer(r"\x1b\[([0-9;?]*)([@-~])|\x1b\][^\x07]*\x07|\x1b.|[\s\S]", text):
            token = match.group(0)
            if match.group(2):
                self._csi(match.group(1), match.group(2))
            elif token.startswith("\x1b"):
                continue
            elif token == "\r":
                self.col = 0
            elif token == "\n":
                self._goto(self.row + 1, self.col)
            elif token == "\b":
                self.col = max(self.col - 1, 0)
            elif token >= " ":
                self._put(token)

    def _csi(self, params, final):
        if params.startswith("?"):
            return
        numbers = [int(p) if p else 0 for p in params.split(";")] if params else []
        n = max(numbers[0], 1) if numbers else 1
        if final == "C":
            self.col += n
        elif final == "D":
            self.col = max(self.col - n, 0)
        elif final == "A":
            self._goto(self.row - n, self.col)
        elif final == "B":
            self._goto(self.row + n, self.col)
        elif final == "G":
            self.col = n - 1
        elif final in "Hf":
            row = numbers[0] if numbers else 1
            col = numbers[1] if len(numbers) > 1 else 1
            self._goto(max(row, 1) - 1, max(col, 1) - 1)
        elif final == "K":
            mode = numbers[0] if numbers else 0
            line = self.rows[self.row]
            if mode == 0:
                del line[self.col:]
            else:
                self.rows[self.row] = [] if mode == 2 else [" "] * min(self.col + 1, len(line)) + line[self.col + 1:]
        elif final == "J" and numbers and numbers[0] == 2:
            self.rows = [[] for _ in self.rows]

    def text(self):
        lines = ["".join(line).rstrip() for line in self.rows]
        return "\n".join(lines).strip("\n")


def linux_run(driver, program, steps):
    """The Linux program's screen text at its end, the screen at each wait
    where a step was typed, and its trouble; each step typed once the
    program waits for it. The driver prints the lines the terminal shows."""
    done = subprocess.run([driver, program, *steps], capture_output=True, timeout=TIME_LIMIT, check=False)
    waits = subprocess.run([driver, "--screens", program, *steps], capture_output=True,
                           timeout=TIME_LIMIT, check=False)
    trouble = (done.stderr + waits.stderr).decode(errors="replace").strip()
    screens = [screen.strip("\n") for screen in waits.stdout.decode("latin-1").split("\f\n")[:-1]]
    if not trouble and len(screens) != len(steps):
        trouble = f"{len(screens)} screens at waits for {len(steps)} steps"
    return done.stdout.decode("latin-1").strip("\n"), screens, trouble


def wine_run(command, steps, screens):
    """Runs the command at a new pseudo-terminal, typing each step once the
    screen is the Linux program's at the same wait and the terminal is in
    key mode; returns (screen text, exit status, trouble). Wine's console
    takes over the terminal only when the program first reads it, and what
    arrives before goes through the terminal's own line editing."""
    terminal = Terminal(command, dict(os.environ, TERM="xterm"), rows=50, columns=100)
    screen = Screen()
    raw = b""
    deadline = time.monotonic() + TIME_LIMIT
    pending = list(zip(screens, steps))
    trouble = ""
    while True:
        if time.monotonic() > deadline:
            trouble = "past the time limit waiting for the screen " + repr(pending[0][0] if pending else "the end")
            terminal.kill()
            break
        data = terminal.read(0.05)
        if data is None:
            break
        if data:
            raw += data
            screen = Screen()
            screen.feed(raw.decode("utf-8", errors="replace"))
        if pending and screen.text() == pending[0][0] and terminal.key_mode():
            terminal.type(pending.pop(0)[1].encode())
    status = terminal.end()
    if pending and not trouble:
        trouble = "ended before the screen " + repr(pending[0][0]) + "; it showed " + repr(screen.text())
    return screen.text(), status, trouble


def main():
    linux_build, windows_programs = sys.argv[1], sys.argv[2]
    driver = sys.argv[3] if len(sys.argv) > 3 else f"{linux_build}/tests/harness/type_at_waits"
    if not os.access(driver, os.X_OK):
        print(f"no driver at {driver}: build the Linux tests first")
        return 2
    failures = 0
    for name, program, steps in RUNS:
        expected, screens, linux_trouble = linux_run(driver, f"{linux_build}/{program}/{program}", steps)
        shown, status, trouble = wine_run([WINE, f"{windows_programs}/{program}.exe"], steps, screens)
        if linux_trouble or trouble or status != 0 or shown != expected:
            failures += 1
            print(f"FAIL: {name} (status {status}) {linux_trouble} {trouble}")
            print("--- Linux\n" + expected + "\n--- Windows\n" + shown)
        else:
            print(f"ok: {name}")
    if failures:
        print(f"{failures} Windows key runs failed")
        return 1
    print("every Windows key run showed the Linux dialogue")
    return 0


if __name__ == "__main__":
    sys.exit(main())
