// cdr2svg FILE.cdr: the multi-page stream on standard output, or a line on standard error and
// a non-zero status (driver.h).
#include <cstdio>
#include <string>

#include "driver.h"

int main(int argc, char** argv) {
  std::string out, err;
  const int status = cdr2svg::Run(argc, argv, out, err);
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
  if (!err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stdout);
  return status;
}
