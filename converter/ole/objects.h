// Embedded OLE objects: the files their storages carry (packages, Office and PDF contents),
// from Word's ObjectPool or from any one object storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cfb/compound_file.h"

namespace velarix::ole {

// An embedded file; `data` is empty when its contents cannot be extracted.
struct EmbeddedFile {
  std::string name;
  std::vector<uint8_t> data;
};

struct EmbeddedObject {
  uint32_t id = 0;  // the number in the storage name "_<id>"
  EmbeddedFile file;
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

// The file carried by the object storage at directory entry `storage` (the root, 0, for an
// object kept as a compound file of its own), reading at most `read_budget` bytes; `id`
// numbers its name when it has none.
EmbeddedFile ReadObjectStorage(const cfb::CompoundFile& cf, uint32_t storage, uint32_t id,
                               uint64_t read_budget);

}  // namespace velarix::ole
