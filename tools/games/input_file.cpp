/*
 * Opens a data file as one stdio stream, read directly or through a pipe from a child xz process.
 * open() leaves the stream in in_ and, for a compressed file, the process id in child_; close()
 * releases both and turns the child's exit status into success or failure. read_all() runs the
 * whole cycle, so an error xz reports only on exit still makes it return false.
 */
#include "games/input_file.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace marvolt::games {

// The text must be longer than the suffix: a path of just ".xz" gives 3 > 3, false, and is opened
// as a plain file.
bool has_suffix(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool InputFile::open(const std::string& path) {
  close(true);
  error_.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return error_ = std::strerror(errno), false;
  if (S_ISDIR(st.st_mode)) return error_ = "a folder, not a data file", false;
  if (!has_suffix(path, ".xz")) {
    in_ = std::fopen(path.c_str(), "rb");
    if (!in_) error_ = std::strerror(errno);
    return in_ != nullptr;
  }
  int fds[2];
  if (pipe(fds) != 0) return error_ = std::strerror(errno), false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string arg_path = path;
  char* argv[] = {const_cast<char*>("xz"), const_cast<char*>("-dc"), const_cast<char*>("--"), arg_path.data(), nullptr};
  int rc = posix_spawnp(&child_, "xz", &actions, nullptr, argv, environ);
  // The parent's copy of the write end must be closed too, or reading the pipe would never reach
  // end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    child_ = -1;
    error_ = std::string("cannot start xz: ") + std::strerror(rc);
    return false;
  }
  in_ = fdopen(fds[0], "rb");
  return in_ != nullptr;
}

bool InputFile::close(bool early) {
  // This comes before waitpid(): a child blocked on a full pipe would otherwise never exit.
  if (in_) std::fclose(in_);
  in_ = nullptr;
  if (child_ <= 0) return true;
  if (early) kill(child_, SIGTERM);
  int status = 0;
  waitpid(child_, &status, 0);
  child_ = -1;
  return early || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool InputFile::read_all(const std::string& path, std::string& out, std::string* error) {
  InputFile f;
  out.clear();
  bool ok = f.open(path);
  if (ok) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.in_)) > 0;) out.append(buffer, n);
    const bool failed = std::ferror(f.in_);
    // Saved here because close() may overwrite errno.
    const int read_errno = errno;
    ok = f.close(false) && !failed;
    if (failed) f.error_ = std::strerror(read_errno);
    else if (!ok) f.error_ = "xz failed";
  }
  if (!ok && error) *error = f.error_;
  return ok;
}

}  // namespace marvolt::games
