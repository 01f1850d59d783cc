#include "msdoc/properties.h"

#include <algorithm>

namespace velarix::msdoc {
namespace {

constexpr size_t kPageSize = 512;

// Sprm codes used here.
constexpr uint16_t kSprmCFRMarkDel = 0x0800;
constexpr uint16_t kSprmCFRMarkIns = 0x0801;
constexpr uint16_t kSprmCFBold = 0x0835;
constexpr uint16_t kSprmCFItalic = 0x0836;
constexpr uint16_t kSprmCFStrike = 0x0837;
constexpr uint16_t kSprmCFVanish = 0x083C;
constexpr uint16_t kSprmCKul = 0x2A3E;
constexpr uint16_t kSprmCIstd = 0x4A30;
constexpr uint16_t kSprmCSpecialChar = 0x0855;
constexpr uint16_t kSprmPFInTable = 0x2416;
constexpr uint16_t kSprmPFTtp = 0x2417;
constexpr uint16_t kSprmPItap = 0x6649;
constexpr uint16_t kSprmPFInnerTableCell = 0x244B;
constexpr uint16_t kSprmPFInnerTtp = 0x244C;
constexpr uint16_t kSprmTDefTable = 0xD608;
constexpr uint16_t kSprmPChgTabs = 0xC615;

// Toggle operands: 0 off, 1 on, 0x80 keep the underlying (style's) value, 0x81 invert it.
bool Toggle(Bytes op, bool base) {
  if (op.empty()) return base;
  switch (op[0]) {
    case 0:
      return false;
    case 1:
      return true;
    case 0x80:
      return base;
    case 0x81:
      return !base;
    default:
      return base;
  }
}

// Operand length, or nullopt when it cannot be determined within `rest`.
std::optional<size_t> OperandSize(uint16_t sprm, Bytes rest) {
  switch (sprm >> 13) {
    case 0:
    case 1:
      return 1;
    case 2:
    case 4:
    case 5:
      return 2;
    case 3:
      return 4;
    case 7:
      return 3;
    default:
      break;
  }
  if (sprm == kSprmTDefTable) {
    auto cb = ReadU16(rest, 0);
    if (!cb) return std::nullopt;
    return 2 + (*cb > 0 ? *cb - 1 : 0);
  }
  auto cb = ReadU8(rest, 0);
  if (!cb) return std::nullopt;
  if (sprm == kSprmPChgTabs && *cb == 255) {
    // Deleted tabs (count, positions, close ranges) then added tabs (count, positions, kinds).
    auto del = ReadU8(rest, 1);
    if (!del) return std::nullopt;
    const size_t add_at = 2 + 4 * size_t{*del};
    auto add = ReadU8(rest, add_at);
    if (!add) return std::nullopt;
    return add_at + 1 + 3 * size_t{*add};
  }
  return 1 + size_t{*cb};
}

}  // namespace

void ForEachSprm(Bytes g, const std::function<void(uint16_t, Bytes)>& fn) {
  size_t pos = 0;
  while (pos + 2 <= g.size()) {
    const uint16_t sprm = LoadU16(g.data() + pos);
    pos += 2;
    auto n = OperandSize(sprm, g.subspan(pos));
    if (!n || !InRange(pos, *n, g.size())) return;
    Bytes op = g.subspan(pos, *n);
    // Variable operands start with their length byte; pass only the payload.
    if ((sprm >> 13) == 6 && sprm != kSprmTDefTable && !op.empty()) op = op.subspan(1);
    fn(sprm, op);
    pos += *n;
  }
}

void ApplyCharSprms(Bytes g, CharProps& p, const CharStyleFn& char_style) {
  const CharProps base = p;
  ForEachSprm(g, [&](uint16_t sprm, Bytes op) {
    switch (sprm) {
      case kSprmCIstd:
        if (char_style && op.size() >= 2) char_style(LoadU16(op.data()), p);
        break;
      case kSprmCFBold:
        p.bold = Toggle(op, base.bold);
        break;
      case kSprmCFItalic:
        p.italic = Toggle(op, base.italic);
        break;
      case kSprmCFStrike:
        p.strike = Toggle(op, base.strike);
        break;
      case kSprmCFVanish:
        p.hidden = Toggle(op, base.hidden);
        break;
      case kSprmCKul:
        p.underline = !op.empty() && op[0] != 0;
        break;
      case kSprmCSpecialChar:
        p.special = !op.empty() && op[0] != 0;
        break;
      case kSprmCFRMarkDel:
        p.deleted = !op.empty() && op[0] != 0;
        break;
      case kSprmCFRMarkIns:
        p.inserted = !op.empty() && op[0] != 0;
        break;
      default:
        break;
    }
  });
}

void ApplyParaSprms(Bytes g, ParaProps& p) {
  ForEachSprm(g, [&](uint16_t sprm, Bytes op) {
    const bool on = !op.empty() && op[0] != 0;
    switch (sprm) {
      case kSprmPFInTable:
        p.in_table = on;
        break;
      case kSprmPFTtp:
        p.row_end = on;
        break;
      case kSprmPFInnerTableCell:
        p.inner_cell = on;
        break;
      case kSprmPFInnerTtp:
        p.inner_row_end = on;
        break;
      case kSprmPItap:
        if (op.size() >= 4) p.depth = static_cast<int32_t>(LoadU32(op.data()));
        break;
      default:
        break;
    }
  });
}

FkpIndex FkpIndex::Load(Bytes t, FcLcb plc, Bytes w, Kind kind) {
  FkpIndex idx;
  idx.kind_ = kind;
  idx.word_ = w;
  if (plc.lcb < 12 || !InRange(plc.fc, plc.lcb, t.size()) || (plc.lcb - 4) % 8 != 0) return idx;
  const size_t n = (plc.lcb - 4) / 8;
  const uint8_t* p = t.data() + plc.fc;
  idx.fcs_.resize(n + 1);
  idx.pages_.resize(n);
  for (size_t i = 0; i <= n; ++i) idx.fcs_[i] = LoadU32(p + 4 * i);
  for (size_t i = 0; i < n; ++i) idx.pages_[i] = LoadU32(p + 4 * (n + 1) + 4 * i) & 0x3FFFFF;
  // Runs out of order would make binary search meaningless; treat the table as absent.
  if (!std::is_sorted(idx.fcs_.begin(), idx.fcs_.end())) {
    idx.fcs_.clear();
    idx.pages_.clear();
  }
  return idx;
}

std::optional<FkpIndex::Hit> FkpIndex::Find(uint32_t fc) const {
  if (fcs_.size() < 2) return std::nullopt;
  auto it = std::upper_bound(fcs_.begin(), fcs_.end(), fc);
  if (it == fcs_.begin() || it == fcs_.end()) return std::nullopt;
  const size_t i = static_cast<size_t>(it - fcs_.begin()) - 1;
  const uint64_t base = static_cast<uint64_t>(pages_[i]) * kPageSize;
  if (!InRange(base, kPageSize, word_.size())) return std::nullopt;
  const uint8_t* page = word_.data() + base;
  const size_t crun = page[kPageSize - 1];
  const size_t entry = kind_ == Kind::kPapx ? 13 : 1;
  if (crun == 0 || 4 * (crun + 1) + entry * crun > kPageSize - 1) return std::nullopt;
  size_t j = crun;
  for (size_t k = 0; k < crun; ++k) {
    if (LoadU32(page + 4 * k) <= fc && fc < LoadU32(page + 4 * (k + 1))) {
      j = k;
      break;
    }
  }
  if (j == crun) return std::nullopt;
  Hit hit{{}, LoadU32(page + 4 * j), LoadU32(page + 4 * (j + 1))};
  const size_t off = 2 * size_t{page[4 * (crun + 1) + entry * j]};
  if (off == 0) return hit;  // no properties: defaults
  if (off >= kPageSize - 1) return std::nullopt;
  size_t start, len;
  if (kind_ == Kind::kChpx) {
    start = off + 1;
    len = page[off];
  } else if (page[off] != 0) {
    start = off + 1;
    len = 2 * size_t{page[off]} - 1;
  } else {
    start = off + 2;
    len = 2 * size_t{page[off + 1]};
  }
  if (start + len > kPageSize - 1) return std::nullopt;
  hit.data = Bytes(page + start, len);
  return hit;
}

CharProps CharPropsLookup::At(uint32_t fc, const CharProps& base, const CharStyleFn& char_style) {
  if (!cached_ || fc < lo_ || fc >= hi_) {
    cached_ = false;
    grpprl_ = {};
    if (auto hit = index_.Find(fc)) {
      cached_ = true;
      grpprl_ = hit->data;
      lo_ = hit->fc_lo;
      hi_ = hit->fc_hi;
    }
  }
  CharProps p = base;
  ApplyCharSprms(grpprl_, p, char_style);
  return p;
}

ParaProps ParaPropsAt(const FkpIndex& index, uint32_t fc) {
  ParaProps p;
  auto hit = index.Find(fc);
  if (!hit || hit->data.size() < 2) return p;
  p.istd = LoadU16(hit->data.data());
  ApplyParaSprms(hit->data.subspan(2), p);
  if (p.in_table && p.depth < 1) p.depth = 1;
  if (!p.in_table) p.depth = 0;
  return p;
}

}  // namespace velarix::msdoc
