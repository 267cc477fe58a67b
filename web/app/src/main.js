// The page: a board from chessground, the rules from chess.js and Marvolt
// in a worker through the marvolt package. Play against the engine with
// clocks at a chosen strength, or analyse a position with several lines.
import { Chessground } from "chessground";
import "chessground/assets/chessground.base.css";
import "chessground/assets/chessground.brown.css";
import "chessground/assets/chessground.cburnett.css";
import { Chess } from "chess.js";
import { gameEnd, gameEndText } from "./game_end.js";
import { createEngine } from "marvolt";
import { parseInfo, scoreText, whiteShare } from "./uci.js";
import "./style.css";

const $ = (id) => document.getElementById(id);

// ---- the engine and its loading indicator

let engine = null;
let searching = null; // resolves with the bestmove line of the running search
let onInfo = () => {};

const log = [];
function logLine(text) {
  log.push(text);
  if (log.length > 300) log.shift();
  $("engine-log").textContent = log.join("\n");
}

function showLoading(loaded, total) {
  const mb = (n) => (n / 1048576).toFixed(1);
  const bar = $("load-progress");
  if (total > 0) {
    bar.max = total;
    bar.value = loaded;
    $("load-text").textContent = `Downloading the engine: ${mb(loaded)} of ${mb(total)} MB`;
  } else {
    bar.removeAttribute("value");
    $("load-text").textContent = `Downloading the engine: ${mb(loaded)} MB`;
  }
  if (total > 0 && loaded >= total) $("load-text").textContent = "Compiling the engine…";
}

async function startEngine() {
  engine = await createEngine({ baseUrl: "./engine/", onProgress: showLoading });
  engine.addListener((line) => {
    logLine(line);
    if (line.startsWith("info")) onInfo(line);
  });
  const ready = await engine.ready;
  engine.send("uci");
  await engine.waitFor("uciok");
  engine.send("setoption name UCI_ShowWDL value true\nisready");
  await engine.waitFor("readyok");
  const cores = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 16));
  const threads = $("threads");
  for (let n = 1; n <= (ready.threads ? cores : 1); ++n) threads.add(new Option(String(n), String(n)));
  threads.value = String(ready.threads ? Math.min(4, cores) : 1);
  if (ready.threads) engine.send(`setoption name Threads value ${threads.value}`);
  $("engine-status").classList.add("done");
  $("engine-status").dataset.threads = ready.threads ? "yes" : "no";
  $("load-text").textContent = ready.threads
    ? `Engine ready: up to ${cores} threads`
    : `Engine ready, one thread: ${ready.reason}`;
  $("new-game").disabled = false;
  $("analyse-toggle").disabled = false;
  document.body.dataset.engine = "ready";
}

// Starts a search; its bestmove line resolves the returned promise.
function search(commands) {
  engine.send(commands);
  searching = engine.waitFor("bestmove").then((line) => {
    searching = null;
    return line;
  });
  return searching;
}

async function stopSearch() {
  if (!searching) return;
  const done = searching;
  engine.send("stop");
  await done;
}

// ---- the board

const board = Chessground($("board"), { coordinates: true, movable: { free: false, showDests: true } });
let game = new Chess();

function legalDestinations(chess) {
  const dests = new Map();
  for (const move of chess.moves({ verbose: true })) {
    if (!dests.has(move.from)) dests.set(move.from, []);
    dests.get(move.from).push(move.to);
  }
  return dests;
}

function showPosition(chess, movableColor, after) {
  const turn = chess.turn() === "w" ? "white" : "black";
  const history = chess.history({ verbose: true });
  const last = history[history.length - 1];
  board.set({
    fen: chess.fen(),
    turnColor: turn,
    check: chess.inCheck(),
    lastMove: last ? [last.from, last.to] : undefined,
    movable: { color: movableColor, dests: movableColor ? legalDestinations(chess) : new Map(), events: { after } },
  });
}

function uciOf(move) {
  return move.from + move.to + (move.promotion || "");
}

function movesText(chess) {
  return chess.history({ verbose: true }).map(uciOf).join(" ");
}

function positionCommand(chess, startFen) {
  const moves = movesText(chess);
  const start = startFen ? `fen ${startFen}` : "startpos";
  return `position ${start}${moves ? " moves " + moves : ""}`;
}

// Moves are promoted to queens on the board.
function playOn(chess, from, to) {
  const piece = chess.get(from);
  const promotion = piece && piece.type === "p" && (to[1] === "8" || to[1] === "1") ? "q" : undefined;
  return chess.move({ from, to, promotion });
}

// ---- play

const clock = { w: 0, b: 0, increment: 0, running: null, last: 0, timer: null, over: true };
let human = "white";
let playStartFen = null;

