"""What the Dask workers run: one referee run of a few game pairs, or one
data-generation chunk, with the native tools. Uses the standard library
only and is sent to the workers by value, so a worker machine needs Dask and
nothing of this checkout.

Programs and files come as (digest, name, mode, data) and are kept in a
per-user cache on the worker (MARVOLT_CLUSTER_CACHE, else
~/.cache/marvolt-cluster) under their SHA-256, so each is written once per
machine and the same build is never confused with another. The cache must
be the user's own and writable by nobody else, and a cached file is
checked against its digest before each use.
"""
import contextlib
import ctypes
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile

_PR_SET_PDEATHSIG = 1


def cache_dir():
    return os.environ.get("MARVOLT_CLUSTER_CACHE") or os.path.join(
        os.path.expanduser("~"), ".cache", "marvolt-cluster")


def _own(st):
    return st.st_uid == os.getuid() and not st.st_mode & 0o022


def _private_folder(path, follow):
    """path as a folder of this user's that nobody else may write, made if
    missing; anything else is refused, since whoever can write there
    chooses what runs here."""
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    st = os.stat(path) if follow else os.lstat(path)
    if not stat.S_ISDIR(st.st_mode) or not _own(st):
        raise RuntimeError("the cluster cache %s is not a folder of this user's that only this user may write "
                           "(MARVOLT_CLUSTER_CACHE names another)" % path)
    return path


def _cache():
    os.makedirs(os.path.dirname(os.path.abspath(cache_dir())), exist_ok=True)
    return _private_folder(cache_dir(), True)


def _work_root():
    return _private_folder(os.path.join(_cache(), "tasks"), False)


def _alive(pid):
    # A killed worker that its parent has not reaped yet is gone all the same.
    if os.path.isdir("/proc/self"):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except FileNotFoundError:
            return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def sweep():
    """Removes the work folders that tasks of this machine left behind when
    their worker died (killed, or closed with a cancelled task running).
    Each is named KIND-PID-HOST-RANDOM by the worker that made it: a cache
    shared by several machines keeps the others' folders."""
    root = _work_root()
    host = socket.gethostname()
    for name in os.listdir(root):
        parts = name.split("-")
        if len(parts) >= 4 and parts[1].isdigit() and "-".join(parts[2:-1]) == host and not _alive(int(parts[1])):
            shutil.rmtree(os.path.join(root, name), ignore_errors=True)


@contextlib.contextmanager
def _work_folder(kind):
    sweep()
    work = tempfile.mkdtemp(prefix="%s-%d-%s-" % (kind, os.getpid(), socket.gethostname()), dir=_work_root())
    try:
        yield work
    finally:
        shutil.rmtree(work, ignore_errors=True)


def _sha256(f):
    h = hashlib.sha256()
    while block := f.read(1 << 20):
        h.update(block)
    return h.hexdigest()


def _verified(path, digest):
    try:
        st = os.lstat(path)
        if not stat.S_ISREG(st.st_mode) or not _own(st):
            return False
        with open(path, "rb") as f:
            return _sha256(f) == digest
    except OSError:
        return False


def materialise(shipped):
    """The worker-local path of a shipped file, written on first use. A
    file already there is used only if its content has the digest it is
    filed under; any other is replaced."""
    digest, name, mode, data = shipped
    folder = _private_folder(os.path.join(_cache(), digest), False)
    path = os.path.join(folder, name)
    if _verified(path, digest):
        return path
    if hashlib.sha256(data).hexdigest() != digest:
        raise RuntimeError("%s arrived damaged: its content is not the one the driver sent" % name)
    fd, part = tempfile.mkstemp(dir=folder, prefix="." + name)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.chmod(part, mode & 0o755)
    os.replace(part, path)  # workers of one machine may race; either copy is whole
    return path


def _die_with_worker():
    # A worker killed outright must not leave its referee or generator
    # playing on; the engines then see their input close and quit.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _run(argv, cwd):
    # A session of its own: a Ctrl-C at the driver's terminal is the
    # driver's to handle, and the tool dies with its worker.
    run = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, preexec_fn=_die_with_worker, start_new_session=True)
    # Engine text passes through the tools' output: one bad byte must not
    # fail the task.
    run.stdout, run.stderr = _text(run.stdout), _text(run.stderr)
    return run


def _text(data):
    return data.decode("utf-8", "replace")


def _read_text(path):
    with open(path, "rb") as f:
        return _text(f.read())


def _command(words, files):
    """An engine command with every shipped file's name put back as its cached path."""
    return " ".join(materialise(files[w]) if isinstance(w, int) else w for w in words)


def _tag_text(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def _given_names(pgn, cached):
    """The PGN with each cached path in its tags (the Opening tag names the
    openings file) put back as the driver gave it: a worker's cache path
    says nothing and shows its home folder."""
    pairs = [(_tag_text(path), _tag_text(given)) for path, given in cached.items()]
    lines = pgn.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("["):
            for path, given in pairs:
                line = line.replace(path, given)
            lines[i] = line
    return "\n".join(lines)


def play_pairs(referee, files, first, second, arguments, names, skip, games):
    """Games skip+1 .. skip+games of the match's schedule; names maps the
    index of each file in arguments to the word the driver was given for
    it. Returns the referee's summary (its --summary-json: wdl, pairs,
    endings, faults by engine and kind, fault_lines) with the PGN text;
    raises if the referee itself failed (its status 1 only says that an
    engine was at fault)."""
    with _work_folder("match") as work:
        summary_path = os.path.join(work, "summary.json")
        argv = [materialise(referee), "--first", _command(first, files), "--second", _command(second, files),
                "--skip", str(skip), "--games", str(games), "--concurrency", "1",
                "--progress", str(games), "--pgn", os.path.join(work, "games.pgn"), "--summary-json", summary_path]
        cached = {}
        for a in arguments:
            if isinstance(a, int):
                cached[materialise(files[a])] = names[a]
            argv.append(materialise(files[a]) if isinstance(a, int) else a)
        run = _run(argv, work)
        try:
            result = json.loads(_read_text(summary_path))
        except (OSError, ValueError):
            result = None
        if run.returncode not in (0, 1) or not isinstance(result, dict) or result.get("games") != games:
            raise RuntimeError("referee failed (status %d): %s" % (run.returncode, run.stderr[-2000:]
                                                                   or run.stdout[-2000:]))
        result["pgn"] = _given_names(_read_text(os.path.join(work, "games.pgn")), cached)
        return result


_DONE = re.compile(r"datagen: done: positions (\d+) .* games (\d+) \((\d+) dropped[,)]")


def generate_chunk(datagen, files, arguments, seed, positions):
    """One chunk: datagen with one worker from a fresh file, stopped after
    `positions` positions (the game under way is finished, so no game is
    cut). Returns the data and its counts."""
    with _work_folder("datagen") as work:
        out = os.path.join(work, "chunk")
        argv = [materialise(datagen), "--workers", "1", "--seed", str(seed), "--positions", str(positions),
                "--output", out]
        for a in arguments:
            argv.append(materialise(files[a]) if isinstance(a, int) else a)
        run = _run(argv, work)
        done = _DONE.search(run.stderr)
        if run.returncode != 0 or not done or int(done.group(1)) < positions:
            raise RuntimeError("datagen failed (status %d): %s" % (run.returncode, run.stderr[-2000:]))
        with open(out, "rb") as f:
            data = f.read()
        return {"data": data, "positions": int(done.group(1)), "games": int(done.group(2))}
