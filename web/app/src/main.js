// The page: play against Marvolt (a time a move or clocks), or analyse a
// position or a game with several lines, the evaluation over the game and
// the moves to step through. The engine runs in a worker through the
// marvolt package (engine.js keeps it alive), the board is chessground
// (board.js), the rules chess.js (record.js).
import { createEngine } from "marvolt";
import { AnalysisPanel } from "./analysis.js";
import { Board } from "./board.js";
import { Clocks, clockText, parseMode } from "./clock.js";
import { EngineEnded, EngineLink } from "./engine.js";
import { EvalGraph } from "./graph.js";
import { GameRecord, legalDestinations, moveOfUci, resultOf } from "./record.js";
import { parseInfo, scoreText, whiteScore, whiteShare } from "./uci.js";
import "./style.css";

const $ = (id) => document.getElementById(id);
const setState = (key, value) => (document.body.dataset[key] = value);

// ---- the engine

const log = [];
function logLine(text) {
  log.push(text);
  if (log.length > 300) log.shift();
  $("engine-log").textContent = log.join("\n");
}

function status(text) {
  $("load-text").textContent = text;
  $("load-text").title = text;
}

// While a new engine replaces a dead one, the line says why before the count.
let restartNote = "";
function showLoading(loaded, total) {
  const mb = (n) => (n / 1048576).toFixed(1);
  const bar = $("load-progress");
  if (total > 0) {
    bar.max = total;
    bar.value = loaded;
    status(`${restartNote}Downloading the engine: ${mb(loaded)} of ${mb(total)} MB`);
  } else {
    bar.removeAttribute("value");
    status(`${restartNote}Downloading the engine: ${mb(loaded)} MB`);
  }
  if (total > 0 && loaded >= total) status(`${restartNote}Compiling the engine…`);
}

let onInfo = () => {};
const link = new EngineLink({
  create: () => createEngine({ baseUrl: "./engine/", onProgress: showLoading }),
  onLine: (line) => {
    logLine(line);
    if (line.startsWith("info")) onInfo(line);
  },
  onStatus: ({ state, reason, ready }) => {
    setState("engine", state);
    $("restart-engine").classList.toggle("hidden", state !== "dead");
    if (state === "ready") {
      $("engine-status").classList.add("done");
      $("engine-status").dataset.threads = ready.threads ? "yes" : "no";
      if (!restartNote)
        status(ready.threads ? `Engine ready: up to ${cores} threads` : `Engine ready, one thread: ${ready.reason}`);
    } else if (state === "restarting") {
      restartNote = `The engine stopped (${reason}); a new one starts with the same settings. `;
      status(restartNote);
    } else if (state === "dead") {
      status(`The engine stopped again (${reason}): press Restart to start a new one`);
    }
    showButtons();
  },
  onRestart: async () => {
    restartNote = "";
    status("The engine stopped and was restarted with the same settings and position");
    await resume();
  },
});
window.marvoltLink = link; // for the page's tests

const cores = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 16));

async function startEngine() {
  const ready = await link.start();
  link.setOption("UCI_ShowWDL", "true");
  const threads = $("threads");
  for (let n = 1; n <= (ready.threads ? cores : 1); ++n) threads.add(new Option(String(n), String(n)));
  threads.value = String(ready.threads ? Math.min(4, cores) : 1);
  if (ready.threads) link.setOption("Threads", threads.value);
  await link.sync();
  showButtons();
}

// ---- the board and the game shown on it

const board = new Board($("board"), (from, to, promotion) => moveByHand(from, to, promotion), () => showBoard());
let game = new GameRecord(); // the game of the Play view
let study = new GameRecord(); // the game of the Analyse view
let view = "play";
const shown = () => (view === "play" ? game : study);

function isPromotion(chess) {
  return (from, to) => {
    const piece = chess.get(from);
    return !!piece && piece.type === "p" && (to[1] === "8" || to[1] === "1");
  };
}

function showBoard() {
  const record = shown();
  const chess = record.chessAt();
  const last = record.lastMove();
  const turn = chess.turn() === "w" ? "white" : "black";
  let movable;
  if (view === "analyse") movable = resultOf(chess) ? undefined : turn;
  else if (play.running && record.ply === record.length && turn === play.human && !link.searching) movable = turn;
  board.show({
    fen: record.fenAt(),
    turnColor: turn,
    check: chess.inCheck(),
    lastMove: last ? [last.from, last.to] : undefined,
    movable,
    dests: legalDestinations(chess),
    isPromotion: isPromotion(chess),
  });
  showMoveList();
  drawGraph(record);
  if (view === "analyse") $("position-input").placeholder = record.fenAt();
  setState("ply", String(record.ply));
  setState("fen", record.fenAt());
  showButtons();
}

