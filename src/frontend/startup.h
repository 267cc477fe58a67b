// The process around one UciEngine: the answers to "--help" and
// "--version", then the engine's life.
#pragma once

namespace marvolt {

// The whole life of the engine: start-up, the command loop over the
// arguments or standard input, shut-down. Returns the exit status.
int run_engine(int argc, char* argv[]);

}  // namespace marvolt
