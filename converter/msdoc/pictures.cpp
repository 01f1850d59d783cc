#include "msdoc/pictures.h"

namespace velarix::msdoc {

std::optional<Picture> ReadInlinePicture(Bytes, uint32_t) {
  return std::nullopt;
}

Drawings Drawings::Load(Bytes, Bytes, const Fib&) {
  return {};
}

std::optional<Drawings::Shape> Drawings::AtCp(uint32_t) const {
  return std::nullopt;
}

}  // namespace velarix::msdoc