function showMoveList() {
  const record = shown();
  const list = $("move-list");
  const items = [];
  const blackFirst = record.fenAt(0).split(" ")[1] === "b";
  const firstNumber = Number(record.fenAt(0).split(" ")[5]) || 1;
  record.moves.forEach((move, i) => {
    const index = i + (blackFirst ? 1 : 0);
    if (index % 2 === 0 || i === 0) {
      const item = document.createElement("li");
      item.append(`${firstNumber + Math.floor(index / 2)}.${index % 2 ? ".." : ""} `);
      items.push(item);
    }
    const span = document.createElement("span");
    span.className = "move" + (i + 1 === record.ply ? " current" : "");
    span.dataset.ply = String(i + 1);
    span.textContent = move.san;
    items[items.length - 1].append(span, " ");
  });
  list.replaceChildren(...items);
  list.querySelector(".current")?.scrollIntoView({ block: "nearest" });
}

function showBar(score, visible = true) {
  $("eval-bar").classList.toggle("hidden", !visible);
  if (!score) return;
  $("eval-fill").style.height = `${(whiteShare(score, true) * 100).toFixed(1)}%`;
  $("eval-text").textContent = scoreText(score, true);
}

function showResultBar(result) {
  $("eval-fill").style.height = `${result.white * 100}%`;
  $("eval-text").textContent = result.white === 1 ? "1-0" : result.white === 0 ? "0-1" : "½-½";
}

const graph = new EvalGraph($("eval-graph"), (ply) => navigate(ply));
const drawGraph = (record) => graph.draw(record.evals.map((score) => score && whiteShare(score, true)), record.length, record.ply);

// ---- play

const play = { running: false, human: "white", clocks: new Clocks(parseMode("move:2")), timer: null, started: false };

function showClocks() {
  const clocks = play.clocks;
  const top = play.human === "white" ? "b" : "w";
  for (const [id, side] of [["clock-top", top], ["clock-bottom", top === "w" ? "b" : "w"]]) {
    $(id).classList.toggle("hidden", !clocks.timed);
    $(id).querySelector(".who").textContent = side === "w" ? "White" : "Black";
    $(id).querySelector(".time").textContent = clockText(clocks.remaining(side));
    $(id).classList.toggle("running", clocks.running === side);
    $(id).dataset.side = side;
  }
}

function tick() {
  const flagged = play.clocks.flagged();
  if (flagged) endGame(`${flagged === "w" ? "White" : "Black"} lost on time`);
  showClocks();
}

function endGame(text) {
  play.running = false;
  play.clocks.stop();
  clearInterval(play.timer);
  $("game-status").textContent = text;
  game.headers.Result = /White wins|Black lost|Black resigned/.test(text) ? "1-0"
    : /Black wins|White lost|White resigned/.test(text) ? "0-1" : /draw/i.test(text) ? "1/2-1/2" : "*";
  setState("game", "over");
  showClocks();
  showButtons();
  if (view === "play") showBoard();
  link.stop();
}

// After each move of the game: its end, or the clock of the side to move.
function afterGameMove() {
  const result = resultOf(game.chessAt(game.length));
  if (result) {
    if (view === "play") showResultBar(result);
    endGame(result.text);
    return true;
  }
  play.clocks.start(game.chessAt().turn());
  showClocks();
  return false;
}

async function engineMove() {
  if (!play.running) return;
  $("game-status").textContent = "Marvolt is thinking…";
  const ply = game.length;
  const whiteToMove = game.fenAt(ply).split(" ")[1] === "w";
  onInfo = (line) => {
    const info = parseInfo(line);
    if (!info || info.multipv !== 1 || !info.score || info.bound) return;
    game.evals[ply] = whiteScore(info.score, whiteToMove);
    if (view === "play") showBar(game.evals[ply], $("show-eval").checked);
  };
  let line;
  try {
    const searching = link.search(`${game.positionCommand(ply)}\n${play.clocks.goCommand()}`);
    showBoard();
    line = await searching;
  } catch (error) {
    if (error instanceof EngineEnded) return; // resumed when the new engine runs
    throw error;
  }
  if (!play.running || game.length !== ply) return;
  const move = game.play(moveOfUci(line.split(" ")[1]));
  if (!move) return;
  $("game-status").textContent = `Marvolt played ${move.san}`;
  if (!afterGameMove() && view === "play") showBoard();
}

