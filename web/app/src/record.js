// A game as the page keeps it: its start position, its moves (each with
// its SAN, UCI and the position after it), the move shown (the ply) and
// the evaluations found so far for each position, from White's side in
// centipawns. Reads and writes FEN and PGN with chess.js.
import { Chess } from "chess.js";
import { gameEnd } from "./game_end.js";

export const startFen = new Chess().fen();

export const uciOf = (move) => move.from + move.to + (move.promotion || "");
export const moveOfUci = (uci) => ({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });

// chess.js throws on an illegal move: null instead.
export function tryMove(chess, move) {
  try {
    return chess.move(move);
  } catch {
    return null;
  }
}

export class GameRecord {
  constructor(fen = null) {
    this.fen = fen; // null: the standard start
    this.moves = [];
    this.ply = 0;
    this.evals = []; // by ply: { cp } or { mate } from White's side, or undefined
    this.headers = {};
  }

  get length() {
    return this.moves.length;
  }

  fenAt(ply = this.ply) {
    return ply === 0 ? this.fen || startFen : this.moves[ply - 1].fen;
  }

  // The game up to the ply, with its history (for repetitions and the last move).
  chessAt(ply = this.ply) {
    const chess = new Chess(this.fen || startFen);
    for (const move of this.moves.slice(0, ply)) chess.move(move.san);
    return chess;
  }

  lastMove(ply = this.ply) {
    return ply > 0 ? this.moves[ply - 1] : null;
  }

  // A move at the shown ply: the next one of the record when it is the
  // same, otherwise it replaces the rest of the game. null when illegal.
  play(move) {
    const chess = new Chess(this.fenAt());
    const made = tryMove(chess, move);
    if (!made) return null;
    const entry = { san: made.san, uci: uciOf(made), from: made.from, to: made.to, promotion: made.promotion,
      color: made.color, fen: chess.fen() };
    if (this.moves[this.ply]?.uci === entry.uci) {
      ++this.ply;
      return this.moves[this.ply - 1];
    }
    this.moves.length = this.ply;
    this.evals.length = Math.min(this.evals.length, this.ply + 1);
    this.moves.push(entry);
    ++this.ply;
    return entry;
  }

  // Takes back the last move of the game.
  undo() {
    if (!this.moves.length) return null;
    const move = this.moves.pop();
    this.evals.length = Math.min(this.evals.length, this.moves.length + 1);
    this.ply = Math.min(this.ply, this.moves.length);
    return move;
  }

  goTo(ply) {
    this.ply = Math.max(0, Math.min(this.moves.length, ply));
    return this.ply;
  }

  positionCommand(ply = this.ply) {
    const moves = this.moves.slice(0, ply).map((move) => move.uci).join(" ");
    return `position ${this.fen ? "fen " + this.fen : "startpos"}${moves ? " moves " + moves : ""}`;
  }

  pgn(headers = {}) {
    const chess = this.chessAt(this.moves.length);
    const all = { ...this.headers, ...headers };
    if (this.fen) Object.assign(all, { SetUp: "1", FEN: this.fen });
    for (const [key, value] of Object.entries(all)) chess.setHeader(key, String(value));
    return chess.pgn();
  }

  clone() {
    const copy = new GameRecord(this.fen);
    copy.moves = this.moves.map((move) => ({ ...move }));
    copy.ply = this.ply;
    copy.evals = [...this.evals];
    copy.headers = { ...this.headers };
    return copy;
  }

  // A FEN or a PGN (or nothing: the start); the ply at the game's end.
  static fromText(text) {
    const input = text.trim();
    if (!input) return new GameRecord();
    if (/^\s*([1-8pnbrqkPNBRQK]+\/){7}/.test(input)) {
      const chess = new Chess(input);
      const fen = chess.fen();
      return new GameRecord(fen === startFen ? null : fen);
    }
    const chess = new Chess();
    chess.loadPgn(input);
    const headers = chess.getHeaders();
    const record = new GameRecord(headers.FEN || null);
    for (const move of chess.history()) if (!record.play(move)) throw new Error(`an illegal move ${move}`);
    for (const key of ["Event", "Site", "Date", "White", "Black", "Result"]) if (headers[key]) record.headers[key] = headers[key];
    return record;
  }
}

// The end of the game in this position, or null: { text, white } where
// white is White's score (1, 0.5 or 0); the rules and their order are
// game_end.js's, the board's own.
const endTexts = {
  stalemate: "Stalemate: a draw",
  "insufficient material": "A draw: neither side can mate",
  "fifty-move rule": "A draw by the fifty-move rule",
  "threefold repetition": "A draw by repetition",
};
export function resultOf(chess) {
  const end = gameEnd(chess);
  if (!end) return null;
  if (end.reason === "checkmate")
    return end.result === "0-1" ? { text: "Checkmate: Black wins", white: 0 } : { text: "Checkmate: White wins", white: 1 };
  return { text: endTexts[end.reason], white: 0.5 };
}

// A line of UCI moves from a position as SAN with move numbers:
// "12... Nf6 13. e5 Nd5". Stops at the first move that is not legal.
export function numberedLine(fen, uciMoves) {
  const chess = new Chess(fen);
  const words = [];
  for (const uci of uciMoves) {
    const number = chess.moveNumber();
    const white = chess.turn() === "w";
    const move = tryMove(chess, moveOfUci(uci));
    if (!move) break;
    if (white) words.push(`${number}.`);
    else if (!words.length) words.push(`${number}...`);
    words.push(move.san);
  }
  return words.join(" ");
}

export function legalDestinations(chess) {
  const dests = new Map();
  for (const move of chess.moves({ verbose: true })) {
    if (!dests.has(move.from)) dests.set(move.from, []);
    dests.get(move.from).push(move.to);
  }
  return dests;
}
