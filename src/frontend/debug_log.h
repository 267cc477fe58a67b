// The debug log: a copy of every line read from standard input (prefixed
// ">> ") and written to standard output (prefixed "<< ") in one file.
#pragma once

#include <string>

namespace marvolt {

// Starts logging to the named file (truncating it), or stops with an empty
// name. A second name while a log is open is ignored. A file that cannot be
// opened ends the process with status 1.
void start_debug_log(const std::string& file_name);

}  // namespace marvolt
