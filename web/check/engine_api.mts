// The package used as its README shows, compiled against index.d.mts only:
// each line must type-check, and each misuse marked @ts-expect-error must
// not (an unused mark fails the check), so that the declarations describe
// the engine a user really gets.
import { createEngine, Engine, type EngineOptions, type EngineReady } from "marvolt";

const engine: Engine = await createEngine();
engine.addListener((line: string) => console.log(line));
const { threads, reason }: EngineReady = await engine.ready;
console.log(threads ? "threads" : reason, engine.threads === threads);
engine.send("uci");
await engine.waitFor("uciok");
engine.send("setoption name Threads value 4");
engine.send("position startpos moves e2e4");
engine.send("go depth 12");
const best: string = await engine.waitFor("bestmove");
const exitStatus: number = await engine.quit();
console.log(best, exitStatus, (await engine.exited) === exitStatus);

// In a page: the engine's files served from a folder, its download shown.
const options: EngineOptions = {
  baseUrl: new URL("/engine/", "https://example.org"),
  threads: false,
  onProgress: (loaded: number, total: number) => console.log(loaded, total),
};
const inPage = await createEngine(options);
const stopProgress: () => void = inPage.addProgressListener((loaded, total) => console.log(loaded / total));
const listener = (line: string) => console.log(line);
const removeListener: () => void = inPage.addListener(listener);
inPage.removeListener(listener);
await inPage.waitFor((line) => line.startsWith("info depth"), 5000);
stopProgress();
removeListener();
inPage.terminate();
console.log(inPage instanceof Engine);

// @ts-expect-error an engine is made by createEngine, which starts its worker
new Engine();
// @ts-expect-error whether threads run is the engine's to say
engine.threads = false;
// @ts-expect-error UCI lines are text
engine.send(["uci"]);
// @ts-expect-error a browser's folder is a URL or its text
await createEngine({ baseUrl: 8080 });
