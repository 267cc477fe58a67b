/*
 * Gives plain and .xz files the same face, a stdio stream, by running the xz program as a child
 * process that writes into a pipe. open() sets up the stream and the child, and close() ends both
 * and reports whether the decompression succeeded. read_all() wraps the pair for callers that want
 * the whole content in memory.
 */
#include "games/input_file.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

extern char** environ;

namespace marvolt::games {

bool has_suffix(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool InputFile::open(const std::string& path) {
  close(true);
  if (!has_suffix(path, ".xz")) {
    in_ = std::fopen(path.c_str(), "rb");
    return in_ != nullptr;
  }
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string arg_path = path;
  char* argv[] = {const_cast<char*>("xz"), const_cast<char*>("-dc"), const_cast<char*>("--"), arg_path.data(),
                  nullptr};
  int rc = posix_spawnp(&child_, "xz", &actions, nullptr, argv, environ);
  // The parent's own write end is closed next: while it stayed open, the reader would never see
  // the end of the file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    child_ = -1;
    return false;
  }
  in_ = fdopen(fds[0], "rb");
  return in_ != nullptr;
}

bool InputFile::close(bool early) {
  // The read end closes before the wait below; otherwise a child blocked on a full pipe would
  // never exit.
  if (in_) std::fclose(in_);
  in_ = nullptr;
  if (child_ <= 0) return true;
  if (early) kill(child_, SIGTERM);
  int status = 0;
  waitpid(child_, &status, 0);
  child_ = -1;
  return early || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool InputFile::read_all(const std::string& path, std::string& out) {
  InputFile f;
  if (!f.open(path)) return false;
  out.clear();
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.in_)) > 0;) out.append(buffer, n);
  // Asked before close(), which ends the stream and its error flag.
  const bool failed = std::ferror(f.in_);
  return f.close(false) && !failed;
}

}  // namespace marvolt::games
