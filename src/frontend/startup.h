// Process start-up and shutdown around the command loop.
#pragma once

namespace marvolt {

// Prints the banner and initialises every subsystem in dependency order.
void start_up(const char* argument0);

// Releases what start_up created; called after the command loop ends.
void shut_down();

}  // namespace marvolt
