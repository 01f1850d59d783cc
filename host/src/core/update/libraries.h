// libcurl and libsodium serve only the self-update, so the program does not link
// them: they are opened when the first update command runs, and their loading
// (with libcurl's TLS, LDAP, SSH and RTMP libraries) stays out of every start.
#pragma once

#include <curl/curl.h>
#include <sodium.h>

#include "core/platform.h"
#include "core/result.h"

namespace velarix::update {

// The functions the updater calls, resolved from the libraries it was built against.
struct Libraries {
  decltype(&::curl_global_init) curl_global_init;
  decltype(&::curl_easy_init) curl_easy_init;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup;
  decltype(&::curl_easy_setopt) curl_easy_setopt;
  decltype(&::curl_easy_perform) curl_easy_perform;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo;
  decltype(&::curl_easy_strerror) curl_easy_strerror;
  decltype(&::sodium_base642bin) sodium_base642bin;
  decltype(&::crypto_sign_verify_detached) crypto_sign_verify_detached;
  decltype(&::crypto_generichash) crypto_generichash;
  decltype(&::crypto_generichash_init) crypto_generichash_init;
  decltype(&::crypto_generichash_update) crypto_generichash_update;
  decltype(&::crypto_generichash_final) crypto_generichash_final;
};

// Opens both libraries once (thread-safe) with the system's loader and initialises
// them; later calls give the same answer. A failure names the library and why it
// could not be used.
Result<const Libraries*> libraries();

// One attempt with the given file names, for tests of the failure path.
Result<Libraries> load_libraries(LibraryLoader& loader, const char* curl_file,
                                 const char* sodium_file);

}  // namespace velarix::update
