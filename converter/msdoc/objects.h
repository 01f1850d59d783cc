// Embedded objects (the ObjectPool storage): the files they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cfb/compound_file.h"
#include "msdoc/model.h"

namespace velarix::msdoc {

struct EmbeddedObject {
  uint32_t id = 0;  // the number in the storage name "_<id>"
  Attachment file;  // name and contents (contents empty when not extractable)
};

// At most this many objects are read; the rest of the pool is ignored.
inline constexpr size_t kMaxEmbeddedObjects = 10000;

// Every object in ObjectPool, in storage order. A damaged object gives its name without data;
// a missing pool gives none.
std::vector<EmbeddedObject> ReadEmbeddedObjects(const cfb::CompoundFile& cf);

// Same, reading at most `read_budget` bytes of streams in all. Streams may share sectors, so
// without a bound a small file could hand out its largest stream once per object; the size of
// the file is a budget no well-formed file exceeds. The one-argument form allows 256 MiB.
std::vector<EmbeddedObject> ReadEmbeddedObjects(const cfb::CompoundFile& cf, uint64_t read_budget);

}  // namespace velarix::msdoc
