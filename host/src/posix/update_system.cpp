/*
 * Stages a replacement for the running program in a fresh private directory beside it, then
 * renames it over the program. stage() finds the real file, refuses copies it may not replace,
 * creates the directory and an empty file, and passes the open descriptors to a
 * PosixStagedProgram. The caller then writes, flushes, reads back and installs through that
 * object. Its work goes through those descriptors and not through full paths, and its destructor
 * clears away what is left of the private directory.
 */
#include "posix/update_system.h"

#include "posix/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace velarix {

namespace {

using update::StagedProgram;

constexpr const char* kStagedName = "velarix";

// Reads errno, so it has to run before clean-up calls such as close() can change it.
Error system_error(const char* what) {
  return Error{std::string(what) + ": " + std::strerror(errno)};
}

// Inode numbers are unique only within one file system, so the device is compared too.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class PosixStagedProgram final : public StagedProgram {
 public:
  PosixStagedProgram(int dir, std::string place, int place_fd, int fd, std::string name,
                     mode_t mode)
      : dir_(dir),
        place_(std::move(place)),
        place_fd_(place_fd),
        fd_(fd),
        name_(std::move(name)),
        mode_(mode) {}

  ~PosixStagedProgram() override {
    // After install() the staged name has already moved away. The file goes before its directory,
    // since AT_REMOVEDIR takes only an empty one, and dir_ is closed last because that removal is
    // relative to it.
    if (!installed_) ::unlinkat(place_fd_, kStagedName, 0);
    ::close(fd_);
    ::close(place_fd_);
    ::unlinkat(dir_, place_.c_str(), AT_REMOVEDIR);
    ::close(dir_);
  }

  Result<void> write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      // One call may take only part of the bytes; the loop goes on with the rest.
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 sets no errno, so EIO stands in for it.
      if (n <= 0) return Error{std::strerror(n < 0 ? errno : EIO)};
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  Result<void> flush() override {
    if (::fsync(fd_) != 0) return Error{std::strerror(errno)};
    return {};
  }

  // pread() leaves the file offset alone, so reading back does not move the place where write()
  // continues. The count may be smaller than `out`, and is 0 at the end of the file.
  Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    for (;;) {
      ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return Error{std::strerror(errno)};
    }
  }

  Result<void> install() override {
    // The file was created with mode 0600; it gets the old program's mode before the move, so it
    // never stands under the program's name without it.
    if (::fchmod(fd_, mode_) != 0) return system_error("cannot prepare the update");
    // Only this user (or root) can change names in the private place; still, what
    // moves must be the file verified through fd_.
    struct stat verified {
    }, named{};
    if (::fstat(fd_, &verified) != 0 ||
        ::fstatat(place_fd_, kStagedName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(verified, named)) {
      return Error{"update file was changed after it was checked; update refused"};
    }
    // The private directory lies inside dir_, so this replaces the name in one step: a start
    // meanwhile finds the old program or the new one.
    if (::renameat(place_fd_, kStagedName, dir_, name_.c_str()) != 0) {
      return system_error("cannot put the update in place");
    }
    installed_ = true;
    // The rename is done; a failed directory sync only weakens durability.
    (void)::fsync(dir_);
    return {};
  }

 private:
  int dir_;            // the program's directory
  std::string place_;  // name of the private directory in it
  int place_fd_;
  int fd_;            // the staged file
  std::string name_;  // the program's name in dir_
  mode_t mode_;
  bool installed_ = false;
};

}  // namespace

// Owner 0 and user 1000 give true; owner and user both 0 give true for /usr/bin/x and false for
// /opt/x.
bool owned_by_package_manager(std::string_view real_path, uid_t owner, uid_t user) {
  return owner != user || real_path.starts_with("/usr/");
}

std::string PosixUpdateSystem::running_program() {
  return velarix::running_program();
}

Result<std::unique_ptr<StagedProgram>> PosixUpdateSystem::stage(const std::string& program) {
  char resolved[PATH_MAX];
  struct stat st {};
  if (::realpath(program.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return Error{"cannot find the running program"};
  }
  const std::string path(resolved);
  const std::size_t slash = path.rfind('/');
  // realpath() gives an absolute path, so there is a slash; for "/velarix" it is at 0 and the
  // directory is "/" rather than empty.
  const std::string dir_path = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (owned_by_package_manager(path, st.st_uid, ::geteuid()) ||
      ::access(dir_path.c_str(), W_OK) != 0) {
    return Error{update::kPackageManaged};
  }

  int dir = ::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return system_error("cannot write the update file");
  std::string place_path = dir_path + "/.velarix-update-XXXXXX";
  if (::mkdtemp(place_path.data()) == nullptr) {
    // The error is built before close(), which may change errno.
    Error e = system_error("cannot write the update file");
    ::close(dir);
    return e;
  }
  // With dir_path "/opt" the name starts at index 5, after "/opt/".
  std::string place = place_path.substr(dir_path.size() + 1);
  // mkdtemp() worked by path, so the directory is opened without following a link and its owner
  // and mode are checked on the descriptor: 0700 & 077 is 0.
  int place_fd = ::openat(dir, place.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat pst {};
  if (place_fd < 0 || ::fstat(place_fd, &pst) != 0 || pst.st_uid != ::geteuid() ||
      (pst.st_mode & 077) != 0) {
    if (place_fd >= 0) ::close(place_fd);
    ::close(dir);
    return Error{"cannot write the update file: its directory is not private"};
  }
  int fd =
      ::openat(place_fd, kStagedName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error e = system_error("cannot write the update file");
    ::close(place_fd);
    ::unlinkat(dir, place.c_str(), AT_REMOVEDIR);
    ::close(dir);
    return e;
  }
  // The object now owns the three descriptors. The mask drops the file type: 0100755 becomes 0755.
  return std::unique_ptr<StagedProgram>(std::make_unique<PosixStagedProgram>(
      dir, std::move(place), place_fd, fd, name, st.st_mode & 07777));
}

}  // namespace velarix
