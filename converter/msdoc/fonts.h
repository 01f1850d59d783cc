// The font table (SttbfFfn): font names by index.
#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"
#include "msdoc/fib.h"

namespace velarix::msdoc {

// Names in table order; a damaged table gives the names read before the damage.
std::vector<std::string> LoadFontNames(Bytes table_stream, FcLcb sttbf_ffn);

}  // namespace velarix::msdoc
