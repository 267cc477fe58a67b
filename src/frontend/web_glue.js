// Loaded ahead of every WebAssembly program of the project. Under Node the
// loader would fetch() the .wasm by its file path, which Node's fetch
// refuses: the program reads the file beside its script itself. Threads'
// workers get the compiled module from the main thread and skip this.
if (typeof process == "object" && typeof process.versions == "object" && process.versions.node &&
    typeof __filename == "string" && !Module["wasmBinary"] && !Module["wasmModule"] &&
    !Module["instantiateWasm"] && !Module["ENVIRONMENT_IS_PTHREAD"]) {
  Module["wasmBinary"] = require("fs").readFileSync(__filename.replace(/\.js$/, ".wasm"));
}
