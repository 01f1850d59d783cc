// Putting a verified successor in the program's place. Where programs live and how
// one is replaced is the platform's (UpdateSystem); that what is installed is
// exactly what was verified is decided here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"
#include "core/update/signature.h"

namespace velarix::update {

// What a program refuses to replace because the system's packages own it.
inline constexpr const char* kPackageManaged =
    "此程序由系统软件包安装，无法在程序内更新；请通过系统的软件包管理器（例如 apt）更新 velarix";

// A new program written beside the one it replaces. It is held open from creation to
// installation, read back for verification through that same descriptor, and what is
// installed is that file: nothing can be swapped in between check and rename.
class StagedProgram {
 public:
  virtual ~StagedProgram() = default;  // discards it unless installed
  virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
  // Everything written is on disk.
  virtual Result<void> flush() = 0;
  // Reads from `offset`; 0 at the end.
  virtual Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Takes the program's place in one step, with its mode; refused when the staged
  // name no longer holds the file written and read here.
  virtual Result<void> install() = 0;
};

class UpdateSystem {
 public:
  virtual ~UpdateSystem() = default;
  // The running program's path, also after its file was replaced.
  virtual std::string running_program() = 0;
  // Refuses (kPackageManaged) a program the package manager owns, then opens a
  // private place beside `program` for its successor.
  virtual Result<std::unique_ptr<StagedProgram>> stage(const std::string& program) = 0;
};

// Writes the successor of `program` with `fill`, verifies it against `key` and `sig`
// as read back from where it was written, and installs it. Any failure leaves the
// program as it was and nothing beside it.
Result<void> install_verified(UpdateSystem& system, const std::string& program,
                              const PublicKey& key, const Signature& sig,
                              const std::function<Result<void>(StagedProgram&)>& fill);

}  // namespace velarix::update
