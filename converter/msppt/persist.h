// The persist directory: where each persist object lives in the "PowerPoint Document" stream
// after every incremental save.
#pragma once

#include <cstdint>
#include <map>

#include "common/bytes.h"
#include "common/result.h"

namespace velarix::msppt {

// Persist object id -> offset in the "PowerPoint Document" stream, after every incremental
// edit; also the id of the document container.
struct PersistDirectory {
  std::map<uint32_t, uint32_t> offsets;
  uint32_t document_ref = 0;
  bool encrypted = false;
};

// Walks the user edits from `current_edit` back to the first save. Loops, offsets past the
// end and damaged entries end the walk; what was read before stays.
Result<PersistDirectory> ReadPersistDirectory(Bytes stream, uint32_t current_edit);

}  // namespace velarix::msppt
