// A whole referee match: the schedule of games over the openings (opening
// k in games 2k and 2k+1 when paired), played by concurrent game threads,
// counted as they finish, with progress and the report on standard output
// and the PGN, the fault log and the JSON summary written as asked.
#pragma once

#include "referee/settings.h"

namespace marvolt::referee {

// The exit status: 1 if an engine was at fault, 2 if a file could not be
// written, else 0. The board's tables must have been set up.
int run_match(Settings& s);

}  // namespace marvolt::referee
