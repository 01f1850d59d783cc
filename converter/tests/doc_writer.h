// Builds minimal Word 97-2003 files for tests: FIB, pieces, optional PAPX/CHPX pages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/byte_writer.h"
#include "tests/cfb_writer.h"

namespace velarix::testing {

struct DocWriter {
  struct Piece {
    std::u16string text;
    bool compressed = false;  // stored as 8-bit Windows-1252 bytes
  };
  // Properties for characters [cp_begin, cp_end) of the text, in any piece; runs follow
  // each other and spill over as many property pages as they need.
  struct PropRun {
    uint32_t cp_begin;
    uint32_t cp_end;
    std::vector<uint8_t> grpprl;
    uint16_t istd = 0;  // paragraph runs only
  };
  struct Style {
    uint8_t kind;   // 1 paragraph, 2 character
    uint16_t base;  // 0x0FFF: none
    std::string name;
    std::vector<uint8_t> chpx;
  };

  std::vector<Piece> pieces;
  std::vector<PropRun> para_runs;
  std::vector<PropRun> char_runs;
  std::vector<Style> styles;
  bool encrypted = false;
  bool table_1 = true;
  bool write_table_stream = true;
  uint32_t clx_fc_override = 0xFFFFFFFF;
  uint32_t ccp_text_override = 0xFFFFFFFF;
  int piece_past_end = -1;  // this piece's text offset points far past the stream
  // Lengths of the stories after the main text (their text follows it in the pieces).
  uint32_t ccp_ftn = 0, ccp_hdd = 0, ccp_edn = 0, ccp_txbx = 0;
  // Raw structures appended to the table stream, each pointed to by FIB pair `index`.
  std::vector<std::pair<size_t, std::vector<uint8_t>>> table_extras;
  // More storages and streams of the compound file ("ObjectPool", "Data" …), by path.
  std::vector<std::string> storages;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;

  static constexpr uint32_t kTextStart = 1024;

