"""The files of a match on the cluster, beside its PGN: the counts file
(COUNTS, JSON: the totals, the match it counts, the tasks it holds and the
PGN's length after their games), the journal of the tasks finished since
it was last written (COUNTS.journal, one JSON line a task, appended) and
the lock that keeps a second driver off the match (COUNTS.lock).

Appending a task to the journal costs the same at the first task and the
ten-thousandth; the counts file is written anew (the journal folded in,
and emptied) only when the journal holds an eighth as many tasks as the
counts file, so that the whole cost per task stays bounded however long
the match, and at the end. Everything read back is checked, field by field
and against the PGN, before a game is cut or counted: a file that does
not add up is refused.
"""
import fcntl
import json
import mmap
import os

import stats

SIDES = ("first", "second")


class Damaged(Exception):
    pass


def _count(value, what):
    if type(value) is not int or value < 0:
        raise Damaged("%s is %r, not a count" % (what, value))
    return value


def _counts(value, length, what):
    if not isinstance(value, list) or len(value) != length:
        raise Damaged("%s is %r, not %d counts" % (what, value, length))
    return [_count(v, what) for v in value]


def _named_counts(value, what):
    if not isinstance(value, dict):
        raise Damaged("%s is %r, not counts by name" % (what, value))
    return {str(k): _count(v, "%s %r" % (what, k)) for k, v in value.items()}


class Totals:
    def __init__(self, sprt):
        self.wdl = [0, 0, 0]
        self.pairs = [0] * 5
        # By engine, then by the referee's names of the counts ("crashes", ...).
        self.faults = {side: {} for side in SIDES}
        self.endings = {}
        self.tasks = 0
        self.sprt = sprt
        self.verdict = None
        self.llr = 0.0

    @property
    def games(self):
        return sum(self.wdl)

    def add(self, r):
        """One task's counts (checked by task_counts)."""
        self.tasks += 1
        self.wdl = [a + b for a, b in zip(self.wdl, r["wdl"])]
        self.pairs = [a + b for a, b in zip(self.pairs, r["pairs"])]
        for side, counts in self.faults.items():
            for name, n in r["faults"][side].items():
                counts[name] = counts.get(name, 0) + n
        for name, n in r["endings"].items():
            self.endings[name] = self.endings.get(name, 0) + n
        self.test()

    def test(self):
        if self.sprt and not self.verdict:
            self.llr = self.sprt.llr(self.pairs)
            self.verdict = self.sprt.decide(self.llr)

    def line(self, total, running):
        elo = stats.pentanomial_elo(self.pairs)
        text = "[%d/%d] +%d =%d -%d" % (self.games, total, *self.wdl)
        if elo:
            text += ", Elo %s (95%%, %d pairs)" % (stats.estimate_text(*elo), sum(self.pairs))
        if self.sprt:
            text += ", LLR %.2f [%.2f, %.2f]" % (self.llr, self.sprt.lower, self.sprt.upper)
        faults = ", ".join("%s %d" % (side, sum(n.values())) for side, n in self.faults.items())
        return text + "; tasks done %d, queued or running %d; faults %s" % (self.tasks, running, faults)

    def record(self, requested):
        data = {"games": self.games, "requested": requested, "wdl": self.wdl, "pairs": self.pairs,
                "endings": self.endings, "faults": self.faults, "tasks": self.tasks}
        if self.sprt:
            data["sprt"] = {"elo0": self.sprt.elo0, "elo1": self.sprt.elo1, "alpha": self.sprt.alpha,
                            "beta": self.sprt.beta, "llr": self.llr, "lower": self.sprt.lower,
                            "upper": self.sprt.upper, "accepted": self.verdict}
        return data


def task_counts(r, games, what):
    """The counts of one task of `games` games (a referee summary or a
    journal line), checked: every game has its result and its ending, and
    the pairs are the task's whole pairs."""
    if not isinstance(r, dict):
        raise Damaged("%s is %r, not a task's counts" % (what, r))
    try:
        wdl, pairs = _counts(r["wdl"], 3, what + " wdl"), _counts(r["pairs"], 5, what + " pairs")
        endings = _named_counts(r["endings"], what + " endings")
        if not isinstance(r["faults"], dict):
            raise Damaged("%s faults is %r" % (what, r["faults"]))
        faults = {side: _named_counts(r["faults"].get(side, {}), "%s faults of the %s engine" % (what, side))
                  for side in SIDES}
    except KeyError as e:
        raise Damaged("%s has no %s" % (what, e))
    if sum(wdl) != games or sum(endings.values()) != games or sum(pairs) != games // 2:
        raise Damaged("%s does not add up to its %d games: wdl %s, pairs %s, endings %d" % (
            what, games, wdl, pairs, sum(endings.values())))
    return {"wdl": wdl, "pairs": pairs, "endings": endings, "faults": faults}


def rounds(pgn):
    """The round (game number) of each game of PGN bytes (or a map of
    them), in order; -1 for a round that is not a number."""
    found, tag = [], b'[Round "'
    at = pgn.find(tag)
    while at >= 0:
        if at == 0 or pgn[at - 1:at] == b"\n":
            number = pgn[at + len(tag):pgn.find(b'"]', at)]
            found.append(int(number) if number.isdigit() else -1)
        at = pgn.find(tag, at + 1)
    return found


