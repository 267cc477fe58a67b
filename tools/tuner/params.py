"""The tunable search numbers: the MARVOLT_TUNABLE lines of
src/search/parameters.h, the tune file made from them (CSV: name, start,
min, max, c_end, r_end), and the header rewritten with tuned values."""
import csv
import difflib
import io
import re

# MARVOLT_TUNABLE(type, Name, value, min, max, c_end) at the start of a line.
TUNABLE = re.compile(r"^[ \t]*MARVOLT_TUNABLE\(\s*(\w+)\s*,\s*(\w+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,"
                     r"\s*(-?\d+)\s*,\s*(\d+)\s*\)", re.M)
COLUMNS = ("name", "start", "min", "max", "c_end", "r_end")
R_END = 0.002


class Param:
    def __init__(self, name, start, low, high, c_end, r_end=R_END):
        self.name, self.start, self.min, self.max = name, float(start), float(low), float(high)
        self.c_end, self.r_end = float(c_end), float(r_end)
        if not self.min <= self.start <= self.max or self.c_end <= 0 or self.r_end <= 0:
            raise ValueError("%s: start %g outside [%g, %g], or c_end %g or r_end %g not positive" % (
                name, self.start, self.min, self.max, self.c_end, self.r_end))

    def row(self):
        return [self.name, self.start, self.min, self.max, self.c_end, self.r_end]


def parse_header(text):
    """The marked numbers of a header, in their order: Params."""
    found = [Param(m.group(2), m.group(3), m.group(4), m.group(5), m.group(6)) for m in TUNABLE.finditer(text)]
    names = [p.name for p in found]
    if len(set(names)) != len(names):
        raise ValueError("a tunable name appears twice")
    return found


def number_text(x):
    return str(int(x)) if float(x).is_integer() else repr(float(x))


def write_tune_file(params):
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\n")
    w.writerow(COLUMNS)
    for p in params:
        w.writerow([p.name] + [number_text(x) for x in p.row()[1:]])
    return out.getvalue()


def read_tune_file(text):
    rows = list(csv.reader(io.StringIO(text)))
    if not rows or tuple(c.strip() for c in rows[0]) != COLUMNS:
        raise ValueError("the first line must be " + ",".join(COLUMNS))
    params = []
    for n, row in enumerate(rows[1:], 2):
        if not row or not "".join(row).strip():
            continue
        if len(row) != len(COLUMNS):
            raise ValueError("line %d: %d fields, not %d" % (n, len(row), len(COLUMNS)))
        try:
            params.append(Param(row[0].strip(), *(float(x) for x in row[1:])))
        except ValueError as e:
            raise ValueError("line %d: %s" % (n, e))
    if not params:
        raise ValueError("no parameters")
    if len({p.name for p in params}) != len(params):
        raise ValueError("a name appears twice")
    return params


def rewrite_header(text, values):
    """The header with each named number's value replaced (values: name to
    int); names the header does not mark are an error."""
    missing = set(values) - {m.group(2) for m in TUNABLE.finditer(text)}
    if missing:
        raise ValueError("not marked MARVOLT_TUNABLE in the header: " + ", ".join(sorted(missing)))

    def replace(m):
        name = m.group(2)
        if name not in values:
            return m.group(0)
        return m.group(0)[:m.start(3) - m.start(0)] + str(values[name]) + m.group(0)[m.end(3) - m.start(0):]
    return TUNABLE.sub(replace, text)


def header_patch(text, values, path):
    """A patch for `git apply` that writes the values into the header at
    path (relative to the repository)."""
    new = rewrite_header(text, values)
    return "".join(difflib.unified_diff(text.splitlines(True), new.splitlines(True), "a/" + path, "b/" + path))