async function newGame() {
  $("hint").classList.add("hidden");
  await link.stop();
  play.human = $("play-color").value;
  const [kind, value] = $("play-strength").value.split(":");
  link.setOption("UCI_LimitStrength", kind === "elo" ? "true" : "false");
  if (kind === "elo") link.setOption("UCI_Elo", value);
  else link.setOption("Skill Level", value);
  link.setOption("MultiPV", "1");
  link.send("ucinewgame");
  await link.sync();
  game = new GameRecord();
  game.headers = { Event: "Casual game", White: play.human === "white" ? "You" : "Marvolt",
    Black: play.human === "white" ? "Marvolt" : "You", Date: new Date().toISOString().slice(0, 10).replace(/-/g, ".") };
  play.clocks = new Clocks(parseMode($("play-time").value));
  play.running = true;
  play.started = true;
  $("hint").classList.add("hidden");
  board.orientation = play.human;
  $("game-status").textContent = "";
  showBar({ cp: 0 }, $("show-eval").checked);
  clearInterval(play.timer);
  play.timer = setInterval(tick, 100);
  play.clocks.start("w");
  showClocks();
  setState("game", "running");
  showButtons();
  showBoard();
  if (play.human !== "white") engineMove();
}

// Takes back the last move of the player (and the engine's reply).
async function takeBack() {
  if (view === "analyse") {
    study.undo();
    afterStudyChange();
    return;
  }
  if (!play.running) return;
  await link.stop();
  const humanColor = play.human[0];
  game.undo();
  while (game.length && game.lastMove().color !== humanColor) game.undo();
  if (game.length && game.lastMove().color === humanColor) game.undo();
  game.ply = game.length;
  $("game-status").textContent = "Move taken back";
  play.clocks.start(game.chessAt().turn());
  showBoard();
  if (game.chessAt().turn() !== humanColor) engineMove();
}

function moveByHand(from, to, promotion) {
  if (view === "analyse") {
    if (!study.play({ from, to, promotion })) return showBoard();
    afterStudyChange();
    return;
  }
  if (!play.running || game.ply !== game.length) return showBoard();
  const move = game.play({ from, to, promotion });
  if (!move) return showBoard();
  $("game-status").textContent = "";
  showBoard();
  if (!afterGameMove()) engineMove();
}

// ---- analysis

const panel = new AnalysisPanel({ lines: $("analysis-lines"), depth: $("analysis-depth"), wdl: $("analysis-wdl") });
const analysis = { on: false, run: 0, evaluating: false };
const brushes = ["green", "blue", "yellow", "paleGrey", "paleGrey"];

async function startAnalysis() {
  const run = ++analysis.run;
  await link.stop();
  if (run !== analysis.run || view !== "analyse") return;
  const ply = study.ply;
  const chess = study.chessAt();
  const result = resultOf(chess);
  board.arrows([]);
  if (result) {
    panel.finished(study.fenAt(), result);
    showResultBar(result);
    setState("analysis", "finished");
    showButtons();
    return;
  }
  panel.reset(study.fenAt());
  setState("search", String(run));
  const count = Number($("multipv").value);
  const whiteToMove = chess.turn() === "w";
  onInfo = (line) => {
    if (run !== analysis.run) return;
    const best = panel.read(line, count);
    board.arrows(panel.bestMoves(count).map((uci, i) => ({ uci, brush: brushes[i] })));
    if (!best || best.bound) return;
    study.evals[ply] = whiteScore(best.score, whiteToMove);
    showBar(study.evals[ply]);
    drawGraph(study);
  };
  link.setOption("UCI_LimitStrength", "false");
  link.setOption("Skill Level", "20");
  link.setOption("MultiPV", String(count));
  const searching = link.search(`${study.positionCommand(ply)}\ngo infinite`).catch(() => {});
  setState("analysis", "running");
  showButtons();
  await searching;
  if (run === analysis.run) {
    setState("analysis", "stopped");
    showButtons();
  }
}

