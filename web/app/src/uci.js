// Reading the engine's "info" lines: depth, line number, score (centipawns
// or mate distance, from the side to move), win/draw/loss permille and the
// principal variation.
export function parseInfo(line) {
  if (!line.startsWith("info ")) return null;
  const words = line.split(" ");
  const info = { multipv: 1 };
  for (let i = 1; i < words.length; ++i) {
    const word = words[i];
    if (word === "depth") info.depth = Number(words[++i]);
    else if (word === "seldepth") info.seldepth = Number(words[++i]);
    else if (word === "multipv") info.multipv = Number(words[++i]);
    else if (word === "nodes") info.nodes = Number(words[++i]);
    else if (word === "nps") info.nps = Number(words[++i]);
    else if (word === "score") {
      const kind = words[++i];
      const value = Number(words[++i]);
      info.score = kind === "mate" ? { mate: value } : { cp: value };
      if (words[i + 1] === "lowerbound" || words[i + 1] === "upperbound") info.bound = words[++i];
    } else if (word === "wdl") {
      info.wdl = [Number(words[i + 1]), Number(words[i + 2]), Number(words[i + 3])];
      i += 3;
    } else if (word === "pv") {
      info.pv = words.slice(i + 1);
      break;
    } else if (word === "string") return null;
  }
  return info.depth !== undefined && info.pv ? info : null;
}

// A score from the side to move's view, as text from White's view.
export function scoreText(score, whiteToMove) {
  const sign = whiteToMove ? 1 : -1;
  if (score.mate !== undefined) return (score.mate * sign > 0 ? "#" : "#-") + Math.abs(score.mate);
  const pawns = (score.cp * sign) / 100;
  return (pawns > 0 ? "+" : "") + pawns.toFixed(2);
}

// White's share of the evaluation bar, 0..1.
export function whiteShare(score, whiteToMove) {
  const sign = whiteToMove ? 1 : -1;
  if (score.mate !== undefined) return score.mate * sign > 0 ? 1 : 0;
  return 1 / (1 + Math.exp((-score.cp * sign) / 250));
}

// A score from the side to move's view as White's, for keeping by position.
export function whiteScore(score, whiteToMove) {
  const sign = whiteToMove ? 1 : -1;
  return score.mate !== undefined ? { mate: score.mate * sign } : { cp: score.cp * sign };
}
