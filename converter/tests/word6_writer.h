// Builds small Word 6.0/95 files for tests: 8-bit text, optional property pages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/byte_writer.h"
#include "tests/cfb_writer.h"

namespace velarix::testing {

struct Word6Writer {
  // Properties for bytes [begin, end) of the text; Word 6 modifiers (one-byte codes).
  struct PropRun {
    uint32_t begin;
    uint32_t end;
    std::vector<uint8_t> grpprl;
  };
  std::string text;  // bytes in the document's code page (UTF-16LE with `ext_char`)
  uint16_t lid = 0x0409;
  uint16_t ident = 0xA5DC;
  bool encrypted = false;
  bool ext_char = false;  // the Far East editions' flag: the text is UTF-16
  // Pieces as byte ranges of `text`, in text order (a fast save); none: the plain layout.
  // They are stored in the stream last to first, as a fast save may leave them.
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  std::vector<PropRun> para_runs;
  std::vector<PropRun> char_runs;

  // Must stay above the highest header field written below, which ends at 0xC8.
  static constexpr uint32_t kTextStart = 0x300;

  std::vector<uint8_t> WordDocument() const {
    std::vector<uint8_t> w(kTextStart, 0);
    auto put16 = [&](size_t off, uint16_t x) {
      if (w.size() < off + 2) w.resize(off + 2, 0);
      w[off] = static_cast<uint8_t>(x);
      w[off + 1] = static_cast<uint8_t>(x >> 8);
    };
    auto put32 = [&](size_t off, uint32_t x) {
      put16(off, static_cast<uint16_t>(x));
      put16(off + 2, static_cast<uint16_t>(x >> 16));
    };
    put16(0, ident);
    put16(2, 0x65);
    put16(6, lid);
    put16(0x0A, static_cast<uint16_t>((encrypted ? 0x0100 : 0) | (ext_char ? 0x1000 : 0) |
                                      (pieces.empty() ? 0 : 0x0004)));
    const uint32_t unit = ext_char ? 2 : 1;
    if (pieces.empty()) {
      w.insert(w.end(), text.begin(), text.end());
    } else {
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        w.insert(w.end(), text.begin() + it->first, text.begin() + it->first + it->second);
      }
    }
    put32(0x18, kTextStart);
    put32(0x1C, kTextStart + static_cast<uint32_t>(text.size()));
    put32(0x34, static_cast<uint32_t>(text.size() / unit));
    if (!pieces.empty()) {
      // The piece table: CPs, then (flags, fc, prm) per piece.
      std::vector<uint8_t> clx = {0x02, 0, 0, 0, 0};
      std::vector<uint32_t> stored(pieces.size());
      uint32_t at = kTextStart;
      for (size_t i = pieces.size(); i-- > 0;) {
        stored[i] = at;
        at += pieces[i].second;
      }
      uint32_t cp = 0;
      Put32(clx, cp);
      for (const auto& piece : pieces) Put32(clx, cp += piece.second / unit);
      for (uint32_t fc : stored) {
        Put16(clx, 0);
        Put32(clx, fc);
        Put16(clx, 0);
      }
      const uint32_t lcb = static_cast<uint32_t>(clx.size() - 5);
      for (int i = 0; i < 4; ++i) clx[1 + i] = static_cast<uint8_t>(lcb >> (8 * i));
      const size_t clx_at = w.size();
      w.insert(w.end(), clx.begin(), clx.end());
      put32(0x58 + 8 * 33, static_cast<uint32_t>(clx_at));
      put32(0x58 + 8 * 33 + 4, static_cast<uint32_t>(clx.size()));
    }
    auto add_fkp = [&](const std::vector<PropRun>& runs, bool papx, size_t index) {
      if (runs.empty()) return;
      std::vector<uint32_t> fcs;
      std::vector<std::vector<uint8_t>> records;
      for (const PropRun& run : runs) {
        fcs.push_back(kTextStart + run.begin);
        std::vector<uint8_t> body;
        if (papx) {
          body = {0, 0};  // istd
          body.insert(body.end(), run.grpprl.begin(), run.grpprl.end());
          if (body.size() % 2) body.push_back(0);
          body.insert(body.begin(), static_cast<uint8_t>(body.size() / 2));
        } else {
          body = run.grpprl;
          body.insert(body.begin(), static_cast<uint8_t>(body.size()));
        }
        records.push_back(std::move(body));
      }
      fcs.push_back(kTextStart + runs.back().end);
      const uint32_t page = AppendFkpPage(w, fcs, records, papx ? 7 : 1);
      // The bin table (one page) goes after everything else.
      const size_t at = w.size();
      put32(at, kTextStart + runs.front().begin);
      put32(at + 4, kTextStart + runs.back().end);
      put16(at + 8, static_cast<uint16_t>(page));
      put32(0x58 + 8 * index, static_cast<uint32_t>(at));
      put32(0x58 + 8 * index + 4, 10);
    };
    add_fkp(para_runs, true, 13);
    add_fkp(char_runs, false, 12);
    if (w.size() < 4096) w.resize(4096, 0);
    put32(0x20, static_cast<uint32_t>(w.size()));
    return w;
  }

  std::vector<uint8_t> Build() const {
    CfbWriter cfb;
    cfb.AddStream("WordDocument", WordDocument());
    return cfb.Build().bytes;
  }
};

}  // namespace velarix::testing
