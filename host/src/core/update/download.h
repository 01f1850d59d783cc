// The update's network work: HTTPS only (also after redirects), certificates and
// host names checked, size and time limits, a stalled transfer ended.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/result.h"
#include "core/update/config.h"

namespace velarix::update {

// Takes the next bytes of a transfer; a failure ends it.
using WriteChunk = std::function<Result<void>(std::span<const std::uint8_t> bytes)>;

// `url` into memory, at most `cap` bytes, within the manifest's time.
Result<std::string> fetch(const Config& config, const std::string& url, std::size_t cap);

// `url` handed to `write` piece by piece, at most the artifact's size, within the
// download's time; answers the number of bytes written.
Result<std::uint64_t> download(const Config& config, const std::string& url,
                               const WriteChunk& write);

}  // namespace velarix::update
