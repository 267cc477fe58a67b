// Operating-system services of the engine: the monotonic millisecond clock,
// the executable and working directories, the separator of folder lists,
// and 2 MiB-aligned large blocks (transposition table, network parameters)
// backed by huge pages when the system allows it. Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace marvolt {

// Separates the folders of a list such as "SyzygyPath": ";" on Windows,
// whose paths have a colon after the drive letter, ":" elsewhere.
#if defined(_WIN32)
constexpr char PathListSeparator = ';';
#else
constexpr char PathListSeparator = ':';
#endif

// Milliseconds of the steady clock; thread-safe.
std::int64_t now_ms();

// Set once at start-up: the working directory as the system gives it, the
// executable's ending in its separator ("/", or "\" on Windows) when known.
extern std::string executable_directory;
extern std::string working_directory;

// The directory part of the first process argument: up to and including its
// last separator, "./" when it has none; a leading "./" is made absolute with
// the working directory when that is known.
std::string executable_directory_of(const std::string& argument0, const std::string& working_dir);

// Records the working directory and the executable's directory, from argv[0]
// (on Windows from the path the system loaded the executable from, since
// argv[0] is whatever the caller typed, often without a folder).
void record_executable_directory(const char* argument0);

// Makes the C library take every block of 1 MiB or more straight from the
// system and return it when freed, so that a large table from calloc is
// zero without being written and costs memory only where it is used. (Left
// alone, the C library raises that limit after each such free and hands
// out blocks again that it has to clear.) Called first thing at start-up.
void use_fresh_pages_for_large_blocks();

// Gives each closed standard stream (input, output, error) a descriptor
// that reads nothing and refuses writes, before any file is opened: a file
// opened later would otherwise get that number and receive the engine's
// answers, and a write to a closed output must fail, not vanish.
void reserve_standard_streams();

constexpr std::size_t LargePageSize = std::size_t(2) << 20;

// A zero-filled block of size rounded up to 2 MiB, aligned to 2 MiB, or
// nullptr. Its pages take memory only once they are written.
void* allocate_large(std::size_t size);
void free_large(void* block);

// Tells the system that the whole pages inside [data, data + size) of
// read-only data mapped from a file (the executable's own) are not needed
// in memory now: they are read from the file again if ever touched. Only a
// hint; nothing where the system has no such advice.
void release_read_only_pages(const void* data, std::size_t size);

}  // namespace marvolt
