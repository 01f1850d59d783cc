/*
 * Opens regular files for reading and identifies them by device and inode, so two paths to one
 * file give the same id. The type, size and id come from the opened descriptor, so they describe
 * the very file that will be read, even if the path is replaced meanwhile.
 */
#include "posix/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velarix {

namespace {

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

// May return fewer bytes than asked; zero for a non-empty buffer means end of file.
Result<std::size_t> PosixFile::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error{std::strerror(errno)};
  }
}

int PosixFile::release() {
  int fd = fd_;
  // The destructor skips a negative descriptor, so closing is now the caller's task.
  fd_ = -1;
  return fd;
}

Result<std::unique_ptr<OpenedFile>> PosixFileOpener::open(const std::string& path) {
  // O_NONBLOCK so a FIFO cannot hang the event loop at open time.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Error{std::strerror(errno)};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Error e{std::strerror(errno)};
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<OpenedFile>(
      std::make_unique<PosixFile>(fd, static_cast<std::uint64_t>(st.st_size), id_of(st)));
}

Result<FileId> PosixFileOpener::identify(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error{std::strerror(errno)};
  return id_of(st);
}

}  // namespace velarix
