"""A UCI engine as a child process for the tools' Python scripts: lines to
its input, lines from its output up to an awaited one, and a quit that
tells the peak memory of the whole run. Standard library only.

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
    from uci_engine import UciEngine
"""
import os
import subprocess
import time


class UciEngine:
    def __init__(self, command, arguments=()):
        self.started = time.perf_counter()
        self.process = subprocess.Popen([command, *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    @property
    def pid(self):
        return self.process.pid

    def send(self, *lines):
        for line in lines:
            self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def read_until(self, prefix):
        """Every line up to and with the first that begins with the prefix;
        stops the script if the output ends first."""
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit("the engine closed its output before " + prefix)
            lines.append(line.rstrip("\r\n"))
            if lines[-1].startswith(prefix):
                return lines

    def wait_for(self, prefix):
        """The first line that begins with the prefix."""
        return self.read_until(prefix)[-1]

    def ready(self, *lines):
        """Milliseconds from sending the lines and "isready" to "readyok"."""
        start = time.perf_counter()
        self.send(*lines, "isready")
        self.wait_for("readyok")
        return (time.perf_counter() - start) * 1000

    def resident_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def quit(self):
        """Ends the engine; the peak resident memory of its run, in KiB."""
        self.send("quit")
        self.process.stdin.close()
        for _ in self.process.stdout:
            pass
        _, status, usage = os.wait4(self.process.pid, 0)
        self.process.returncode = os.waitstatus_to_exitcode(status)
        return usage.ru_maxrss
