// velarix-serve --port N : the browser build of the document on loopback.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/csp.h"
#include "serve/http_server.h"

int main(int argc, char** argv) {
  // Zero asks the system for any free port, so the address printed below takes its port from the
  // server, not from this variable.
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      // An empty argument needs its own test: strtol would return 0 with the end at the
      // terminator, which would pass as a port.
      if (*argv[i] == '\0' || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "velarix-serve: bad port: %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: velarix-serve [--port N]\n");
      return 2;
    }
  }
  auto server = velarix::serve::Server::bind_loopback(
      static_cast<std::uint16_t>(port), velarix::AssetStore::compiled(), velarix::kCspHeader);
  if (!server) {
    std::fprintf(stderr, "velarix-serve: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 server.error().message.c_str());
    return 1;
  }
  std::printf("velarix-serve listening on http://127.0.0.1:%u/\n", server.value()->port());
  // run() blocks, and piped output would otherwise stay in the buffer.
  std::fflush(stdout);
  server.value()->run();
  return 0;
}
