/*
 * Opens libcurl and libsodium at run time, looks up the functions the updater uses and initialises
 * both libraries before handing out the table. load_libraries makes one attempt with a given
 * loader, while libraries() runs it once for the process and keeps the outcome. A table is
 * returned only when all its pointers are set and both initialisations succeeded, so users call
 * through it without null checks.
 */
#include "core/update/libraries.h"

#include <mutex>
#include <optional>

namespace velarix::update {

namespace {

// Clears the flag on a missing symbol and never sets it again, so a run of lookups needs one check
// at its end. F is deduced from the field, which keeps each pointer's type tied to the library's
// header.
template <class F>
void resolve(LibraryLoader& loader, void* lib, const char* name, F& out, bool& complete) {
  out = reinterpret_cast<F>(loader.symbol(lib, name));
  complete = complete && out != nullptr;
}

}  // namespace

Result<Libraries> load_libraries(LibraryLoader& loader, const char* curl_file,
                                 const char* sodium_file) {
  // Never closed: libcurl's global state lives as long as the process. The loader's
  // own words go to the log only: they name library files, and the page reads a
  // failure naming a "url" as a manifest problem.
  Result<void*> curl = loader.open(curl_file, "cannot load the network library for updates");
  if (!curl) return curl.error();
  Result<void*> sodium =
      loader.open(sodium_file, "cannot load the cryptography library for updates");
  if (!sodium) return sodium.error();

  Libraries l{};
  bool complete = true;
  resolve(loader, *curl, "curl_global_init", l.curl_global_init, complete);
  resolve(loader, *curl, "curl_easy_init", l.curl_easy_init, complete);
  resolve(loader, *curl, "curl_easy_cleanup", l.curl_easy_cleanup, complete);
  resolve(loader, *curl, "curl_easy_setopt", l.curl_easy_setopt, complete);
  resolve(loader, *curl, "curl_easy_perform", l.curl_easy_perform, complete);
  resolve(loader, *curl, "curl_easy_getinfo", l.curl_easy_getinfo, complete);
  resolve(loader, *curl, "curl_easy_strerror", l.curl_easy_strerror, complete);
  if (!complete) return Error{"the network library for updates is incomplete"};
  // Needed only here, so it stays out of the table.
  decltype(&::sodium_init) sodium_init = nullptr;
  resolve(loader, *sodium, "sodium_init", sodium_init, complete);
  resolve(loader, *sodium, "sodium_base642bin", l.sodium_base642bin, complete);
  resolve(loader, *sodium, "crypto_sign_verify_detached", l.crypto_sign_verify_detached, complete);
  resolve(loader, *sodium, "crypto_generichash", l.crypto_generichash, complete);
  resolve(loader, *sodium, "crypto_generichash_init", l.crypto_generichash_init, complete);
  resolve(loader, *sodium, "crypto_generichash_update", l.crypto_generichash_update, complete);
  resolve(loader, *sodium, "crypto_generichash_final", l.crypto_generichash_final, complete);
  // The flag was still true after the libcurl lookups, so false here can only mean a missing
  // libsodium symbol.
  if (!complete) return Error{"the cryptography library for updates is incomplete"};

  // sodium_init answers 0 on first use and 1 when already initialised; only a negative value is a
  // failure.
  if (sodium_init() < 0) return Error{"cryptography library unavailable"};
  // Must succeed before any easy handle is created, which is why it happens here and not in each
  // transfer.
  if (l.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Error{"cannot start the network library"};
  }
  return l;
}

Result<const Libraries*> libraries() {
  static std::once_flag once;
  static std::optional<Result<Libraries>> loaded;
  // A failure is stored as well, so later calls repeat the same error and do not try to load again
  // in this process.
  std::call_once(once, [] {
    loaded.emplace(load_libraries(system_libraries(), VELARIX_CURL_SONAME, VELARIX_SODIUM_SONAME));
  });
  if (!*loaded) return loaded->error();
  // Points into static storage, so callers may keep it without owning it.
  return &loaded->value();
}

}  // namespace velarix::update
