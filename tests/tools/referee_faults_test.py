"""The referee against an engine that misbehaves on purpose
(tools/referee/faulty_engine.py): one game with the faulty engine first,
which must be reported as the engine's fault of the expected kind in the
printed report, the fault log and the JSON summary, with exit status 1.

    referee_faults_test.py REFEREE ENGINE MODE NTH "COUNT NAME"
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FAULTY = os.path.join(ROOT, "tools", "referee", "faulty_engine.py")


def main():
    referee, engine, mode, nth, count_name = sys.argv[1:6]
    problems = []
    with tempfile.TemporaryDirectory(prefix="marvolt-referee-faults-") as work:
        summary, log = os.path.join(work, "summary.json"), os.path.join(work, "faults.log")
        first = " ".join(shlex.quote(w) for w in (sys.executable, FAULTY, mode, nth, engine))
        run = subprocess.run([referee, "--first", first, "--second", engine, "--games", "1", "--tc", "1+0.01",
                              "--hang-grace", "2000", "--max-plies", "16", "--ponder", "--summary-json", summary,
                              "--log", log], cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=120)
        if run.returncode != 1:
            problems.append("exit status %d, not 1" % run.returncode)
        fault = {"illegal moves": "illegal move", "time forfeits": "time forfeit", "crashes": "crash",
                 "hangs": "hang", "protocol faults": "protocol"}[count_name]
        if "game 1: first engine: %s: " % fault not in run.stdout:
            problems.append("no line for the %s in the report" % fault)
        if not os.path.exists(log) or "fault: first engine: %s: " % fault not in open(log).read():
            problems.append("no %s in the fault log" % fault)
        try:
            with open(summary) as f:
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
