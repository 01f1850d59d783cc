/*
 * Gives an empty object list without reading the compound file.
 */
#include "msdoc/objects.h"

namespace velarix::msdoc {

std::vector<EmbeddedObject> ReadEmbeddedObjects(const cfb::CompoundFile&) {
  return {};
}

}  // namespace velarix::msdoc
