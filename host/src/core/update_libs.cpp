/*
 * Opens libcurl and libsodium at run time, looks up the functions the updater needs and
 * initialises both libraries. The function table is handed out only when every lookup and both
 * initialisations succeeded. libraries() wraps one such attempt with the built-in file names and
 * keeps its outcome for the whole process.
 */
#include "core/update_libs.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <optional>

namespace velarix::update {

namespace {

// The loader's own words go to the log only: they name library files, and the page
// reads a failure naming a "url" as a manifest problem.
Error failed(const char* what) {
  // dlerror() also clears the stored message, so it is read exactly once here.
  const char* detail = ::dlerror();
  std::fprintf(stderr, "velarix: %s: %s\n", what, detail != nullptr ? detail : "unknown error");
  return Error{what};
}

// The flag only ever goes from true to false, so a group of lookups needs a single check at its
// end.
template <class F>
void resolve(void* lib, const char* name, F& out, bool& complete) {
  out = reinterpret_cast<F>(::dlsym(lib, name));
  complete = complete && out != nullptr;
}

}  // namespace

Result<Libraries> load_libraries(const char* curl_file, const char* sodium_file) {
  // Never closed: libcurl's global state lives as long as the process.
  void* curl = ::dlopen(curl_file, RTLD_NOW | RTLD_LOCAL);
  if (curl == nullptr) return failed("cannot load the network library for updates");
  void* sodium = ::dlopen(sodium_file, RTLD_NOW | RTLD_LOCAL);
  if (sodium == nullptr) return failed("cannot load the cryptography library for updates");

  Libraries l{};
  bool complete = true;
  resolve(curl, "curl_global_init", l.curl_global_init, complete);
  resolve(curl, "curl_easy_init", l.curl_easy_init, complete);
  resolve(curl, "curl_easy_cleanup", l.curl_easy_cleanup, complete);
  resolve(curl, "curl_easy_setopt", l.curl_easy_setopt, complete);
  resolve(curl, "curl_easy_perform", l.curl_easy_perform, complete);
  resolve(curl, "curl_easy_getinfo", l.curl_easy_getinfo, complete);
  resolve(curl, "curl_easy_strerror", l.curl_easy_strerror, complete);
  if (!complete) return failed("the network library for updates is incomplete");
  // Needed only during loading, so it stays a local and is not part of the table.
  decltype(&::sodium_init) sodium_init = nullptr;
  resolve(sodium, "sodium_init", sodium_init, complete);
  resolve(sodium, "sodium_base642bin", l.sodium_base642bin, complete);
  resolve(sodium, "crypto_sign_verify_detached", l.crypto_sign_verify_detached, complete);
  resolve(sodium, "crypto_generichash", l.crypto_generichash, complete);
  resolve(sodium, "crypto_generichash_init", l.crypto_generichash_init, complete);
  resolve(sodium, "crypto_generichash_update", l.crypto_generichash_update, complete);
  resolve(sodium, "crypto_generichash_final", l.crypto_generichash_final, complete);
  if (!complete) return failed("the cryptography library for updates is incomplete");

  // sodium_init() returns 1 when the library was already initialised, so only a negative value is
  // a failure.
  if (sodium_init() < 0) return Error{"cryptography library unavailable"};
  if (l.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Error{"cannot start the network library"};
  }
  return l;
}

Result<const Libraries*> libraries() {
  static std::once_flag once;
  // A failed attempt is kept too: call_once does not run again, and later calls return the same
  // error. The static storage also keeps the returned pointer valid between calls.
  static std::optional<Result<Libraries>> loaded;
  std::call_once(
      once, [] { loaded.emplace(load_libraries(VELARIX_CURL_SONAME, VELARIX_SODIUM_SONAME)); });
  if (!*loaded) return loaded->error();
  return &loaded->value();
}

}  // namespace velarix::update