function clockText(ms) {
  const s = Math.max(0, Math.ceil(ms / 1000));
  const m = Math.floor(s / 60);
  return `${m}:${String(s % 60).padStart(2, "0")}`;
}

function showClocks() {
  const top = human === "white" ? "b" : "w";
  const bottom = top === "w" ? "b" : "w";
  for (const [id, side] of [["clock-top", top], ["clock-bottom", bottom]]) {
    $(id).querySelector(".who").textContent = side === "w" ? "White" : "Black";
    $(id).querySelector(".time").textContent = clockText(clock[side]);
    $(id).classList.toggle("running", clock.running === side);
    $(id).dataset.side = side;
  }
}

function tick() {
  if (!clock.running) return;
  const now = performance.now();
  clock[clock.running] -= now - clock.last;
  clock.last = now;
  if (clock[clock.running] <= 0) {
    clock[clock.running] = 0;
    endGame(`${clock.running === "w" ? "White" : "Black"} lost on time`);
  }
  showClocks();
}

function switchClock(side) {
  const now = performance.now();
  if (clock.running) {
    clock[clock.running] -= now - clock.last;
    clock[clock.running] += clock.increment;
  }
  clock.running = side;
  clock.last = now;
  showClocks();
}

function showMoves() {
  const list = $("move-list");
  list.textContent = "";
  const sans = game.history();
  for (let i = 0; i < sans.length; i += 2) {
    const item = document.createElement("li");
    item.textContent = sans[i] + (sans[i + 1] ? " " + sans[i + 1] : "");
    list.append(item);
  }
}

function gameResult() {
  const end = gameEnd(game);
  return end && gameEndText(end);
}

function endGame(text) {
  clock.over = true;
  clock.running = null;
  $("game-status").textContent = text;
  $("resign").disabled = true;
  showPosition(game, undefined);
  stopSearch();
}

function afterMove() {
  showMoves();
  const result = gameResult();
  if (result) {
    endGame(result);
    return true;
  }
  switchClock(game.turn());
  return false;
}

async function engineMove() {
  showPosition(game, undefined);
  $("game-status").textContent = "Marvolt is thinking…";
  const go = `go wtime ${Math.round(clock.w)} btime ${Math.round(clock.b)} winc ${clock.increment} binc ${clock.increment}`;
  const line = await search(`${positionCommand(game, playStartFen)}\n${go}`);
  if (clock.over) return;
  const uci = line.split(" ")[1];
  const move = game.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
  $("game-status").textContent = `Marvolt played ${move.san}`;
  board.move(move.from, move.to);
  if (!afterMove()) humanTurn();
}

function humanTurn() {
  showPosition(game, human, (from, to) => {
    if (clock.over) return;
    const move = playOn(game, from, to);
    if (!move) return showPosition(game, human, humanTurn);
    $("game-status").textContent = "";
    if (!afterMove()) engineMove();
  });
}

async function newGame() {
  await stopSearch();
  human = $("play-color").value;
  const [kind, value] = $("play-strength").value.split(":");
  engine.send(
    kind === "elo"
      ? `setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value ${value}`
      : `setoption name UCI_LimitStrength value false\nsetoption name Skill Level value ${value}`,
  );
  engine.send("ucinewgame\nisready");
  await engine.waitFor("readyok");
  game = new Chess();
  playStartFen = null;
  const minutes = Math.max(0.1, Number($("play-minutes").value) || 5);
  clock.w = clock.b = minutes * 60000;
  clock.increment = Math.max(0, Number($("play-increment").value) || 0) * 1000;
  clock.running = null;
  clock.over = false;
  clearInterval(clock.timer);
  clock.timer = setInterval(tick, 100);
  board.set({ orientation: human, lastMove: undefined });
  $("game-status").textContent = "";
  $("resign").disabled = false;
  showMoves();
  switchClock("w");
  document.body.dataset.game = "running";
  if (human === "white") humanTurn();
  else engineMove();
}

// ---- analysis

let analysisGame = new Chess();
let analysisStartFen = null;
let analysing = false;
const lines = new Map();

function loadPosition(text) {
  const input = text.trim();
  const chess = new Chess();
  let startFen = null;
  try {
    if (!input) {
      // the start position
    } else if (/^\s*([1-8pnbrqkPNBRQK]+\/){7}/.test(input)) {
      chess.load(input);
      startFen = chess.fen();
    } else {
      chess.loadPgn(input);
      const header = chess.header();
      if (header.FEN) startFen = header.FEN;
    }
  } catch (error) {
    $("analysis-error").textContent = `Cannot read that position: ${error.message}`;
    return false;
  }
  $("analysis-error").textContent = "";
  analysisGame = chess;
  analysisStartFen = startFen;
  return true;
}

