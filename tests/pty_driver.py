"""A program at a new pseudo-terminal: it is started, and what its terminal
shows is read. For what the harness does not run: Wine's console
(tests/wine_keys.py) and a README command under luit
(tests/at_a_terminal.py). (Native programs are driven by the harness
itself, tests/harness/type_at_waits.)"""

import fcntl
import os
import pty
import select
import struct
import termios


class Terminal:
    """The command running at the slave side; `master` is ours."""

    def __init__(self, command, env=None, rows=None, columns=None):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.execve(command[0], command, os.environ if env is None else env)
        if rows is not None:
            fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def read(self, seconds):
        """What the terminal shows within the given time: b"" when nothing
        came, None once the program has ended and nothing more can come."""
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return b""
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: no one has the terminal open any more
            return None
        return data or None

    def type(self, text):
        os.write(self.master, text)

    def key_mode(self):
        return not termios.tcgetattr(self.master)[3] & termios.ICANON

    def kill(self):
        os.kill(self.pid, 9)

    def end(self):
        """Reaps the program and closes the terminal; returns its wait status."""
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return status
