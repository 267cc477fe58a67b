"""What the Dask workers run: one referee run of a few game pairs, or one
data-generation chunk, with the native tools. Uses the standard library
and the worker's own Dask only, and is sent to the workers by value, so a
worker machine needs Dask and nothing of this checkout.

Programs and files come as (digest, name, mode, data), the data either
the bytes or the key of the Dask data that holds them, and are kept in a
per-user cache on the worker (MARVOLT_CLUSTER_CACHE, else
~/.cache/marvolt-cluster) under their SHA-256, so each is fetched and
written once per machine and the same build is never confused with
another. The cache must be the user's own and writable by nobody else, and
a cached file is checked against its digest before its first use in each
worker process and whenever it is not the file then checked (another
inode, size, modification or change time).
"""
import contextlib
import ctypes
import fcntl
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
import threading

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


# The cached files this process has hashed: path -> (digest, what stat
# said of the file hashed). A file written anew is another inode or has
# another change time, which no one can set back.
_checked = {}


def _identity(st):
    return st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns


def _verified(path, digest):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    except OSError:
        return False
    with os.fdopen(fd, "rb") as f:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode) or not _own(st):
            return False
        if _checked.get(path) == (digest, _identity(st)):
            return True
        try:
            if _sha256(f) != digest:
                return False
        except OSError:
            return False
        _checked[path] = (digest, _identity(st))
        return True


def _fetch(key):
    # The driver's copy, from the workers that hold it.
    from distributed import Future, get_client
    try:
        return Future(key, client=get_client()).result(timeout=600)
    except Exception as e:
        raise RuntimeError("a shipped file is no longer on the cluster (%s: %s): every worker that held it is "
                           "gone; run the same command again" % (type(e).__name__, e))


@contextlib.contextmanager
def _locked(folder):
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def materialise(shipped):
    """The worker-local path of a shipped file, written on first use by one
    worker of the machine while the others wait. A file already there is
    used only if its content has the digest it is filed under; any other is
    replaced."""
    digest, name, mode, data = shipped
    folder = _private_folder(os.path.join(_cache(), digest), False)
    path = os.path.join(folder, name)
    if _verified(path, digest):
        return path
    with _locked(folder):
        if _verified(path, digest):  # another worker of this machine wrote it
            return path
        if not isinstance(data, bytes):
            data = _fetch(data)
        if hashlib.sha256(data).hexdigest() != digest:
            raise RuntimeError("%s arrived damaged: its content is not the one the driver sent" % name)
        fd, part = tempfile.mkstemp(dir=folder, prefix="." + name)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(part, mode & 0o755)
        os.replace(part, path)
    return path


def _word(word, files):
    """A word of a command as the driver sent it (see shipping.py), with
    each shipped file's cached path in it."""
    if isinstance(word, int):
        return materialise(files[word])
    if isinstance(word, tuple):
        return word[0] + materialise(files[word[1]])
    return word


def _die_with_worker():
    # A worker killed outright must not leave its referee or generator
    # playing on; the engines then see their input close and quit.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _wanted():
    """Whether the task this thread runs is still wanted: Dask cannot stop a
    running task, and marks it cancelled when its driver cancels it or is
    gone (killed, its machine lost)."""
    try:
        from distributed import get_worker
        from distributed.worker import thread_state
        task = get_worker().state.tasks.get(thread_state.key)
    except Exception:  # not in a worker's task (a test, an older Dask): run to the end
        return True
    return task is not None and task.state not in ("cancelled", "released", "forgotten")


class Cancelled(Exception):
    pass


def _run(argv, cwd):
    # A session of its own: a Ctrl-C at the driver's terminal is the
    # driver's to handle, the tool dies with its worker, and a task no
    # longer wanted stops the tool with its engines at once rather than
    # keeping a worker of the farm from the next run's tasks.
    with subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=_die_with_worker, start_new_session=True) as tool:
        output = []
        readers = [threading.Thread(target=lambda f=f: output.append((f, f.read())), daemon=True)
                   for f in (tool.stdout, tool.stderr)]
        for r in readers:
            r.start()
        while True:
            try:
                tool.wait(timeout=1)
                break
            except subprocess.TimeoutExpired:
                if not _wanted():
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(tool.pid, signal.SIGKILL)
                    tool.wait()
                    raise Cancelled("the task was cancelled")
        for r in readers:
            r.join()
    texts = dict(output)
    # Engine text passes through the tools' output: one bad byte must not
    # fail the task.
    return subprocess.CompletedProcess(argv, tool.returncode, _text(texts[tool.stdout]), _text(texts[tool.stderr]))


def _text(data):
    return data.decode("utf-8", "replace")


def _read_text(path):
    with open(path, "rb") as f:
        return _text(f.read())


def _command(words, files):
    """An engine command with every shipped file's name put back as its cached path."""
    return " ".join(_word(w, files) for w in words)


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
    index of each file in arguments to the path the driver was given for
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
            if not isinstance(a, str):
                index = a if isinstance(a, int) else a[1]
                cached[materialise(files[index])] = names[index]
            argv.append(_word(a, files))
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
        argv += [_word(a, files) for a in arguments]
        run = _run(argv, work)
        done = _DONE.search(run.stderr)
        if run.returncode != 0 or not done or int(done.group(1)) < positions:
            raise RuntimeError("datagen failed (status %d): %s" % (run.returncode, run.stderr[-2000:]))
        with open(out, "rb") as f:
            data = f.read()
        return {"data": data, "positions": int(done.group(1)), "games": int(done.group(2))}
