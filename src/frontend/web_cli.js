// Started by node itself ("node marvolt.js bench"): the engine runs the
// command line's arguments once, or else reads standard input line by line,
// handed to it as messages (a blocking read of standard input would stop
// the runtime's thread, which the search threads need); the end of input
// is a "quit".
if (typeof require == "function" && typeof module == "object" && require.main === module) {
  const commandArguments = process.argv.slice(2);
  MarvoltEngine({ arguments: commandArguments }).then((engine) => {
    if (commandArguments.length) return;
    const post = (line) => engine.ccall("marvolt_post_line", null, ["string"], [line]);
    let pending = "";
    process.stdin.setEncoding("utf8");
    process.stdin.on("data", (chunk) => {
      pending += chunk;
      const lines = pending.split("\n");
      pending = lines.pop();
      for (const line of lines) post(line);
    });
    process.stdin.on("end", () => {
      if (pending) post(pending);
      post("quit");
    });
  });
}
