// File access of the WebAssembly module. Emscripten's standalone C library has no file system,
// so the file is opened straight through WASI: the path is resolved against the preopened
// directory whose name prefixes it, and read in chunks with fd_read.
#include <wasi/api.h>
#include <cstring>
#include <string_view>

#include "driver.h"

namespace cdr2svg {

// The preopened directory holding `path`, and the rest of the path relative to it.
static bool FindPreopen(std::string_view path, __wasi_fd_t& dir, std::string_view& relative) {
  size_t best_length = 0;
  bool found = false;
  for (__wasi_fd_t fd = 3; fd < 64; ++fd) {
    __wasi_prestat_t prestat;
    if (__wasi_fd_prestat_get(fd, &prestat) != __WASI_ERRNO_SUCCESS) break;
    if (prestat.pr_type != __WASI_PREOPENTYPE_DIR) continue;
    const size_t length = prestat.u.dir.pr_name_len;
    if (length > 4096) continue;
    char name[4097];
    if (__wasi_fd_prestat_dir_name(fd, reinterpret_cast<uint8_t*>(name), length) !=
        __WASI_ERRNO_SUCCESS)
      continue;
    std::string_view prefix(name, length);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
    const bool matches =
        path.starts_with(prefix) &&
        (prefix == "/" || path.size() == prefix.size() || path[prefix.size()] == '/');
    if (!matches || (found && prefix.size() < best_length)) continue;
    found = true;
    best_length = prefix.size();
    dir = fd;
    relative = path.substr(prefix == "/" ? 1 : prefix.size());
  }
  while (found && relative.starts_with('/')) relative.remove_prefix(1);
  return found && !relative.empty();
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  __wasi_fd_t dir = 0;
  std::string_view relative;
  if (!path || !FindPreopen(path, dir, relative)) return false;
  __wasi_filestat_t stat;
  if (__wasi_path_filestat_get(dir, __WASI_LOOKUPFLAGS_SYMLINK_FOLLOW, relative.data(),
                               relative.size(), &stat) != __WASI_ERRNO_SUCCESS ||
      stat.filetype != __WASI_FILETYPE_REGULAR_FILE || stat.size > kMaxInputBytes)
    return false;
  __wasi_fd_t fd = 0;
  if (__wasi_path_open(dir, __WASI_LOOKUPFLAGS_SYMLINK_FOLLOW, relative.data(), relative.size(), 0,
                       __WASI_RIGHTS_FD_READ | __WASI_RIGHTS_FD_SEEK, 0, 0,
                       &fd) != __WASI_ERRNO_SUCCESS)
    return false;
  bytes.reserve(static_cast<size_t>(stat.size));
  bool ok = true;
  uint8_t chunk[65536];
  for (;;) {
    __wasi_iovec_t iov{chunk, sizeof chunk};
    size_t got = 0;
    if (__wasi_fd_read(fd, &iov, 1, &got) != __WASI_ERRNO_SUCCESS) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (bytes.size() + got > kMaxInputBytes) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  (void)__wasi_fd_close(fd);
  return ok;
}

}  // namespace cdr2svg

// The C library's remove() (Little CMS calls it for a profile file it could not write) ends in
// these two system calls, which emscripten leaves to JavaScript; here they go to WASI. Results
// are negated errno values, as the C library expects.
namespace {

long UnlinkAt(long path_address, bool directory) {
  const char* path = reinterpret_cast<const char*>(path_address);
  __wasi_fd_t dir = 0;
  std::string_view relative;
  if (!path || !cdr2svg::FindPreopen(path, dir, relative)) return -__WASI_ERRNO_NOENT;
  const __wasi_errno_t error =
      directory ? __wasi_path_remove_directory(dir, relative.data(), relative.size())
                : __wasi_path_unlink_file(dir, relative.data(), relative.size());
  return -static_cast<long>(error);
}

}  // namespace

extern "C" long __syscall_unlink(long path) {
  return UnlinkAt(path, false);
}
extern "C" long __syscall_rmdir(long path) {
  return UnlinkAt(path, true);
}

// Standalone WebAssembly without JavaScript glue: nobody needs to hear that memory grew.
extern "C" void emscripten_notify_memory_growth(size_t) {}
