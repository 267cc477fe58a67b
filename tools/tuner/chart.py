"""Each parameter's path over a run as a small chart, normalised to its
bounds (bottom min, top max), with the start as a dashed line: one SVG of
a grid of charts, as fishtest draws its SPSA graph."""
import functools
import os
from xml.sax.saxutils import escape

WIDTH, HEIGHT, COLUMNS, MARGIN = 240, 120, 4, 8
PLOT_TOP, PLOT_BOTTOM = 30, 110
MAX_POINTS = 400


@functools.lru_cache(maxsize=None)
def svg_namespace():
    """The SVG namespace as this machine's MIME database (shared-mime-info)
    knows it: a file of its own is SVG only with it."""
    home = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
    dirs = [home] + (os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share").split(":")
    for d in dirs:
        try:
            with open(os.path.join(d, "mime", "XMLnamespaces"), encoding="utf-8") as f:
                for line in f:
                    words = line.split()
                    if len(words) == 3 and words[1] == "svg" and words[2] == "image/svg+xml":
                        return words[0]
        except OSError:
            continue
    raise SystemExit("tuner: no SVG namespace in the MIME database (mime/XMLnamespaces); "
                     "install shared-mime-info")


def sampled(history):
    """At most MAX_POINTS of the iterations, always the first and the last."""
    n = len(history)
    if n <= MAX_POINTS:
        return list(range(n))
    return sorted({round(i * (n - 1) / (MAX_POINTS - 1)) for i in range(MAX_POINTS)})


def chart(run, index, x0, y0):
    p = run.params[index]
    span = (p.max - p.min) or 1
    iterations = max(len(run.history) - 1, 1)

    def y(v):
        return y0 + PLOT_BOTTOM - (v - p.min) / span * (PLOT_BOTTOM - PLOT_TOP)

    def x(i):
        return x0 + MARGIN + i / iterations * (WIDTH - 2 * MARGIN)
    points = " ".join("%.1f,%.1f" % (x(i), y(run.history[i][index])) for i in sampled(run.history))
    now = run.theta[index]
    return "\n".join([
        '<rect x="%d" y="%d" width="%d" height="%d" class="frame"/>' % (
            x0 + MARGIN, y0 + PLOT_TOP, WIDTH - 2 * MARGIN, PLOT_BOTTOM - PLOT_TOP),
        '<text x="%d" y="%d" class="name">%s</text>' % (x0 + MARGIN, y0 + 13, escape(p.name)),
        '<text x="%d" y="%d" class="value">%g &#8594; %.2f  [%g, %g]</text>' % (
            x0 + MARGIN, y0 + 26, p.start, now, p.min, p.max),
        '<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" class="start"/>' % (
            x0 + MARGIN, y(p.start), x0 + WIDTH - MARGIN, y(p.start)),
        '<polyline points="%s" class="path"/>' % points,
    ])


def svg(run):
    n = len(run.params)
    rows = (n + COLUMNS - 1) // COLUMNS
    width, height = COLUMNS * WIDTH, rows * HEIGHT + 24
    title = "SPSA: iteration %d of %d, %d game pairs" % (
        run.iteration, run.settings["iterations"], run.iteration * run.settings["pairs"])
    parts = [
        '<svg xmlns="%s" width="%d" height="%d" viewBox="0 0 %d %d">' % (
            escape(svg_namespace(), {'"': "&quot;"}), width, height, width, height),
        "<style>text{font-family:sans-serif}.name{font-size:12px;font-weight:bold}.value{font-size:10px}"
        ".frame{fill:#f8f8f8;stroke:#bbb}.start{stroke:#999;stroke-dasharray:4 3}"
        ".path{fill:none;stroke:#1f5fa8;stroke-width:1.3}</style>",
        '<text x="%d" y="16" class="name">%s</text>' % (MARGIN, escape(title)),
    ]
    for i in range(n):
        parts.append(chart(run, i, (i % COLUMNS) * WIDTH, 24 + (i // COLUMNS) * HEIGHT))
    parts.append("</svg>\n")
    return "\n".join(parts)
