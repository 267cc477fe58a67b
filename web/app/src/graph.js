// The evaluation over a game as a picture: one point a position, White's
// share (uci.js whiteShare) from the bottom, the shown ply marked; a click
// jumps to the nearest position.

// Points of the known evaluations: [x, y] in a width × height box, ply 0 at the left.
export function graphPoints(shares, plies, width, height) {
  const step = plies > 0 ? width / plies : 0;
  const points = [];
  shares.forEach((share, ply) => {
    if (share !== undefined && share !== null) points.push([ply * step, (1 - share) * height]);
  });
  return points;
}

export function plyAt(x, plies, width) {
  if (plies <= 0) return 0;
  return Math.max(0, Math.min(plies, Math.round((x / width) * plies)));
}

// Draws into the <svg> element; onJump(ply) on a click.
export class EvalGraph {
  constructor(svg, onJump) {
    this.svg = svg;
    this.width = 300;
    this.height = 60;
    this.plies = 0;
    svg.setAttribute("viewBox", `0 0 ${this.width} ${this.height}`);
    svg.setAttribute("preserveAspectRatio", "none");
    svg.addEventListener("click", (event) => {
      const box = svg.getBoundingClientRect();
      onJump(plyAt(((event.clientX - box.left) / box.width) * this.width, this.plies, this.width));
    });
  }

  draw(shares, plies, current) {
    this.plies = plies;
    const { width, height } = this;
    const points = graphPoints(shares, plies, width, height);
    const path = (d, cls) => {
      const el = document.createElementNS(this.svg.namespaceURI, "path");
      el.setAttribute("d", d);
      el.setAttribute("class", cls);
      return el;
    };
    const parts = [path(`M0 ${height / 2}H${width}`, "middle")];
    if (points.length) {
      const line = points.map(([x, y], i) => `${i ? "L" : "M"}${x.toFixed(1)} ${y.toFixed(1)}`).join("");
      const first = points[0][0], last = points[points.length - 1][0];
      parts.unshift(path(`${line}L${last.toFixed(1)} ${height}L${first.toFixed(1)} ${height}Z`, "area"));
      parts.push(path(line, "line"));
    }
    const x = plies > 0 ? (current / plies) * width : 0;
    parts.push(path(`M${x.toFixed(1)} 0V${height}`, "current"));
    this.svg.replaceChildren(...parts);
    this.svg.dataset.points = String(points.length);
  }
}
