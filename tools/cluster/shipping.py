"""Files a run sends to the workers: each program (the referee, the engines,
datagen) and data file is read once, named by its SHA-256 and scattered to
every worker once; the tasks refer to it by that handle (see tasks.py).
"""
import hashlib
import os


def file_key(word):
    """What a run's saved plan records for a word: a file by its content,
    so that another file at the same path is not taken for it."""
    if not os.path.isfile(word):
        return word
    with open(word, "rb") as f:
        return "sha256:" + hashlib.sha256(f.read()).hexdigest()


class Shipment:
    def __init__(self, client):
        self.client = client
        self.files = []  # (digest, name, mode, future), indexed by the tasks
        self.by_path = {}

    def add(self, path):
        """The index of the file at path in self.files, shipping it once."""
        real = os.path.realpath(path)
        if real in self.by_path:
            return self.by_path[real]
        with open(real, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        future = self.client.scatter(data, broadcast=True, hash=False)
        self.files.append((digest, os.path.basename(real), os.stat(real).st_mode, future))
        self.by_path[real] = len(self.files) - 1
        return self.by_path[real]

    def words(self, command):
        """A command split into words, with the index of each word that names a file."""
        return [self.add(w) if os.path.isfile(w) else w for w in command.split()]
