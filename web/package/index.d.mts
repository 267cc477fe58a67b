// The Marvolt engine in a worker, spoken to in UCI by messages. An engine is
// made by createEngine, never with new.

export interface EngineOptions {
  /** Browser: URL of the folder serving the files of the package's dist/ folder. */
  baseUrl?: string | URL;
  /** false: the single-threaded engine even where shared memory is available. */
  threads?: boolean;
  /** The engine's download so far, in bytes, and its total (0 when unknown). */
  onProgress?: (loaded: number, total: number) => void;
  /** A listener threw: the error and the line (or bytes loaded); default console.error. */
  onListenerError?: (error: unknown, value: string | number) => void;
}

export interface EngineReady {
  /** Whether the threaded engine runs ("Threads" above 1 works). */
  threads: boolean;
  /** Why the single-threaded engine runs; empty otherwise. */
  reason: string;
}

export declare class Engine {
  /** createEngine starts the worker (a Web Worker or a Node worker thread) and makes the engine around it. */
  private constructor(worker: unknown, options: EngineOptions);
  /** Resolves once the engine runs; rejects when it cannot start. */
  readonly ready: Promise<EngineReady>;
  /** Resolves with the exit status once the engine has ended. */
  readonly exited: Promise<number>;
  /** Set once ready: whether the threaded engine runs. */
  readonly threads?: boolean;
  /** Why the engine ended ("" for a quit, or while it runs). */
  readonly exitReason: string;
  /** Whether the engine has ended. */
  readonly ended: boolean;
  /** Sends one or more UCI lines, separated by line ends; throws once the engine has ended. */
  send(text: string): void;
  /** Calls the listener with every line the engine writes; returns a function that removes it. */
  addListener(listener: (line: string) => void): () => void;
  removeListener(listener: (line: string) => void): void;
  /**
   * Calls the listener with the bytes of the engine's download so far and their total (0 when
   * the server does not say); returns a function that removes it. Under Node nothing is downloaded.
   */
  addProgressListener(listener: (loaded: number, total: number) => void): () => void;
  /** The next line that starts with the text, or that the function accepts; rejects after timeoutMs (0: never) or when the engine ends first. */
  waitFor(match: string | ((line: string) => boolean), timeoutMs?: number): Promise<string>;
  /** Sends "quit" and resolves with the exit status. */
  quit(): Promise<number>;
  /** Ends the worker at once. */
  terminate(): void;
}

/** Starts the engine in a Web Worker (browser) or a worker thread (Node). */
export declare function createEngine(options?: EngineOptions): Promise<Engine>;
