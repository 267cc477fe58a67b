"""The tools under a file size limit (ulimit -f), with the default action
of SIGXFSZ as a shell leaves it: each says why the write failed and exits
with its failure status, keeps only whole records (whole games in a PGN,
whole games of text on standard output, of datagen's .mvg) and leaves no
temporary file.

    file_limit_test.py REFEREE ENGINE PGN_CHECK DATACONV TRAINER DATAGEN FIXTURE_FOLDER
"""
import glob
import os
import resource
import subprocess
import sys
import tempfile


def limited(limit):
    # subprocess gives the child the default SIGXFSZ (restore_signals).
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))


def main():
    referee, engine, pgn_check, dataconv, trainer, datagen, fixtures = sys.argv[1:8]
    game_text = os.path.join(fixtures, "one_game.txt")
    problems = []
    with tempfile.TemporaryDirectory(prefix="marvolt-file-limit-") as work:
        path = lambda name: os.path.join(work, name)
        with open(game_text, "rb") as f:
            one_game = f.read()
        subprocess.run([dataconv, game_text, path("one.mvg")], check=True, capture_output=True)
        subprocess.run([dataconv] + [path("one.mvg")] * 4 + [path("four.mvg")], check=True, capture_output=True)
        match = [referee, "--first", engine, "--second", engine, "--games", "4", "--nodes", "300", "--tc", "60+0",
                 "--max-plies", "20"]
        train = [trainer, "--data", game_text, "--out", path("run"), "--epochs", "1", "--batch", "8",
                 "--validation", "1", "--check", "1", "--threads", "1"]
        too_large = "File too large"
        # (name, command, limit in bytes, standard output to this file or
        # None, exit status, text on standard error, the file that must hold
        # only whole records)
        cases = [
            ("referee --pgn", match + ["--pgn", path("games.pgn")], 1300, None, 2, too_large, "games.pgn"),
            ("referee --summary-json", match + ["--summary-json", path("summary.json")], 200, None, 2, too_large,
             None),
            ("referee's report", match, 100, "report.txt", 2, "report on standard output could not be written", None),
            ("dataconv to a file", [dataconv, path("four.mvg"), path("games.txt")], 1500, None, 1, too_large, None),
            ("dataconv to standard output", [dataconv, path("four.mvg"), "-"], 1500, "stdout.txt", 1, too_large,
             "stdout.txt"),
            ("trainer", train, 1 << 20, None, 1, too_large, None),
            ("datagen", [datagen, "--output", path("data.mvg"), "--workers", "1", "--nodes", "300", "--seed", "7",
                         "--positions", "3000"], 3000, None, 1, too_large, "data.mvg"),
        ]
        for name, command, limit, stdout_file, status, message, whole in cases:
            out = open(path(stdout_file), "wb") if stdout_file else subprocess.PIPE
            try:
                run = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                     preexec_fn=limited(limit), timeout=300)
            finally:
                if stdout_file:
                    out.close()
            stderr = run.stderr.decode(errors="replace")
            if run.returncode != status:
                problems.append("%s: exit status %d, not %d\n%s" % (name, run.returncode, status, stderr))
            elif message not in stderr:
                problems.append("%s: standard error does not say why:\n%s" % (name, stderr))
            if name.startswith("referee") and not stdout_file and b"first engine: +" not in run.stdout:
                problems.append("%s: no report" % name)
            left = glob.glob(os.path.join(work, "**", "*.part-*"), recursive=True)
            if left:
                problems.append("%s: temporary files left: %s" % (name, left))
                for f in left:
                    os.remove(f)
            if whole == "games.pgn":
                check = subprocess.run([pgn_check, path(whole)], capture_output=True, text=True)
                games = open(path(whole), encoding="utf-8").read().count("[Event ")
                if check.returncode != 0 or not 0 < games < 4:
                    problems.append("%s: %d games, pgn_check: %s" % (name, games, check.stdout))
            elif whole == "data.mvg":
                check = subprocess.run([dataconv, path(whole), path("data.txt")], capture_output=True, text=True)
                if check.returncode != 0 or not os.path.getsize(path("data.txt")):
                    problems.append("%s: not whole games: %s" % (name, check.stderr))
            elif whole == "stdout.txt":
                with open(path(whole), "rb") as f:
                    text = f.read()
                if text != one_game * (len(text) // len(one_game)):
                    problems.append("%s: %d bytes, not whole games" % (name, len(text)))
        for name in ("summary.json", "games.txt", "run/best.nnue", "run/epoch-1.nnue", "run/checkpoint.bin"):
            if os.path.exists(path(name)):
                problems.append("%s was written past the limit" % name)
    if problems:
        print("\n".join("FAIL: " + p for p in problems))
        return 1
    print("%d tools stopped by the file size limit as they should be" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
