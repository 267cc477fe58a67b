// The debug log: a copy of every line read from standard input (prefixed
// ">> ") and written to standard output (prefixed "<< ") in one file.
#pragma once

#include <string>

namespace marvolt {

// Starts logging to the named file (truncating it, or creating it), or stops
// with an empty name. A second name while a log is open is ignored. A file
// that cannot be opened, or is no regular file (a FIFO, a device), ends the
// process with status 1.
void start_debug_log(const std::string& file_name);

// False once a write to the log has failed (a full disk); the failure is
// said on standard error when it happens, and the exit status says so.
bool debug_log_intact();

}  // namespace marvolt
