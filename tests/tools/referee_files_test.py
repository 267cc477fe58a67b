"""The referee's files under failing writes: a PGN, fault log or summary
that cannot be written (a missing folder, a full device) is named on
standard error with exit status 2, and a file that is no regular file (a
pipe) is written in place, never replaced. A second run adds its games to
the PGN of the first.

    referee_files_test.py REFEREE ENGINE
"""
import json
import os
import shlex
import stat
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FAULTY = os.path.join(ROOT, "tools", "referee", "faulty_engine.py")


class PipeReader(threading.Thread):
    """Reads a FIFO whole."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.data = path, b""

    def run(self):
        with open(self.path, "rb") as f:
            self.data = f.read()

    def finish(self):
        # A reader still waiting in open (nothing opened the pipe) is let go.
        if self.is_alive():
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        self.join(5)


def main():
    referee, engine = sys.argv[1:3]
    problems = []
    with tempfile.TemporaryDirectory(prefix="marvolt-referee-files-") as work:
        missing = os.path.join(work, "no such folder")
        fifo = os.path.join(work, "summary.fifo")
        faulty = " ".join(shlex.quote(w) for w in (sys.executable, FAULTY, "illegal", "1", engine))
        full = "/dev/full" if os.path.exists("/dev/full") and stat.S_ISCHR(os.stat("/dev/full").st_mode) else None
        # (name, arguments, through the FIFO, exit status, text on standard error)
        cases = [
            ("PGN in a missing folder", ["--pgn", os.path.join(missing, "g.pgn")], False, 2, "no such folder/g.pgn"),
            ("log in a missing folder", ["--log", os.path.join(missing, "f.log")], False, 2, "no such folder/f.log"),
            ("summary in a missing folder", ["--summary-json", os.path.join(missing, "s.json")], False, 2,
             "no such folder/s.json"),
            ("summary to a pipe", ["--summary-json", fifo], True, 0, None),
        ]
        if full:
            cases += [
                ("PGN on a full device", ["--pgn", full], False, 2, "cannot write /dev/full"),
                ("log on a full device", ["--log", full, "--first", faulty], False, 2, "cannot write /dev/full"),
                ("summary on a full device", ["--summary-json", full], False, 2, "/dev/full"),
            ]
        command = [referee, "--first", engine, "--second", engine, "--games", "2", "--nodes", "300", "--tc", "60+0",
                   "--max-plies", "4"]
        pipe_replaced = False
        for name, arguments, through_fifo, status, message in cases:
            # A referee that replaces what is not a regular file would
            # replace the machine's /dev/full as root: not tried then.
            if pipe_replaced and full in arguments:
                problems.append("%s: not tried" % name)
                continue
            reader = None
            if through_fifo:
                os.mkfifo(fifo)
                reader = PipeReader(fifo)
                reader.start()
            run = subprocess.run(command + arguments, cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, errors="replace", timeout=120)
            if reader:
                reader.finish()
                if not stat.S_ISFIFO(os.lstat(fifo).st_mode):
                    problems.append("%s: the pipe was replaced by a file" % name)
                    pipe_replaced = True
                try:
                    if json.loads(reader.data.decode())["games"] != 2:
                        problems.append("%s: the summary does not count 2 games" % name)
                except (ValueError, KeyError) as e:
                    problems.append("%s: no summary through the pipe: %r" % (name, e))
                os.remove(fifo)
            if full and not stat.S_ISCHR(os.stat(full).st_mode):
                problems.append("%s: /dev/full is no longer a device" % name)
                break
            if run.returncode != status:
                problems.append("%s: exit status %d, not %d\n%s" % (name, run.returncode, status, run.stderr))
            elif message and message not in run.stderr:
                problems.append("%s: standard error does not name %r:\n%s" % (name, message, run.stderr))
        pgn = os.path.join(work, "games.pgn")
        for _ in range(2):
            subprocess.run(command + ["--pgn", pgn], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=120)
        with open(pgn, encoding="utf-8") as f:
            rounds = [line for line in f if line.startswith("[Round ")]
        if len(rounds) != 4:
            problems.append("two runs of 2 games left %d games in the PGN" % len(rounds))
    if problems:
        print("\n".join("FAIL: " + p for p in problems))
        return 1
    print("%d cases reported as they should be" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
