#include "msppt/persist.h"

#include <set>

#include "msppt/records.h"

namespace velarix::msppt {
namespace {

// Presentations are saved incrementally a few dozen times at most; more is a loop in disguise.
constexpr size_t kMaxEdits = 4096;
constexpr size_t kMaxPersistEntries = 1 << 20;

}  // namespace

Result<PersistDirectory> ReadPersistDirectory(Bytes stream, uint32_t current_edit) {
  PersistDirectory dir;
  std::set<uint32_t> seen;
  uint32_t at = current_edit;
  bool first = true;
  while (seen.size() < kMaxEdits && seen.insert(at).second) {
    size_t pos = at;
    const auto edit = NextRecord(stream, pos);
    if (!edit || edit->type != rt::kUserEditAtom || edit->body.size() < 28) {
      if (first) return MakeError("no user edit at the current edit offset");
      break;
    }
    const ByteCursor e(edit->body);
    const uint32_t last_edit = e.Field32(8);
    const uint32_t dir_offset = e.Field32(12);
    if (first) {
      dir.document_ref = e.Field32(16);
      // An encryption session reference follows the fixed part of an encrypted save.
      if (e.size() >= 32 && e.Field32(28) != 0) dir.encrypted = true;
    }
    first = false;
    size_t dpos = dir_offset;
    const auto pd = NextRecord(stream, dpos);
    if (pd && pd->type == rt::kPersistDirectory) {
      // Runs of entries: a head (first id, count), then that many offsets.
      ByteCursor d(pd->body);
      while (dir.offsets.size() < kMaxPersistEntries) {
        const auto head = d.U32();
        if (!head) break;
        const uint32_t id = *head & 0xFFFFF;
        const uint32_t count = *head >> 20;
        for (uint32_t k = 0; k < count; ++k) {
          const auto offset = d.U32();
          if (!offset) break;
          // The newest edit is read first and wins.
          dir.offsets.emplace(id + k, *offset);
        }
      }
    }
    if (last_edit == 0) break;
    at = last_edit;
  }
  return dir;
}

}  // namespace velarix::msppt
