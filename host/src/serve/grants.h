// Files handed to the program from outside the page (its command line, a second
// start), each for the one page opened for it: served once, under a name nobody can
// guess, then forgotten.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/file.h"
#include "core/result.h"

namespace velarix::serve {

struct GrantedFile {
  std::unique_ptr<OpenedFile> file;
  std::string name;  // the last segment of its path, UTF-8
};

class FileGrants {
 public:
  // Unfetched grants hold open files; past this many the oldest go.
  static constexpr std::size_t kMaxPending = 16;

  // Holds `file` for one fetch; returns its token (32 lower-case hex digits).
  std::string grant(std::unique_ptr<OpenedFile> file, std::string name);
  // A file that could not be opened: its token answers once with `reason`.
  std::string refuse(std::string reason);
  // What `token` names, once; nothing for an unknown, used or dropped token.
  std::optional<Result<GrantedFile>> take(std::string_view token);

 private:
  std::string add(Result<GrantedFile> entry);

  std::mutex mutex_;
  std::map<std::string, Result<GrantedFile>, std::less<>> pending_;
  std::deque<std::string> order_;
};

}  // namespace velarix::serve