  std::vector<uint8_t> WordDocument(std::vector<uint8_t>& table) const {
    std::vector<uint8_t> w(kTextStart, 0);
    auto put16 = [](std::vector<uint8_t>& v, size_t off, uint16_t x) {
      if (v.size() < off + 2) v.resize(off + 2, 0);
      v[off] = static_cast<uint8_t>(x);
      v[off + 1] = static_cast<uint8_t>(x >> 8);
    };
    auto put32 = [&](std::vector<uint8_t>& v, size_t off, uint32_t x) {
      put16(v, off, static_cast<uint16_t>(x));
      put16(v, off + 2, static_cast<uint16_t>(x >> 16));
    };
    // Text, piece by piece.
    std::vector<uint32_t> cps = {0}, fcs;
    std::vector<bool> comp;
    for (const Piece& p : pieces) {
      fcs.push_back(static_cast<uint32_t>(w.size()));
      comp.push_back(p.compressed);
      for (char16_t c : p.text) {
        if (p.compressed) {
          w.push_back(static_cast<uint8_t>(c));
        } else {
          w.push_back(static_cast<uint8_t>(c));
          w.push_back(static_cast<uint8_t>(c >> 8));
        }
      }
      cps.push_back(cps.back() + static_cast<uint32_t>(p.text.size()));
    }
    const uint32_t ccp = cps.back();
    // FIB.
    put16(w, 0, 0xA5EC);
    put16(w, 2, 0xC1);
    uint16_t flags = 0x0004;
    if (encrypted) flags |= 0x0100;
    if (table_1) flags |= 0x0200;
    put16(w, 0x0A, flags);
    put16(w, 32, 14);                   // csw
    const size_t lw = 32 + 2 + 28 + 2;  // fibRgLw
    put16(w, lw - 2, 22);               // cslw
    put32(w, lw + 3 * 4, ccp_text_override != 0xFFFFFFFF ? ccp_text_override : ccp);
    put32(w, lw + 4 * 4, ccp_ftn);
    put32(w, lw + 5 * 4, ccp_hdd);
    put32(w, lw + 8 * 4, ccp_edn);
    put32(w, lw + 9 * 4, ccp_txbx);
    const size_t fclcb = lw + 88 + 2;
    put16(w, fclcb - 2, 93);  // cbRgFcLcb
    auto set_pair = [&](size_t index, uint32_t fc, uint32_t lcb) {
      put32(w, fclcb + 8 * index, fc);
      put32(w, fclcb + 8 * index + 4, lcb);
    };
    // CLX in the table stream.
    table.clear();
    table.push_back(0x02);
    const uint32_t n = static_cast<uint32_t>(pieces.size());
    const uint32_t lcb = 4 * (n + 1) + 8 * n;
    put32(table, 1, lcb);
    for (uint32_t i = 0; i <= n; ++i) put32(table, 5 + 4 * i, cps[i]);
    for (uint32_t i = 0; i < n; ++i) {
      const size_t off = 5 + 4 * (n + 1) + 8 * i;
      put16(table, off, 0);
      const uint32_t fc = static_cast<int>(i) == piece_past_end ? 0x1000000u : fcs[i];
      put32(table, off + 2, comp[i] ? (fc * 2) | 0x40000000u : fc);
      put16(table, off + 6, 0);
    }
    set_pair(33, clx_fc_override != 0xFFFFFFFF ? clx_fc_override : 0, 5 + lcb);
    // Property pages; runs are given in CPs, each mapped through the piece that holds it
    // (a run's end at the end of the text maps to the end of the last piece).
    auto fc_of = [&](uint32_t cp) {
      if (fcs.empty()) return kTextStart;
      size_t i = 0;
      while (i + 1 < fcs.size() && cp >= cps[i + 1]) ++i;
      return fcs[i] + (cp - cps[i]) * (comp[i] ? 1u : 2u);
    };
    auto add_fkp = [&](const std::vector<PropRun>& runs, bool papx, size_t index) {
      if (runs.empty()) return;
      std::vector<uint32_t> fcs;
      std::vector<std::vector<uint8_t>> records;
      for (const PropRun& run : runs) {
        fcs.push_back(fc_of(run.cp_begin));
        std::vector<uint8_t> body;
        if (papx) {
          body = {static_cast<uint8_t>(run.istd), static_cast<uint8_t>(run.istd >> 8)};
          body.insert(body.end(), run.grpprl.begin(), run.grpprl.end());
          std::vector<uint8_t> rec;
          if (body.size() % 2 == 1) {
            rec.push_back(static_cast<uint8_t>((body.size() + 1) / 2));
          } else {
            rec = {0, static_cast<uint8_t>(body.size() / 2)};
          }
          body.insert(body.begin(), rec.begin(), rec.end());
        } else {
          body = run.grpprl;
          body.insert(body.begin(), static_cast<uint8_t>(body.size()));
        }
        records.push_back(std::move(body));
      }
      fcs.push_back(fc_of(runs.back().cp_end));
      // As many runs on each page as fit: the offsets, an entry per run, and the records
      // (each may lose a byte to alignment), below the run count in the last byte.
      const size_t entry = papx ? 13 : 1;
      std::vector<uint32_t> bin_fcs, pages;
      for (size_t i = 0; i < records.size();) {
        size_t n = 0, used = 4;
        while (i + n < records.size() && n < 255) {
          const size_t more = 4 + entry + records[i + n].size() + 1;
          if (used + more > 511) break;
          used += more;
          ++n;
        }
        n = std::max<size_t>(n, 1);
        bin_fcs.push_back(fcs[i]);
        pages.push_back(AppendFkpPage(
            w, std::vector<uint32_t>(fcs.begin() + i, fcs.begin() + i + n + 1),
            std::vector<std::vector<uint8_t>>(records.begin() + i, records.begin() + i + n),
            entry));
        i += n;
      }
      bin_fcs.push_back(fcs.back());
      // The bin table: where each page's runs start, then the page numbers.
      const uint32_t at = static_cast<uint32_t>(table.size());
      for (uint32_t fc : bin_fcs) put32(table, table.size(), fc);
      for (uint32_t page : pages) put32(table, table.size(), page);
      set_pair(index, at, static_cast<uint32_t>(table.size() - at));
    };
    add_fkp(para_runs, true, 13);
    if (!styles.empty()) {
      const uint32_t at = static_cast<uint32_t>(table.size());
      put16(table, at, 18);  // cbStshi
      put16(table, at + 2, static_cast<uint16_t>(styles.size()));
      put16(table, at + 4, 10);  // cbSTDBaseInFile
      table.resize(at + 2 + 18, 0);
      for (const Style& st : styles) {
        std::vector<uint8_t> sd(10, 0);
        const uint16_t cupx = st.kind == 1 ? 2 : 1;
        put16(sd, 2, static_cast<uint16_t>(st.kind | (st.base << 4)));
        put16(sd, 4, cupx);
        put16(sd, sd.size(), static_cast<uint16_t>(st.name.size()));
        for (char c : st.name) put16(sd, sd.size(), static_cast<uint8_t>(c));
        put16(sd, sd.size(), 0);
        auto upx = [&](const std::vector<uint8_t>& body) {
          put16(sd, sd.size(), static_cast<uint16_t>(body.size()));
          sd.insert(sd.end(), body.begin(), body.end());
          if (body.size() % 2) sd.push_back(0);
        };
        if (st.kind == 1) upx({0, 0});
        upx(st.chpx);
        put16(table, table.size(), static_cast<uint16_t>(sd.size()));
        table.insert(table.end(), sd.begin(), sd.end());
      }
      set_pair(1, at, static_cast<uint32_t>(table.size() - at));
    }
    add_fkp(char_runs, false, 12);
    for (const auto& [index, bytes] : table_extras) {
      const uint32_t at = static_cast<uint32_t>(table.size());
      table.insert(table.end(), bytes.begin(), bytes.end());
      set_pair(index, at, static_cast<uint32_t>(bytes.size()));
    }
    // Large enough to live in regular sectors, as in real files (other readers expect it).
    if (w.size() < 4096) w.resize(4096, 0);
    put32(w, lw, static_cast<uint32_t>(w.size()));  // cbMac
    return w;
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> table;
    std::vector<uint8_t> word = WordDocument(table);
    CfbWriter cfb;
    cfb.AddStream("WordDocument", word);
    if (write_table_stream) cfb.AddStream(table_1 ? "1Table" : "0Table", table);
    for (const std::string& path : storages) cfb.AddStorage(path);
    for (const auto& [path, bytes] : streams) cfb.AddStream(path, bytes);
    return cfb.Build().bytes;
  }
};

// FIB pair positions of the table-stream structures the tests build (DocWriter::table_extras).
namespace fib_pair {
constexpr size_t kPlcffndRef = 2, kPlcffndTxt = 3, kPlcfHdd = 11, kSttbfBkmk = 21, kPlcfBkf = 22,
                 kPlcfBkl = 23, kSttbfFfn = 15, kPlcfendRef = 46, kPlcfendTxt = 47,
                 kPlcftxbxTxt = 56, kPlfLst = 73, kPlfLfo = 74;
}  // namespace fib_pair

// A PLC: positions, then one record per interval.
inline std::vector<uint8_t> Plc(const std::vector<uint32_t>& cps,
                                const std::vector<std::vector<uint8_t>>& records = {}) {
  std::vector<uint8_t> v;
  for (uint32_t cp : cps) Put32(v, cp);
  for (const auto& r : records) v.insert(v.end(), r.begin(), r.end());
  return v;
}

// One list definition with `levels` (nfc, text, start): a single level when one is given,
// else nine, the last given one repeated.
inline std::vector<uint8_t> ListDefinition(
    uint32_t lsid, const std::vector<std::tuple<uint8_t, std::u16string, int32_t>>& levels,
    uint8_t follow = 1) {
  std::vector<uint8_t> v;
  Put16(v, 1);
  Put32(v, lsid);
  Put32(v, 0);
  for (int i = 0; i < 9; ++i) Put16(v, 0x0FFF);
  v.push_back(levels.size() == 1 ? 1 : 0);
  v.push_back(0);
  for (size_t i = 0; i < (levels.size() == 1 ? 1 : 9); ++i) {
    const auto& [nfc, text, start] = levels[std::min(i, levels.size() - 1)];
    Put32(v, static_cast<uint32_t>(start));
    v.push_back(nfc);
    v.push_back(0);
    for (int k = 0; k < 9; ++k) v.push_back(0);
    v.push_back(follow);
    Put32(v, 0);
    Put32(v, 0);
    v.push_back(0);  // chpx
    v.push_back(0);  // papx
    v.push_back(0);
    v.push_back(0);
    Put16(v, static_cast<uint16_t>(text.size()));
    for (char16_t c : text) Put16(v, c);
  }
  return v;
}

// List overrides naming lists by id; the second one restarts the given levels.
inline std::vector<uint8_t> ListOverrides(
    const std::vector<uint32_t>& lsids,
    const std::vector<std::pair<uint8_t, int32_t>>& restart = {}) {
  std::vector<uint8_t> v;
  Put32(v, static_cast<uint32_t>(lsids.size()));
  for (size_t i = 0; i < lsids.size(); ++i) {
    Put32(v, lsids[i]);
    Put32(v, 0);
    Put32(v, 0);
    v.push_back(i == 1 ? static_cast<uint8_t>(restart.size()) : 0);
    v.push_back(0);
    v.push_back(0);
    v.push_back(0);
  }
  for (size_t i = 0; i < lsids.size(); ++i) {
    Put32(v, 0);
    if (i != 1) continue;
    for (auto [ilvl, start] : restart) {
      Put32(v, static_cast<uint32_t>(start));
      Put32(v, ilvl | 0x10u);
    }
  }
  return v;
}

}  // namespace velarix::testing