function showAnalysisBoard() {
  showPosition(analysisGame, analysisGame.turn() === "w" ? "white" : "black", (from, to) => {
    if (!playOn(analysisGame, from, to)) return showAnalysisBoard();
    $("position-input").value = analysisGame.fen();
    showAnalysisBoard();
    if (analysing) startAnalysis();
  });
}

function sanLine(uciMoves) {
  const chess = new Chess(analysisGame.fen());
  const out = [];
  for (const uci of uciMoves) {
    let move = null;
    try {
      move = chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
    } catch {
      break;
    }
    if (!move) break;
    out.push(move.san);
  }
  return out.join(" ");
}

function showInfo(line) {
  const info = parseInfo(line);
  if (!info || !analysing || !info.score) return;
  const whiteToMove = analysisGame.turn() === "w";
  lines.set(info.multipv, info);
  if (info.multipv === 1) {
    $("analysis-depth").textContent = `Depth ${info.depth}`;
    $("analysis-depth").dataset.depth = String(info.depth);
    $("eval-fill").style.height = `${(whiteShare(info.score, whiteToMove) * 100).toFixed(1)}%`;
    $("eval-text").textContent = scoreText(info.score, whiteToMove);
    if (info.wdl) {
      const [w, d, l] = whiteToMove ? info.wdl : [info.wdl[2], info.wdl[1], info.wdl[0]];
      $("analysis-wdl").textContent = `White wins ${(w / 10).toFixed(1)}%, draw ${(d / 10).toFixed(1)}%, Black wins ${(l / 10).toFixed(1)}%`;
    }
  }
  const list = $("analysis-lines");
  list.textContent = "";
  const count = Number($("multipv").value);
  for (let k = 1; k <= count; ++k) {
    const entry = lines.get(k);
    if (!entry) continue;
    const item = document.createElement("li");
    const score = document.createElement("span");
    score.className = "score";
    score.textContent = scoreText(entry.score, whiteToMove);
    item.append(score, ` d${entry.depth} `, sanLine(entry.pv));
    item.dataset.depth = String(entry.depth);
    list.append(item);
  }
}

async function startAnalysis() {
  await stopSearch();
  lines.clear();
  analysing = true;
  $("analyse-toggle").textContent = "Stop";
  document.body.dataset.analysis = "running";
  onInfo = showInfo;
  if (analysisGame.isGameOver()) {
    $("analysis-depth").textContent = "The game is over in this position";
  }
  search(
    `setoption name UCI_LimitStrength value false\nsetoption name Skill Level value 20\n` +
      `setoption name MultiPV value ${$("multipv").value}\n${positionCommand(analysisGame, analysisStartFen)}\ngo infinite`,
  );
}

async function stopAnalysis() {
  analysing = false;
  await stopSearch();
  $("analyse-toggle").textContent = "Analyse";
  document.body.dataset.analysis = "stopped";
}

// ---- views and controls

function showView(view) {
  for (const tab of document.querySelectorAll(".tab")) tab.classList.toggle("active", tab.dataset.view === view);
  $("view-play").classList.toggle("hidden", view !== "play");
  $("view-analyse").classList.toggle("hidden", view !== "analyse");
  document.body.dataset.view = view;
}

$("tab-play").onclick = async () => {
  await stopAnalysis();
  showView("play");
  if (clock.over) showPosition(game, undefined);
  else if ((game.turn() === "w") === (human === "white")) humanTurn();
};
$("tab-analyse").onclick = async () => {
  if (!clock.over) endGame("Game abandoned");
  await stopSearch();
  showView("analyse");
  showAnalysisBoard();
};
$("new-game").onclick = newGame;
$("resign").onclick = () => endGame(`${human === "white" ? "White" : "Black"} resigned`);
$("load-position").onclick = async () => {
  if (!loadPosition($("position-input").value)) return;
  showAnalysisBoard();
  if (analysing) startAnalysis();
};
$("analyse-toggle").onclick = () => (analysing ? stopAnalysis() : startAnalysis());
$("multipv").onchange = () => analysing && startAnalysis();
$("threads").onchange = async () => {
  const wasAnalysing = analysing;
  await stopSearch();
  engine.send(`setoption name Threads value ${$("threads").value}\nisready`);
  await engine.waitFor("readyok");
  if (wasAnalysing) startAnalysis();
};

showView("play");
showPosition(game, undefined);
clock.w = clock.b = Number($("play-minutes").value) * 60000;
showClocks();
startEngine().catch((error) => {
  $("load-text").textContent = `The engine could not start: ${error.message}`;
  document.body.dataset.engine = "failed";
});