async function stopAnalysis() {
  analysis.on = false;
  ++analysis.run;
  await link.stop();
  setState("analysis", "stopped");
  showButtons();
}

// A new position shown in Analyse: the analysis follows it when it runs.
function afterStudyChange() {
  showBoard();
  $("copy-status").textContent = "";
  if (analysis.on) startAnalysis();
  else {
    const result = resultOf(study.chessAt());
    panel.reset(study.fenAt());
    board.arrows([]);
    if (result) {
      panel.finished(study.fenAt(), result);
      showResultBar(result);
      setState("analysis", "finished");
    } else {
      showBar(study.evals[study.ply] || null);
      setState("analysis", "stopped");
    }
    showButtons();
  }
}

function loadStudy(text) {
  try {
    study = GameRecord.fromText(text);
  } catch (error) {
    $("analysis-error").textContent = `Cannot read that position: ${error.message}`;
    return false;
  }
  $("analysis-error").textContent = "";
  afterStudyChange();
  return true;
}

// Short searches of every position of the study, for the graph.
async function evaluateGame() {
  if (analysis.evaluating) {
    analysis.evaluating = false;
    await link.stop();
    return;
  }
  analysis.on = false;
  ++analysis.run;
  await link.stop();
  analysis.evaluating = true;
  setState("evaluating", "running");
  showButtons();
  link.setOption("UCI_LimitStrength", "false");
  link.setOption("Skill Level", "20");
  link.setOption("MultiPV", "1");
  const record = study;
  for (let ply = 0; ply <= record.length && analysis.evaluating; ++ply) {
    if (record.evals[ply]) continue;
    const chess = record.chessAt(ply);
    const result = resultOf(chess);
    if (result) {
      record.evals[ply] = result.white === 0.5 ? { cp: 0 } : { mate: result.white ? 1 : -1 };
      continue;
    }
    const whiteToMove = chess.turn() === "w";
    onInfo = (line) => {
      const info = parseInfo(line);
      if (info && info.multipv === 1 && info.score && !info.bound) record.evals[ply] = whiteScore(info.score, whiteToMove);
    };
    try {
      await link.search(`${record.positionCommand(ply)}\ngo movetime 150`);
    } catch {
      // The engine ended: resume() goes on with the positions left.
      analysis.evaluating = false;
      return;
    }
    $("copy-status").textContent = `Evaluated ${ply} of ${record.length} moves`;
    if (record === study) drawGraph(record);
  }
  analysis.evaluating = false;
  setState("evaluating", "done");
  if (record === study) {
    $("copy-status").textContent = "Every move evaluated";
    showBoard();
  }
  showButtons();
}

// ---- the moves: navigation, copy and export

function navigate(ply) {
  const record = shown();
  if (view === "play" && play.running) return;
  record.goTo(ply);
  if (view === "analyse") afterStudyChange();
  else showBoard();
  showButtons();
}

async function copy(text, what) {
  try {
    await navigator.clipboard.writeText(text);
    $("copy-status").textContent = `${what} copied`;
  } catch {
    $("position-input").value = text;
    $("position-input").select();
    $("copy-status").textContent = `${what} is in the box above: copy it from there`;
  }
}

