// Standard output shared by the command loop and the search threads: every
// line block is written and flushed under one lock so lines never interleave.
#pragma once

#include <mutex>
#include <string_view>

namespace marvolt {

extern std::mutex output_lock;

// Writes the text followed by a newline, then flushes, under output_lock.
void sync_println(std::string_view text);

// Flushes both streams; false once a write to standard output or standard
// error has failed (a full disk, a closed descriptor): the exit status then
// says so.
bool output_intact();

}  // namespace marvolt
