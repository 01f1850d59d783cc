// A loopback HTTPS server for the update tests (server.py), with a certificate made
// for the run and trusted only through the test's own settings.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/update/config.h"
#include "update/fixture.h"

namespace velarix::update::testing {

class LoopbackServer {
 public:
  bool start(const std::string& cert, const std::string& key, const std::string& root) {
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("python3", "python3", VELARIX_UPDATE_SERVER, cert.c_str(), key.c_str(), root.c_str(),
               nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    return port_ > 0;
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A certificate, the server serving dir/www, and a configuration that trusts it with
// short time-outs, so every network wait is bounded.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "www");
    ASSERT_EQ(sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                 "-nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
                 "-keyout '" +
                 dir / "key.pem" + "' -out '" + dir / "cert.pem" + "'"),
              0);
    ASSERT_TRUE(server.start(dir / "cert.pem", dir / "key.pem", dir / "www"));
    config.ca_file = dir / "cert.pem";
    config.connect_timeout = config.manifest_timeout = config.download_timeout =
        std::chrono::seconds(8);
    config.stall_timeout = std::chrono::seconds(2);
  }

  TempDir dir;
  LoopbackServer server;
  Config config;
};

}  // namespace velarix::update::testing
