"""The referee's files: a PGN, fault log or summary that cannot be written
(a missing folder) is named on standard error with exit status 2; one that
exists and is no regular file (a pipe, a device), that is another of its
files, the openings or an engine's program (the first word of --first or
--second, found as the shell finds it) is refused before any game, and
the file it names is left as it was. A second run adds its games to the
PGN of the first.

    referee_files_test.py REFEREE ENGINE
"""
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FAULTY = os.path.join(ROOT, "tools", "referee", "faulty_engine.py")


def contents(paths):
    return {p: open(p, "rb").read() for p in paths}


def main():
    referee, engine = sys.argv[1:3]
    problems = []
    with tempfile.TemporaryDirectory(prefix="marvolt-referee-files-") as work:
        missing = os.path.join(work, "no such folder")
        fifo = os.path.join(work, "games.fifo")
        os.mkfifo(fifo)
        # The engine is a copy, found through PATH by its bare name too: a
        # referee that wrote over it must not write over the build's.
        copy = os.path.join(work, "engine-copy")
        shutil.copy2(engine, copy)
        openings = os.path.join(work, "openings.txt")
        with open(openings, "w") as f:
            f.write("moves e2e4 e7e5\n")
        linked = os.path.join(work, "kept.pgn")
        with open(linked, "w") as f:
            f.write("")
        os.link(linked, os.path.join(work, "link.pgn"))
        kept = contents([copy, openings, linked])
        env = dict(os.environ, PATH=work + os.pathsep + os.environ.get("PATH", ""))
        faulty = " ".join(shlex.quote(w) for w in (sys.executable, FAULTY, "illegal", "1", engine))
        # (name, arguments, text on standard error); every case exits with 2.
        cases = [
            ("PGN in a missing folder", ["--pgn", os.path.join(missing, "g.pgn")], "no such folder/g.pgn"),
            ("log in a missing folder", ["--log", os.path.join(missing, "f.log"), "--first", faulty],
             "no such folder/f.log"),
            ("summary in a missing folder", ["--summary-json", os.path.join(missing, "s.json")],
             "no such folder/s.json"),
            ("PGN to a pipe", ["--pgn", fifo], "--pgn %s: a pipe, not a regular file" % fifo),
            ("summary to a pipe", ["--summary-json", fifo], "a pipe, not a regular file"),
            ("log to a device", ["--log", os.devnull], "--log %s: a device" % os.devnull),
            ("PGN in a folder", ["--pgn", work], "a folder, not a regular file"),
            ("PGN and summary one path", ["--pgn", "g.pgn", "--summary-json", "g.pgn"],
             "--pgn and --summary-json name the same file"),
            ("PGN and log two spellings", ["--pgn", "g.pgn", "--log", "%s/./g.pgn" % work],
             "--pgn and --log name the same file"),
            ("log a hard link of the PGN", ["--pgn", linked, "--log", "link.pgn"],
             "--pgn and --log name the same file"),
            ("summary the first engine", ["--first", copy, "--summary-json", copy],
             "is the program of --first"),
            ("PGN the second engine by PATH", ["--second", "engine-copy --flag", "--pgn", "./engine-copy"],
             "is the program of --second"),
            ("PGN the quoted engine", ["--second", "'%s'" % copy, "--pgn", copy], "is the program of --second"),
            ("log the openings", ["--openings", openings, "--log", openings], "--log %s is --openings" % openings),
        ]
        command = [referee, "--first", engine, "--second", engine, "--games", "2", "--nodes", "300", "--tc", "60+0",
                   "--max-plies", "4"]
        for name, arguments, message in cases:
            try:
                run = subprocess.run(command + arguments, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, errors="replace", timeout=60)
            except subprocess.TimeoutExpired:
                problems.append("%s: no answer in 60 s" % name)
                os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
                continue
            if run.returncode != 2:
                problems.append("%s: exit status %d, not 2\n%s" % (name, run.returncode, run.stderr))
            elif message not in run.stderr:
                problems.append("%s: standard error does not say %r:\n%s" % (name, message, run.stderr))
        if not stat.S_ISFIFO(os.lstat(fifo).st_mode):
            problems.append("the pipe was replaced")
        if contents(kept) != kept:
            problems.append("a refused run changed the engine, the openings or the PGN")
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
