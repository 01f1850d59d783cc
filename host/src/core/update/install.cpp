/*
 * Stages a successor, lets the caller fill it, flushes it, reads it back through the signature
 * check and installs it only when that succeeds. Each earlier return destroys the StagedProgram,
 * which discards the file.
 */
#include "core/update/install.h"

namespace velarix::update {

Result<void> install_verified(UpdateSystem& system, const std::string& program,
                              const PublicKey& key, const Signature& sig,
                              const std::function<Result<void>(StagedProgram&)>& fill) {
  Result<std::unique_ptr<StagedProgram>> staged = system.stage(program);
  if (!staged) return staged.error();
  StagedProgram& file = *staged.value();
  if (Result<void> r = fill(file); !r) return r;
  if (Result<void> r = file.flush(); !r) {
    return Error{"cannot write the update file: " + r.error().message};
  }
  // A one-byte probe gives an empty file its own message instead of a signature mismatch.
  std::uint8_t first[1];
  Result<std::size_t> any = file.read(0, first);
  if (!any) return Error{"cannot read the update file: " + any.error().message};
  if (any.value() == 0) return Error{"update file is empty; refused"};
  // Verification starts again at 0, so the probed byte is included.
  std::uint64_t offset = 0;
  Result<void> verified = verify_stream(key, sig, [&](std::span<std::uint8_t> out) {
    Result<std::size_t> n = file.read(offset, out);
    if (n) offset += n.value();
    return n;
  });
  if (!verified) return verified;
  return file.install();
}

}  // namespace velarix::update
