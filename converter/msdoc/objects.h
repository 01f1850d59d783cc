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

// Every object in ObjectPool, in storage order. A damaged object gives its name without data;
// a missing pool gives none.
std::vector<EmbeddedObject> ReadEmbeddedObjects(const cfb::CompoundFile& cf);

}  // namespace velarix::msdoc