class Ledger:
    """The counts of one match: `plan` names it, `sizes` maps the first
    game (skip) of each of its tasks to the task's games."""

    def __init__(self, counts, pgn, plan, sizes, sprt):
        self.counts, self.pgn_path, self.plan, self.sizes, self.sprt = counts, pgn, plan, sizes, sprt
        self.journal_path = counts + ".journal"
        self.totals = Totals(sprt)
        self.done = set()
        self.journal = None
        self.journal_id = None
        self.since = 0  # tasks in the journal
        self.pending = []  # journal lines of tasks not yet synced
        self.length = 0  # the PGN's length after the last task counted
        self._lock = None
        self.pgn = None

    def refuse(self, text):
        raise SystemExit("cluster match: " + text)

    # Opening: the lock, then what the files hold.

    def open(self):
        """Takes the match's files, checks them and cuts the PGN after its
        last counted game (games written after it are played again). Returns
        the PGN, open for appending."""
        self._lock = self._take(self.counts + ".lock", "its counts file %s" % self.counts)
        fd = os.open(self.pgn_path, os.O_RDWR | os.O_CREAT, 0o644)
        self.pgn = os.fdopen(fd, "r+b")
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            self.refuse("%s is in use by another driver (its PGN); wait for it, or choose another --pgn"
                        % self.pgn_path)
        try:
            record = self._read_counts()
            length = self._restore(record) if record is not None else 0
            length = self._replay_journal(length, record is not None)
            self._check_pgn(length)
        except Damaged as e:
            self.refuse("%s is damaged (%s); move it and %s away to start afresh" % (
                self.counts, e, self.journal_path))
        self.pgn.truncate(length)
        self.pgn.seek(length)
        self.length = length
        if record is not None:
            self.compact()  # the journal folded in: it holds this run's tasks only
        return self.pgn

    def _take(self, path, what):
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            self.refuse("the match of %s is being played by another driver (it holds %s); wait for it, or "
                        "choose another --counts" % (what, path))
        return fd

    def _read_counts(self):
        try:
            with open(self.counts, encoding="utf-8") as f:
                record = json.load(f)
        except FileNotFoundError:
            # A journal is nothing without its counts file, and its games
            # would be in the PGN: an empty PGN starts afresh.
            if os.path.getsize(self.pgn_path):
                self.refuse("%s holds games and %s does not count them; move it away or choose another --pgn"
                            % (self.pgn_path, self.counts))
            return None
        except (OSError, ValueError) as e:
            self.refuse("%s cannot be read (%s); move it away to start afresh" % (self.counts, e))
        if not isinstance(record, dict) or record.get("plan") != self.plan:
            self.refuse("%s counts a match of other arguments or other programs; rerun that command, or move %s "
                        "and %s away" % (self.counts, self.counts, self.pgn_path))
        return record

    def _restore(self, record):
        """The totals of the counts file, checked against the tasks it holds."""
        t = self.totals
        try:
            done = record["done"]
            if not isinstance(done, list) or any(type(s) is not int or s not in self.sizes for s in done) \
                    or len(set(done)) != len(done):
                raise Damaged("done is not a list of this match's tasks")
            counts = task_counts(record, sum(self.sizes[s] for s in done), "the counts")
            t.wdl, t.pairs, t.endings, t.faults = counts["wdl"], counts["pairs"], counts["endings"], counts["faults"]
            t.tasks = _count(record["tasks"], "tasks")
            for name, value in (("tasks", len(done)), ("games", t.games), ("requested", self.plan["games"])):
                if record[name] != value:
                    raise Damaged("%s is %r where the tasks held make it %r" % (name, record[name], value))
            length = _count(record["pgn_bytes"], "pgn_bytes")
            self.journal_id = record.get("journal")
            if self.journal_id is None and os.path.exists(self.journal_path):
                raise Damaged("it names no journal, and %s is there" % self.journal_path)
            if not isinstance(self.journal_id, (str, type(None))):
                raise Damaged("journal is %r" % self.journal_id)
            if self.sprt:
                t.llr = self.sprt.llr(t.pairs)
                t.verdict = self.sprt.decide(t.llr)
                accepted = record["sprt"]["accepted"] if isinstance(record["sprt"], dict) else record["sprt"]
                if accepted != t.verdict:
                    raise Damaged("the test's verdict is %r where its pairs make it %r" % (accepted, t.verdict))
        except KeyError as e:
            raise Damaged("it has no %s" % e)
        self.done = set(done)
        return length

    def _replay_journal(self, length, counted):
        """The tasks of the journal beyond the counts file's, in order; a
        line cut short by a lost driver is the task's, which is played again."""
        try:
            with open(self.journal_path, "rb") as f:
                lines = f.read().split(b"\n")
        except FileNotFoundError:
            return length
        whole = lines[:-1]  # the last is empty, or a line cut short
        if not counted or not whole or self.journal_id is None:
            return length
        try:
            header = json.loads(whole[0])
            if not isinstance(header, dict) or header.get("journal") != self.journal_id:
                raise ValueError
        except ValueError:
            self.refuse("%s is not the journal of %s; move it away" % (self.journal_path, self.counts))
        for n, line in enumerate(whole[1:], 2):
            try:
                entry = json.loads(line)
                start = entry["start"]
                games = self.sizes.get(start) if type(start) is int else None
            except (ValueError, KeyError, TypeError):
                raise Damaged("line %d of %s is not a task" % (n, self.journal_path))
            if games is None:
                raise Damaged("line %d of %s names no task of this match" % (n, self.journal_path))
            after = _count(entry.get("pgn_bytes"), "pgn_bytes of line %d of the journal" % n)
            if start in self.done:
                # Folded into the counts file already: a driver lost after
                # writing it and before emptying the journal.
                if after > length:
                    raise Damaged("line %d of %s, a task counted already, ends the PGN later than the counts"
                                  % (n, self.journal_path))
                continue
            if after <= length:
                raise Damaged("line %d of %s ends the PGN at %d, not after %d" % (n, self.journal_path, after,
                                                                                   length))
            self.totals.add(task_counts(entry, games, "line %d of the journal" % n))
            if self.totals.verdict and n < len(whole):
                raise Damaged("the journal goes on after the test's verdict")
            self.done.add(start)
            self.since += 1
            length = after
        return length

    def _check_pgn(self, length):
        """The PGN up to `length` holds the games of the tasks counted, each
        once, and nothing else: neither cut nor counted twice."""
        size = os.fstat(self.pgn.fileno()).st_size
        if size < length:
            self.refuse("%s is shorter than %s says (%d bytes, not %d): it is not that match's" % (
                self.pgn_path, self.counts, size, length))
        expected = sorted(s + 1 + i for s in self.done for i in range(self.sizes[s]))
        if length:
            with mmap.mmap(self.pgn.fileno(), length, access=mmap.ACCESS_READ) as kept:
                found = rounds(kept)
                whole = kept[:1] == b"[" and kept[-2:] == b"\n\n"  # a game ends with a blank line
        else:
            found, whole = [], True
        if sorted(found) != expected or not whole:
            raise Damaged("its first %d bytes of %s hold %d games, where its %d tasks played %d (games %s)" % (
                length, self.pgn_path, len(found), len(self.done), len(expected), _ranges(expected)))

    # Counting.

    def add(self, start, result):
        """A finished task (the referee's summary and its PGN text): its games
        appended to the PGN, its counts to the totals; on disk after sync()."""
        games = self.sizes[start]
        what = "the task of games %d-%d" % (start + 1, start + games)
        counts = task_counts(result, games, what)
        pgn = result.get("pgn", "").encode("utf-8")
        if rounds(pgn) != list(range(start + 1, start + 1 + games)):
            raise Damaged("%s sent the PGN of games %s" % (what, _ranges(rounds(pgn))))
        self.pgn.write(pgn)
        self.totals.add(counts)
        self.done.add(start)
        self.length = self.pgn.tell()
        self.pending.append(json.dumps(dict(counts, start=start, pgn_bytes=self.length), separators=(",", ":")))

    def sync(self, final=False):
        """The tasks added since the last sync, safely on disk (the PGN
        first): into the journal, or the journal folded into the counts file
        when it has grown to an eighth of it, or at the end."""
        if not self.pending and not (final and self.since):
            return
        self.pgn.flush()
        os.fdatasync(self.pgn.fileno())
        self.since += len(self.pending)
        if final or self.journal is None or self.since * 8 >= len(self.done):
            self.pending = []
            self.compact()
            return
        self.journal.write(("\n".join(self.pending) + "\n").encode())
        self.journal.flush()
        os.fdatasync(self.journal.fileno())
        self.pending = []

    def compact(self):
        """The counts file written anew with every task counted, and the
        journal emptied but for its header."""
        if self.journal_id is None:
            self.journal_id = os.urandom(8).hex()
        record = dict(self.totals.record(self.plan["games"]), plan=self.plan, done=sorted(self.done),
                      pgn_bytes=self.length, journal=self.journal_id)
        write_whole(self.counts, json.dumps(record, indent=1) + "\n")
        if self.journal is not None:
            self.journal.close()
        write_whole(self.journal_path, json.dumps({"journal": self.journal_id}) + "\n")
        self.journal = open(self.journal_path, "ab")
        self.since = 0

    def close(self):
        """The last tasks written and the files let go."""
        try:
            if self.pgn is not None and self.journal is not None:
                self.sync(final=True)
        finally:
            for f in (self.journal, self.pgn):
                if f is not None:
                    f.close()
            if self._lock is not None:
                os.close(self._lock)
                self._lock = None


def write_whole(path, text):
    part = path + ".part"
    with open(part, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(part, path)


def _ranges(numbers):
    out, first = [], None
    for i, n in enumerate(numbers):
        if first is None:
            first = n
        if i + 1 == len(numbers) or numbers[i + 1] != n + 1:
            out.append("%d-%d" % (first, n) if n > first else str(n))
            first = None
    return ", ".join(out) or "none"
