// Little-endian appends for building binary fixtures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velarix::testing {

inline void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x));
  Put16(v, static_cast<uint16_t>(x >> 16));
}

// Appends a formatted disk page of runs [fcs[i], fcs[i + 1]) with their property records
// (`entry` bytes per run in the offset array); returns the page number.
inline uint32_t AppendFkpPage(std::vector<uint8_t>& w, const std::vector<uint32_t>& fcs,
                              const std::vector<std::vector<uint8_t>>& records, size_t entry) {
  w.resize((w.size() + 511) / 512 * 512 + 512, 0);
  const size_t page = w.size() - 512;
  const size_t crun = records.size();
  auto set32 = [&](size_t off, uint32_t x) {
    for (int i = 0; i < 4; ++i) w[off + i] = static_cast<uint8_t>(x >> (8 * i));
  };
  size_t data = 511;
  for (size_t i = 0; i < crun; ++i) {
    set32(page + 4 * i, fcs[i]);
    data = (data - records[i].size()) & ~size_t{1};
    std::copy(records[i].begin(), records[i].end(), w.begin() + static_cast<long>(page + data));
    w[page + 4 * (crun + 1) + entry * i] = static_cast<uint8_t>(data / 2);
  }
  set32(page + 4 * crun, fcs[crun]);
  w[page + 511] = static_cast<uint8_t>(crun);
  return static_cast<uint32_t>(page / 512);
}

}  // namespace velarix::testing
