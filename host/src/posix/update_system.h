// Program replacement on a POSIX system: the successor is written into a directory
// of its own (mode 0700) beside the program, read back for verification through the
// descriptor it was written by, and moved over the program by directory descriptors.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/update/install.h"

namespace velarix {

// A copy the package manager owns: another user's file, or one under /usr (root
// may write there, so writability tells nothing).
bool owned_by_package_manager(std::string_view real_path, uid_t owner, uid_t user);

class PosixUpdateSystem final : public update::UpdateSystem {
 public:
  std::string running_program() override;
  Result<std::unique_ptr<update::StagedProgram>> stage(const std::string& program) override;
};

}  // namespace velarix
