// Process start-up and shutdown around the command loop.
#pragma once

namespace marvolt {

// Prints the banner and initialises every subsystem in dependency order.
void start_up(const char* argument0);

// Releases what start_up created; called after the command loop ends.
void shut_down();

// The whole life of the engine: start-up, the command loop over the
// arguments or standard input, shut-down. Returns the exit status.
int run_engine(int argc, char* argv[]);

}  // namespace marvolt
