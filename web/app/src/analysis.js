// The analysis panel: the engine's lines for the position shown (SAN with
// move numbers), depth, win/draw/loss shares, and a finished position's
// result instead of lines. Scores from White's side.
import { numberedLine } from "./record.js";
import { parseInfo, scoreText } from "./uci.js";

export class AnalysisPanel {
  constructor({ lines, depth, wdl }) {
    this.elements = { lines, depth, wdl };
    this.found = new Map();
    this.fen = null;
  }

  // A new position: no lines yet.
  reset(fen) {
    this.fen = fen;
    this.found.clear();
    const { lines, depth, wdl } = this.elements;
    lines.replaceChildren();
    depth.textContent = "Depth –";
    delete depth.dataset.depth;
    wdl.textContent = "";
  }

  // A finished position: its result and nothing else.
  finished(fen, result) {
    this.reset(fen);
    this.elements.depth.textContent = result.text;
    this.elements.depth.dataset.result = result.text;
  }

  // An info line of the search of this position; returns the parsed
  // first line when it changed, or null.
  read(line, count) {
    const info = parseInfo(line);
    if (!info || !info.score || this.fen === null) return null;
    const whiteToMove = this.fen.split(" ")[1] === "w";
    this.found.set(info.multipv, info);
    const { lines, depth, wdl } = this.elements;
    delete depth.dataset.result;
    if (info.multipv === 1) {
      depth.textContent = `Depth ${info.depth}`;
      depth.dataset.depth = String(info.depth);
      if (info.wdl) {
        const [w, d, l] = whiteToMove ? info.wdl : [info.wdl[2], info.wdl[1], info.wdl[0]];
        wdl.textContent = `White wins ${(w / 10).toFixed(1)}%, draw ${(d / 10).toFixed(1)}%, Black wins ${(l / 10).toFixed(1)}%`;
      }
    }
    const items = [];
    for (let k = 1; k <= count; ++k) {
      const entry = this.found.get(k);
      if (!entry) continue;
      const item = document.createElement("li");
      const score = document.createElement("span");
      score.className = "score";
      score.textContent = scoreText(entry.score, whiteToMove);
      item.append(score, ` d${entry.depth} `, numberedLine(this.fen, entry.pv));
      item.dataset.depth = String(entry.depth);
      items.push(item);
    }
    lines.replaceChildren(...items);
    return info.multipv === 1 ? info : null;
  }

  // The first move of each line shown, best first.
  bestMoves(count) {
    const moves = [];
    for (let k = 1; k <= count; ++k) if (this.found.get(k)?.pv?.[0]) moves.push(this.found.get(k).pv[0]);
    return moves;
  }
}