function exportPgn() {
  const blob = new Blob([study.pgn() + "\n"], { type: "application/x-chess-pgn" });
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = "marvolt-game.pgn";
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// A dropped file or text: a game or a position to study.
function acceptDrops(element) {
  element.addEventListener("dragover", (event) => {
    event.preventDefault();
    $("position-input").classList.add("dropping");
  });
  element.addEventListener("dragleave", () => $("position-input").classList.remove("dropping"));
  element.addEventListener("drop", async (event) => {
    event.preventDefault();
    $("position-input").classList.remove("dropping");
    const file = event.dataTransfer.files[0];
    const text = file ? await file.text() : event.dataTransfer.getData("text/plain");
    if (!text) return;
    $("position-input").value = text;
    if (view !== "analyse") await showView("analyse");
    loadStudy(text);
  });
}

// ---- views and controls

function showButtons() {
  const ready = link.state === "ready";
  $("new-game").disabled = !ready;
  $("resign").disabled = !play.running;
  $("analyse-game").disabled = !play.started || game.length === 0;
  const finished = document.body.dataset.analysis === "finished";
  const running = document.body.dataset.analysis === "running";
  $("analyse-toggle").disabled = !ready || finished || analysis.evaluating;
  $("analyse-toggle").textContent = running ? "Stop" : "Analyse";
  $("evaluate-game").disabled = !ready || study.length === 0;
  $("evaluate-game").textContent = analysis.evaluating ? "Stop evaluating" : "Evaluate every move";
  $("undo").disabled = view === "analyse" ? study.length === 0 : !play.running || game.length === 0;
  const record = shown();
  const locked = view === "play" && play.running;
  $("nav-first").disabled = $("nav-back").disabled = locked || record.ply === 0;
  $("nav-forward").disabled = $("nav-last").disabled = locked || record.ply === record.length;
}

async function showView(next) {
  if (next === view) return;
  if (next === "analyse") {
    if (play.running) endGame("Game abandoned");
    await link.stop();
  } else {
    analysis.evaluating = false;
    await stopAnalysis();
  }
  view = next;
  for (const tab of document.querySelectorAll(".tab")) tab.classList.toggle("active", tab.dataset.view === view);
  $("view-play").classList.toggle("hidden", view !== "play");
  $("view-analyse").classList.toggle("hidden", view !== "analyse");
  setState("view", view);
  if (view === "analyse") afterStudyChange();
  else {
    board.arrows([]);
    showBar(game.evals[game.ply] || { cp: 0 }, $("show-eval").checked);
    showBoard();
  }
  showButtons();
}

// After a new engine replaced a dead one: the work of the moment again.
async function resume() {
  showButtons();
  if (view === "analyse" && analysis.on) startAnalysis();
  else if (view === "analyse" && document.body.dataset.evaluating === "running") evaluateGame();
  else if (view === "play" && play.running && game.chessAt(game.length).turn() !== play.human[0]) engineMove();
  else showBoard();
}

$("tab-play").onclick = () => showView("play");
$("tab-analyse").onclick = () => showView("analyse");
$("new-game").onclick = newGame;
$("resign").onclick = () => endGame(`${play.human === "white" ? "White" : "Black"} resigned`);
$("analyse-game").onclick = async () => {
  study = game.clone();
  study.ply = study.length;
  await showView("analyse");
  afterStudyChange();
};
$("load-position").onclick = () => loadStudy($("position-input").value);
$("analyse-toggle").onclick = () => {
  if (document.body.dataset.analysis === "running") return stopAnalysis();
  analysis.on = true;
  return startAnalysis();
};
$("multipv").onchange = () => analysis.on && startAnalysis();
$("threads").onchange = async () => {
  ++analysis.run;
  await link.stop();
  link.setOption("Threads", $("threads").value);
  await link.sync().catch(() => {});
  if (analysis.on) startAnalysis();
};
$("evaluate-game").onclick = evaluateGame;
$("nav-first").onclick = () => navigate(0);
$("nav-back").onclick = () => navigate(shown().ply - 1);
$("nav-forward").onclick = () => navigate(shown().ply + 1);
$("nav-last").onclick = () => navigate(shown().length);
$("flip").onclick = () => board.flip();
$("undo").onclick = takeBack;
$("move-list").onclick = (event) => {
  const ply = event.target.closest?.(".move")?.dataset.ply;
  if (ply) navigate(Number(ply));
};
$("copy-fen").onclick = () => copy(study.fenAt(), "FEN");
$("copy-pgn").onclick = () => copy(study.pgn(), "PGN");
$("export-pgn").onclick = exportPgn;
$("restart-engine").onclick = () => link.restart();
$("play-time").onchange = () => {
  if (!play.running) {
    play.clocks = new Clocks(parseMode($("play-time").value));
    showClocks();
  }
};
$("show-eval").onchange = () => view === "play" && showBar(null, $("show-eval").checked);
document.addEventListener("keydown", (event) => {
  if (event.target.closest?.("input, textarea, select") || event.ctrlKey || event.metaKey || event.altKey) return;
  const record = shown();
  const keys = { ArrowLeft: record.ply - 1, ArrowRight: record.ply + 1, Home: 0, End: record.length };
  if (event.key in keys) {
    event.preventDefault();
    navigate(keys[event.key]);
  } else if (event.key === "f") board.flip();
});
acceptDrops($("position-input"));
acceptDrops($("board-frame"));

setState("view", "play");
setState("analysis", "stopped");
showBoard();
showClocks();
showButtons();
startEngine().catch((error) => {
  status(`The engine could not start: ${error.message}`);
  setState("engine", "failed");
});
