// Lists and numbering: list definitions (PlfLst), overrides (PlfLfo), and the labels
// ("1.", "2.3", "a)", "•") that numbered paragraphs show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "msdoc/fib.h"

namespace velarix::msdoc {

class Lists {
 public:
  // Missing or damaged tables give no lists (list paragraphs then show no label).
  static Lists Load(Bytes table_stream, FcLcb plf_lst, FcLcb plf_lfo);

  // The label of the next paragraph in list override `ilfo` (1-based) at level `ilvl`,
  // advancing the counters. Empty when the list is unknown or its level shows nothing.
  std::string Next(uint16_t ilfo, uint8_t ilvl);

  size_t list_count() const { return lists_.size(); }

 private:
  struct Level {
    int32_t start = 1;
    uint8_t nfc = 0;               // number format
    bool legal = false;            // all numbers in decimal
    uint8_t follow = 0;            // 0 tab, 1 space, 2 nothing
    uint8_t restart_after = 0xFF;  // 0xFF: restart after any higher level
    std::u16string text;           // characters 0-8 stand for the numbers of those levels
  };
  struct List {
    uint32_t lsid = 0;
    std::vector<Level> levels;  // 1 or 9
    std::array<int32_t, 9> counters{};
    std::array<bool, 9> started{};
  };
  struct Override {
    size_t list = 0;  // index into lists_
    std::array<int32_t, 9> start_at{};
    std::array<bool, 9> has_start{};
    std::array<bool, 9> restart_pending{};
  };
  std::vector<List> lists_;
  std::vector<Override> overrides_;
};

// The label text for `n` in number format `nfc` ("iv", "D", "12", …).
std::string FormatNumber(int32_t n, uint8_t nfc);

}  // namespace velarix::msdoc
