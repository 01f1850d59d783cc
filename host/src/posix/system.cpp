/*
 * Supplies random bytes, shared libraries, large-stack threads and program restart through system
 * calls, with one shared instance of each service. Failures come back to the caller, except in
 * fill(), which ends the process.
 */
#include "posix/system.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velarix {

void PosixRandom::fill(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // Blocks only until the kernel's pool was first seeded.
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Aborting ensures that no caller goes on with a partly filled buffer.
    if (n <= 0) std::abort();
    got += static_cast<std::size_t>(n);
  }
}

Result<void*> PosixLibraryLoader::open(const char* file, const char* what) {
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr) return library;
  const char* detail = ::dlerror();
  std::fprintf(stderr, "velarix: %s: %s\n", what, detail != nullptr ? detail : "unknown error");
  return Error{what};
}

void* PosixLibraryLoader::symbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

namespace {

void* run_work(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

// False means the work never ran. Joining before return keeps the caller's function object alive
// while the thread uses it.
bool PosixProcess::run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

std::string running_program() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminating null, so the length has to be passed.
  std::string path(buf, static_cast<std::size_t>(n));
  // After an update the running image's file is gone; its name now holds the new one.
  constexpr std::string_view kDeleted = " (deleted)";
  // For example, "/opt/velarix (deleted)" has 22 characters and is cut by 10 to "/opt/velarix".
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

Result<void> restart_program(const std::string& path) {
  char name[] = "velarix";
  // The new process gets only its name; the current arguments are not passed on.
  char* const argv[] = {name, nullptr};
  ::execv(path.c_str(), argv);
  // Reached only when execv failed, for instance on an empty path.
  return Error{std::strerror(errno)};
}

RandomSource& system_random() {
  static PosixRandom random;
  return random;
}

LibraryLoader& system_libraries() {
  static PosixLibraryLoader loader;
  return loader;
}

Process& this_process() {
  static PosixProcess process;
  return process;
}

}  // namespace velarix
