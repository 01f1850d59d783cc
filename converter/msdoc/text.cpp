/*
 * Parses the piece table of a Word binary document and reads text through it. ParsePieceTable
 * yields pieces that map ranges of character positions to byte offsets, and ForEachChar walks
 * those pieces, passing each decoded character to a callback with its offset and position. A
 * malformed table is an error, whereas a piece running past the stream only loses its unreadable
 * part.
 */
#include "msdoc/text.h"

#include <algorithm>

#include "common/utf.h"
#include "msdoc/codepage.h"

namespace velarix::msdoc {

char16_t DecodeCompressed(uint8_t b) {
  return DecodeWindows1252(b);
}

Result<std::vector<Piece>> ParsePieceTable(Bytes t, FcLcb clx, PieceText text) {
  if (clx.lcb == 0) return MakeError("no piece table");
  if (!InRange(clx.fc, clx.lcb, t.size())) return MakeError("FIB points outside the table stream");
  Bytes c = t.subspan(clx.fc, clx.lcb);
  size_t pos = 0;
  // Skip Prc records (property modifiers referenced by pieces).
  while (pos < c.size() && c[pos] == 0x01) {
    auto cb = ReadU16(c, pos + 1);
    if (!cb) return MakeError("piece table truncated");
    // A size that is negative as a signed number counts as 0, so the walk still moves on by 3.
    const size_t n = static_cast<int16_t>(*cb) < 0 ? 0 : *cb;
    pos += 3 + n;
  }
  if (pos >= c.size() || c[pos] != 0x02) return MakeError("piece table missing");
  auto lcb = ReadU32(c, pos + 1);
  pos += 5;
  // n pieces take 4 + 12n bytes, n + 1 positions and n eight-byte descriptors: 28 means two
  // pieces.
  if (!lcb || !InRange(pos, *lcb, c.size()) || *lcb < 16 || (*lcb - 4) % 12 != 0) {
    return MakeError("piece table has a bad size");
  }
  const size_t n = (*lcb - 4) / 12;
  const ByteCursor p(c.subspan(pos, *lcb));
  std::vector<Piece> pieces;
  pieces.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Piece pc;
    pc.cp_start = p.Field32(4 * i);
    pc.cp_end = p.Field32(4 * (i + 1));
    if (pc.cp_end < pc.cp_start) return MakeError("piece table out of order");
    // With n = 2 the second descriptor starts at 12 + 8 = 20, its fc at 22 and its prm at 26.
    const uint64_t pcd = 4 * (n + 1) + 8 * i;
    const uint32_t fc = p.Field32(pcd + 2);
    if (text != PieceText::kFlagged) {
      pc.compressed = text == PieceText::kEightBit;
      pc.fc = fc;
    } else {
      // Bit 30 marks 8-bit text, whose offset is stored doubled: 0x40000800 gives 0x400.
      pc.compressed = fc & 0x40000000u;
      pc.fc = fc & 0x3FFFFFFFu;
      if (pc.compressed) pc.fc /= 2;
    }
    pc.prm = p.Field16(pcd + 6);
    pieces.push_back(pc);
  }
  return pieces;
}

void ForEachChar(Bytes w, const std::vector<Piece>& pieces, uint32_t cp_begin, uint32_t cp_end,
                 const std::function<bool(const CharPos&)>& fn, CodePage* code_page) {
  // Pieces are in CP order (each ends where the next starts), so a story starts its walk
  // at its first piece instead of scanning all of them.
  auto first = std::upper_bound(pieces.begin(), pieces.end(), cp_begin,
                                [](uint32_t cp, const Piece& pc) { return cp < pc.cp_end; });
  for (auto it = first; it != pieces.end() && it->cp_start < cp_end; ++it) {
    const Piece& pc = *it;
    const uint32_t lo = std::max(pc.cp_start, cp_begin);
    const uint32_t hi = std::min(pc.cp_end, cp_end);
    for (uint32_t cp = lo; cp < hi; ++cp) {
      const uint64_t k = cp - pc.cp_start;
      bool more = true;
      if (pc.compressed && code_page) {
        const uint64_t off = pc.fc + k;
        // Leaves only this piece; later pieces are still read.
        if (off >= w.size()) break;
        const uint8_t b = w[off];
        // A lead byte is paired only if its second byte lies within both the requested range and
        // the stream; otherwise it is decoded alone.
        if (code_page->IsLead(b) && cp + 1 < hi && off + 1 < w.size()) {
          more = fn({code_page->Decode(b, w[off + 1]), static_cast<uint32_t>(off), cp});
          ++cp;
        } else {
          more = fn({code_page->Decode(b), static_cast<uint32_t>(off), cp});
        }
      } else if (pc.compressed) {
        const uint64_t off = pc.fc + k;
        if (off >= w.size()) break;
        more = fn({DecodeCompressed(w[off]), static_cast<uint32_t>(off), cp});
      } else {
        const uint64_t off = pc.fc + 2 * k;
        if (!InRange(off, 2, w.size())) break;
        more =
            fn({static_cast<char16_t>(ByteCursor(w).Field16(off)), static_cast<uint32_t>(off), cp});
      }
      if (!more) return;
    }
  }
}

}  // namespace velarix::msdoc
