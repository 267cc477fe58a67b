/*
 * Buffers output and writes it either to a temporary file that commit() renames over the
 * destination, or directly to a device, pipe or standard output. An empty temporary_ marks the
 * direct case throughout. write() collects bytes, flush() hands them to put(), and a failure at
 * any of these steps goes through fail(), which records the reason and abandons the file. After
 * that fd_ is -1, so later writes and commit() return false.
 */
#include "games/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace marvolt::games {

namespace {
constexpr std::size_t BufferBytes = 1 << 16;
}

// Reads errno, so nothing that may change it can run between the failed call and this one. The
// message is built before abandon(), whose own calls may overwrite errno.
bool OutputFile::fail(const std::string& what) {
  if (error_.empty()) error_ = what + ": " + std::strerror(errno);
  abandon();
  return false;
}

bool OutputFile::open(const std::string& path) {
  abandon();
  path_ = path;
  error_.clear();
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return fail(path);
  }
  owned_ = true;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return fd_ >= 0 || fail(path);
  }
  // O_EXCL refuses a name already in use; only then is the next tried: ".part-77", ".part-77.1",
  // up to ".part-77.99".
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temporary_ = path + ".part-" + std::to_string(::getpid());
    if (attempt) temporary_.append(".").append(std::to_string(attempt));
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    // Cleared before fail(), or abandon() would unlink a file that this object did not create.
    const std::string name = temporary_;
    temporary_.clear();
    return fail(name);
  }
  // The replacement keeps the permissions of the file it replaces.
  if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
  return true;
}

bool OutputFile::open_standard_output() {
  abandon();
  path_ = "standard output";
  error_.clear();
  fd_ = STDOUT_FILENO;
  owned_ = false;
  return true;
}

bool OutputFile::put(const char* p, std::size_t left) {
  for (std::size_t written = 0; left;) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      const int reason = errno;
      // A put starts on a record's boundary: a file written directly loses
      // the part of a record it took. (A pipe or a device cannot be cut.)
      struct stat st {};
      // If this put wrote 300 bytes and the offset is now 1300, the file is cut back to 1000.
      // ftruncate() does not move the offset, hence the seek after it.
      const off_t end = temporary_.empty() && written ? ::lseek(fd_, 0, SEEK_CUR) : -1;
      if (end >= off_t(written) && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
          ::ftruncate(fd_, end - off_t(written)) == 0)
        (void)::lseek(fd_, end - off_t(written), SEEK_SET);
      errno = reason;
      return fail("writing " + (temporary_.empty() ? path_ : temporary_));
    }
    written += std::size_t(n);
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

bool OutputFile::flush() {
  const bool ok = put(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool OutputFile::write(const char* data, std::size_t size) {
  if (fd_ < 0) return false;
  if (size >= BufferBytes) return flush() && put(data, size);  // large blocks skip the buffer
  buffer_.append(data, size);
  // The buffer is flushed only after a whole write() has been added, so no small write is split
  // between two puts: 65000 bytes held plus 1000 go out together as 66000.
  return buffer_.size() < BufferBytes || flush();
}

bool OutputFile::commit() {
  if (fd_ < 0 || !flush()) return false;
  const std::string name = temporary_.empty() ? path_ : temporary_;
  if (!temporary_.empty() && ::fsync(fd_) != 0) return fail("writing " + name);
  // fd_ is reset before the close, so that abandon() cannot close the same descriptor again if it
  // fails.
  const int fd = fd_;
  fd_ = -1;
  if (owned_ && ::close(fd) != 0) return fail("writing " + name);
  if (!temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0)
    return fail("renaming " + temporary_ + " to " + path_);
  temporary_.clear();
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool append_whole(int fd, const char* data, std::size_t size, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return error = std::strerror(errno), false;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? "nothing written" : std::strerror(errno);
      // The length taken before the first write is the one restored, so nothing else may append to
      // the file meanwhile.
      if (::ftruncate(fd, st.st_size) != 0) error += std::string("; cannot cut the file back: ") + std::strerror(errno);
      return false;
    }
    done += std::size_t(n);
  }
  return true;
}

// The setting holds for the whole process, and programs it starts inherit the ignored signal.
void fail_writes_past_size_limit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace marvolt::games
