"""The referee against an engine that misbehaves on purpose
(tools/referee/faulty_engine.py): one game with the faulty engine first,
which must be reported as the engine's fault of the expected kind in the
printed report, the fault log and the JSON summary, with exit status 1;
the PGN must pass pgn_check and hold only UTF-8 without NUL, and no process
that the engine started may outlive the match.

    referee_faults_test.py REFEREE ENGINE PGN_CHECK MODE NTH "COUNT NAME"
"""
import json
import os
import shlex
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FAULTY = os.path.join(ROOT, "tools", "referee", "faulty_engine.py")


def pgn_problems(pgn_check, pgn):
    try:
        with open(pgn, "rb") as f:
            data = f.read()
    except OSError as e:
        return ["no PGN: %r" % e]
    problems = []
    if b"\0" in data:
        problems.append("a NUL in the PGN")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append("the PGN is not UTF-8: %s" % e)
    check = subprocess.run([pgn_check, pgn], capture_output=True, text=True, errors="replace", timeout=60)
    if check.returncode != 0:
        problems.append("pgn_check: %s" % check.stdout.strip())
    return problems


def lingering(pid_file):
    """The process the engine left behind, if it still runs (then ended here)."""
    if not os.path.exists(pid_file):
        return []
    pid = int(open(pid_file).read())
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return []
    if state in ("Z", "X"):
        return []
    os.kill(pid, signal.SIGKILL)
    return ["the engine's process %d outlived the match" % pid]


def main():
    referee, engine, pgn_check, mode, nth, count_name = sys.argv[1:7]
    problems = []
    with tempfile.TemporaryDirectory(prefix="marvolt-referee-faults-") as work:
        summary, log = os.path.join(work, "summary.json"), os.path.join(work, "faults.log")
        pgn = os.path.join(work, "games.pgn")
        first = " ".join(shlex.quote(w) for w in (sys.executable, FAULTY, mode, nth, engine))
        run = subprocess.run([referee, "--first", first, "--second", engine, "--games", "1", "--tc", "1+0.01",
                              "--hang-grace", "2000", "--max-plies", "16", "--ponder", "--summary-json", summary,
                              "--log", log, "--pgn", pgn], cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=120)
        if run.returncode != 1:
            problems.append("exit status %d, not 1" % run.returncode)
        fault = {"illegal moves": "illegal move", "time forfeits": "time forfeit", "crashes": "crash",
                 "hangs": "hang", "protocol faults": "protocol"}[count_name]
        if "game 1: first engine: %s: " % fault not in run.stdout:
            problems.append("no line for the %s in the report" % fault)
        if not os.path.exists(log) or "fault: first engine: %s: " % fault not in open(log, errors="replace").read():
            problems.append("no %s in the fault log" % fault)
        problems += pgn_problems(pgn_check, pgn)
        problems += lingering(os.path.join(work, "lingering.pid"))
        try:
            with open(summary, encoding="utf-8") as f:
                data = json.load(f)
            if data["games"] != 1:
                problems.append("the summary counts %d games" % data["games"])
            if data["faults"]["first"][count_name] < 1:
                problems.append("the summary counts no %s of the first engine: %s" % (count_name, data["faults"]))
            if any(data["faults"]["second"].values()):
                problems.append("the summary blames the second engine: %s" % data["faults"]["second"])
        except (OSError, ValueError, KeyError) as e:
            problems.append("no readable summary: %r" % e)
    if problems:
        print(run.stdout + run.stderr)
        print("\n".join("FAIL: " + p for p in problems))
        return 1
    print("%s: reported as %s, exit status 1" % (mode, fault))
    return 0


if __name__ == "__main__":
    sys.exit(main())
