"""Files a run sends to the workers: each program (the referee, the engines,
datagen) and data file, whether a word of its own or the value of an option
(EvalFile=FILE), is read once and named by its SHA-256. Its content is
scattered to one worker, not to every one; a task carries a handle without
the data, and the first task on a machine whose cache lacks the file
fetches it from there (see tasks.py), so that each machine keeps one copy,
on disk, and no other worker holds one in memory. Should that worker be
lost, renew() scatters the file again.
"""
import hashlib
import os


def file_part(word):
    """(prefix, path) of a word that names a file, whole (prefix "") or as
    the value of NAME=FILE; None for any other word."""
    if os.path.isfile(word):
        return "", word
    name, sep, value = word.partition("=")
    if sep and name and os.path.isfile(value):
        return name + "=", value
    return None


def file_key(word):
    """What a run's saved plan records for a word: a file by its content,
    so that another file at the same path is not taken for it."""
    part = file_part(word)
    if part is None:
        return word
    h = hashlib.sha256()
    with open(part[1], "rb") as f:
        while block := f.read(1 << 20):
            h.update(block)
    return part[0] + "sha256:" + h.hexdigest()


class Shipment:
    def __init__(self, client):
        self.client = client
        self.files = []  # (digest, name, mode, key of the data), indexed by the tasks
        self.given = {}  # index in files: the path as given here
        self.futures = []  # the data, alive on the cluster while the run holds them
        self.by_path = {}

    def add(self, path):
        """The index of the file at path in self.files, shipping it once."""
        real = os.path.realpath(path)
        if real in self.by_path:
            return self.by_path[real]
        digest, future = self._scatter(real)
        self.futures.append(future)
        self.files.append((digest, os.path.basename(real), os.stat(real).st_mode, future.key))
        self.by_path[real] = len(self.files) - 1
        self.given[len(self.files) - 1] = path
        return self.by_path[real]

    def _scatter(self, real):
        with open(real, "rb") as f:
            data = f.read()
        return hashlib.sha256(data).hexdigest(), self.client.scatter(data, hash=False)

    def renew(self):
        """Scatters again each file whose worker was lost; whether there was
        one. The tasks submitted after it fetch the new copy."""
        renewed = False
        for real, i in self.by_path.items():
            if self.futures[i].status == "finished":
                continue
            digest, name, mode, _ = self.files[i]
            again, future = self._scatter(real)
            if again != digest:
                raise SystemExit("cluster: %s changed during the run" % self.given[i])
            self.futures[i] = future
            self.files[i] = (digest, name, mode, future.key)
            renewed = True
        return renewed

    def word(self, word):
        """A word as the tasks take it: the index of the file it names, or
        (NAME=, index) for the value of an option, or the word itself."""
        part = file_part(word)
        if part is None:
            return word
        index = self.add(part[1])
        return (part[0], index) if part[0] else index

    def words(self, command):
        """A command split into words, each as word() gives it."""
        return [self.word(w) for w in command.split()]
