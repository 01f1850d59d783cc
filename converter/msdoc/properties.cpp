/*
 * Finds the property modifiers that govern a byte offset in a Word binary document and applies
 * them to character or paragraph properties. FkpIndex::Load reads a bin table, Find goes from an
 * offset to a page and then to a run in it, and the bytes found pass through ForEachSprm into
 * ApplyCharSprms or ApplyParaSprms, which overwrite fields of a property struct already holding
 * the style's values. Word 6/95 bytes go through TranslateWord6Sprms first, so both formats share
 * the apply functions. Damaged input raises no error: a walk stops early or a lookup finds
 * nothing, and the style or default values stand.
 */
#include "msdoc/properties.h"

#include <algorithm>
#include <array>

namespace velarix::msdoc {
namespace {

// Page numbers are multiplied by this to get byte offsets. The last byte of a page, at 511, holds
// its run count, so everything else in the page must end before it.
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
constexpr uint16_t kSprmCFOle2 = 0x080A;
constexpr uint16_t kSprmCPicLocation = 0x6A03;
constexpr uint16_t kSprmCFSmallCaps = 0x083A;
constexpr uint16_t kSprmCFCaps = 0x083B;
constexpr uint16_t kSprmCIss = 0x2A48;
constexpr uint16_t kSprmCHps = 0x4A43;
constexpr uint16_t kSprmCIco = 0x2A42;
constexpr uint16_t kSprmCCv = 0x6870;
constexpr uint16_t kSprmCHighlight = 0x2A0C;
constexpr uint16_t kSprmCRgFtc0 = 0x4A4F;
constexpr uint16_t kSprmCRgFtc1 = 0x4A50;
constexpr uint16_t kSprmCFtcDefault = 0x4A3D;  // older files: one font for everything
constexpr uint16_t kSprmPIlfo = 0x460B;
constexpr uint16_t kSprmPIlvl = 0x260A;
constexpr uint16_t kSprmPJc80 = 0x2403;
constexpr uint16_t kSprmPJc = 0x2461;
constexpr uint16_t kSprmPDxaLeft80 = 0x840F;
constexpr uint16_t kSprmPDxaRight80 = 0x840E;
constexpr uint16_t kSprmPDxaLeft180 = 0x8411;
constexpr uint16_t kSprmPDxaLeft = 0x845E;
constexpr uint16_t kSprmPDxaRight = 0x845D;
constexpr uint16_t kSprmPDxaLeft1 = 0x8460;
constexpr uint16_t kSprmPDyaBefore = 0xA413;
constexpr uint16_t kSprmPDyaAfter = 0xA414;
constexpr uint16_t kSprmPOutLvl = 0x2640;
constexpr uint16_t kSprmPFInTable = 0x2416;
constexpr uint16_t kSprmPFTtp = 0x2417;
constexpr uint16_t kSprmPItap = 0x6649;
constexpr uint16_t kSprmPFInnerTableCell = 0x244B;
constexpr uint16_t kSprmPFInnerTtp = 0x244C;
constexpr uint16_t kSprmTDefTable = 0xD608;
constexpr uint16_t kSprmPChgTabs = 0xC615;

// Toggle operands: 0 off, 1 on, 0x80 keep the underlying (style's) value, 0x81 invert it.
bool Toggle(Bytes op, bool base) {
  // A missing operand or an unlisted value leaves the base value unchanged.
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
  // The top three bits of a code give its operand size: 0x0835 is class 0 (one byte), 0x4A43 class
  // 2 (two bytes), 0x6A03 class 3 (four bytes). Only class 6 carries its own length and goes on to
  // the code below the switch.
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
    // This length field is two bytes wide and holds one more than the number of bytes after it, so
    // a stored 10 means 2 + 9 = 11 bytes. Without the case for 0 the result would be 1, less than
    // the field itself.
    auto cb = ReadU16(rest, 0);
    if (!cb) return std::nullopt;
    return 2 + (*cb > 0 ? *cb - 1 : 0);
  }
  auto cb = ReadU8(rest, 0);
  if (!cb) return std::nullopt;
  // A length byte of 255 is an escape, and the size comes from the two tab counts instead. With 2
  // deleted and 3 added tabs, add_at is 2 + 8 = 10 and the total is 10 + 1 + 9 = 20.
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

// The 16 colours of the older colour index (0 is automatic).
constexpr uint32_t kIcoColors[17] = {CharProps::kAuto, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00,
                                     0xFF00FF,         0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080,
                                     0x008080,         0x008000, 0x800080, 0x800000, 0x808000,
                                     0x808080,         0xC0C0C0};

uint32_t IcoColor(Bytes op) {
  // Indexes above 16 become automatic, which also keeps the table lookup in bounds.
  if (op.empty() || op[0] > 16) return CharProps::kAuto;
  return kIcoColors[op[0]];
}

int32_t Twips(Bytes op) {
  // The value is signed, so 0xFF38 gives -200, as a hanging first line needs.
  return op.size() >= 2 ? static_cast<int16_t>(ByteCursor(op).Field16(0)) : 0;
}

// Word 6/95 modifiers: operand sizes (-1: a length byte follows, -2: unknown, -3: tab
// changes) and the later code of those this reader uses (0: none).
struct Word6Sprm {
  int8_t size;
  uint16_t code;
};

constexpr std::array<Word6Sprm, 256> Word6Table() {
  std::array<Word6Sprm, 256> t{};
  // Codes not filled in below keep size -2, which ends translation when one is met.
  for (auto& e : t) e = {-2, 0};
  // The first element belongs to code 2, so code n sits at position n - 2: the -3 at position 21
  // is code 23.
  const int8_t para[] = {2, -1, 1, 1, 1,  1, 1, 1, 1, 1, -1, 1, 1, -1, 2, 2, 2,
                         2, 4,  2, 2, -3, 1, 1, 2, 2, 2, 1,  2, 2, 2,  2, 2, 2,
                         2, 1,  2, 2, 2,  2, 2, 2, 1, 2, 2,  2, 2, 2,  1, 1, -1};  // 2 through 52
  for (size_t i = 0; i < sizeof para; ++i) t[2 + i].size = para[i];
  const std::pair<int, int8_t> chars[] = {
      {65, 1},   {66, 1},  {67, 1},   {69, 2},   {70, 4},  {71, 1},   {72, 2},  {73, 3},
      {75, 1},   {80, 2},  {81, -1},  {82, 1},   {83, 1},  {84, 1},   {85, 1},  {86, 1},
      {87, 1},   {88, 1},  {89, 1},   {90, 1},   {91, 1},  {92, 1},   {93, 2},  {94, 1},
      {95, 3},   {96, 2},  {97, 2},   {98, 1},   {99, 2},  {100, 1},  {101, 2}, {102, 1},
      {103, -1}, {104, 1}, {105, -1}, {106, -1}, {107, 2}, {108, -1}, {109, 2}, {110, 2},
      {117, 1},  {118, 1}, {119, 1},  {120, -1}, {121, 2}, {122, 2},  {123, 2}, {124, 2},
  };
  for (auto [n, size] : chars) t[n].size = size;
  // Operands are copied unchanged, so a code's size above must equal what OperandSize derives from
  // its replacement: code 99 has two bytes, and so does 0x4A43. A mismatch would make ForEachSprm
  // misread everything after it.
  const std::pair<int, uint16_t> codes[] = {
      {5, kSprmPJc80},          {16, kSprmPDxaRight80}, {17, kSprmPDxaLeft80},
      {19, kSprmPDxaLeft180},   {21, kSprmPDyaBefore},  {22, kSprmPDyaAfter},
      {24, kSprmPFInTable},     {25, kSprmPFTtp},       {65, kSprmCFRMarkDel},
      {66, kSprmCFRMarkIns},    {75, kSprmCFOle2},      {85, kSprmCFBold},
      {86, kSprmCFItalic},      {87, kSprmCFStrike},    {90, kSprmCFSmallCaps},
      {91, kSprmCFCaps},        {92, kSprmCFVanish},    {94, kSprmCKul},
      {98, kSprmCIco},          {99, kSprmCHps},        {104, kSprmCIss},
      {117, kSprmCSpecialChar},
  };
  for (auto [n, code] : codes) t[n].code = code;
  return t;
}

constexpr std::array<Word6Sprm, 256> kWord6 = Word6Table();

}  // namespace

// Sizes each one-byte code through kWord6 and writes those with a later code as two code bytes
// plus the operand: 85, 1 becomes 0x35, 0x08, 0x01. Codes of known size without a replacement are
// stepped over. On truncation, what was translated so far is returned.
std::vector<uint8_t> TranslateWord6Sprms(Bytes g) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < g.size()) {
    const Word6Sprm e = kWord6[g[pos]];
    const size_t start = pos + 1;
    size_t len;
    if (e.size >= 0) {
      len = static_cast<size_t>(e.size);
    } else if (e.size == -1) {
      auto cb = ReadU8(g, start);
      if (!cb) break;
      len = 1 + size_t{*cb};
    } else if (e.size == -3) {
      // Tab changes follow the same length rules as the later code, including the 255 escape, so
      // OperandSize does the work.
      auto n = OperandSize(kSprmPChgTabs, g.subspan(start));
      if (!n) break;
      len = *n;
    } else {
      // With the size unknown, the start of the next modifier is unknown too.
      break;
    }
    if (!InRange(start, len, g.size())) break;
    if (e.code != 0) {
      // Low byte first, the order in which ForEachSprm reads the code back.
      out.push_back(static_cast<uint8_t>(e.code));
      out.push_back(static_cast<uint8_t>(e.code >> 8));
      out.insert(out.end(), g.begin() + static_cast<long>(start),
                 g.begin() + static_cast<long>(start + len));
    }
    pos = start + len;
  }
  return out;
}

void ForEachSprm(Bytes g, const std::function<void(uint16_t, Bytes)>& fn) {
  size_t pos = 0;
  // A single leftover byte cannot hold a code and is ignored.
  while (pos + 2 <= g.size()) {
    const uint16_t sprm = ByteCursor(g).Field16(pos);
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
  // Toggles refer to this snapshot, not to p as it changes. With bold off on entry, operand 1
  // followed by 0x81 ends as on; measured against the running value it would end as off.
  const CharProps base = p;
  ForEachSprm(g, [&](uint16_t sprm, Bytes op) {
    switch (sprm) {
      case kSprmCIstd:
        // Modifiers act in stored order, so the style can overwrite fields set before it and be
        // overwritten by those after it. Without a callback, as when StyleSheet resolves its
        // styles, the code has no effect.
        if (char_style && op.size() >= 2) char_style(ByteCursor(op).Field16(0), p);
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
      case kSprmCFSmallCaps:
        p.small_caps = Toggle(op, base.small_caps);
        break;
      case kSprmCFCaps:
        p.caps = Toggle(op, base.caps);
        break;
      case kSprmCIss:
        if (!op.empty()) p.iss = op[0] <= 2 ? op[0] : 0;
        break;
      case kSprmCHps:
        if (op.size() >= 2) p.half_points = ByteCursor(op).Field16(0);
        break;
      case kSprmCIco:
        p.color = IcoColor(op);
        break;
      case kSprmCCv:
        // COLORREF: red, green, blue, then 0xFF for automatic.
        if (op.size() >= 4) {
          // Bytes 0x12, 0x34, 0x56, 0x00 become 0x123456. A packed colour uses 24 bits, so it
          // cannot be mistaken for kAuto.
          p.color = op[3] == 0xFF ? CharProps::kAuto
                                  : (uint32_t{op[0]} << 16) | (uint32_t{op[1]} << 8) | op[2];
        }
        break;
      case kSprmCHighlight:
        p.highlight = !op.empty() && op[0] == 0 ? CharProps::kAuto : IcoColor(op);
        break;
      case kSprmCRgFtc0:
      case kSprmCFtcDefault:
        if (op.size() >= 2) p.font = ByteCursor(op).Field16(0);
        break;
      case kSprmCRgFtc1:
        if (op.size() >= 2) p.font_east = ByteCursor(op).Field16(0);
        break;
      case kSprmCFOle2:
        p.ole2 = !op.empty() && op[0] != 0;
        break;
      case kSprmCPicLocation:
        if (op.size() >= 4) p.pic_location = ByteCursor(op).Field32(0);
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
    // Any nonzero byte sets a paragraph flag; the 0x80 and 0x81 forms of character toggles do not
    // apply here.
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
        // A value with its top bit set turns negative; ParaPropsAt later raises anything below 1
        // to 1 for paragraphs in a table.
        if (op.size() >= 4) p.depth = static_cast<int32_t>(ByteCursor(op).Field32(0));
        break;
      case kSprmPIlfo:
        if (op.size() >= 2) p.ilfo = ByteCursor(op).Field16(0);
        break;
      case kSprmPIlvl:
        if (!op.empty()) p.ilvl = op[0] < 9 ? op[0] : 0;
        break;
      case kSprmPJc80:
      case kSprmPJc:
        // 4-9 are justification variants of East Asian layout.
        if (!op.empty()) p.jc = op[0] <= 3 ? op[0] : 3;
        break;
      case kSprmPDxaLeft80:
      case kSprmPDxaLeft:
        // The older and newer codes write the same field, so the later one in the group wins.
        p.dxa_left = Twips(op);
        break;
      case kSprmPDxaRight80:
      case kSprmPDxaRight:
        p.dxa_right = Twips(op);
        break;
      case kSprmPDxaLeft180:
      case kSprmPDxaLeft1:
        p.dxa_first = Twips(op);
        break;
      case kSprmPDyaBefore:
        if (op.size() >= 2) p.dya_before = ByteCursor(op).Field16(0);
        break;
      case kSprmPDyaAfter:
        if (op.size() >= 2) p.dya_after = ByteCursor(op).Field16(0);
        break;
      case kSprmPOutLvl:
        if (!op.empty()) p.outline_level = op[0] <= 9 ? op[0] : 9;
        break;
      default:
        break;
    }
  });
}

FkpIndex FkpIndex::Load(Bytes t, FcLcb plc, Bytes w, Kind kind, bool word6) {
  FkpIndex idx;
  idx.kind_ = kind;
  idx.word6_ = word6;
  idx.word_ = w;
  const size_t pn_size = word6 ? 2 : 4;
  // The table holds n + 1 four-byte boundaries and n page numbers, so with four-byte numbers 28
  // bytes means n = 3, while 30 is rejected. The minimum size ensures one full interval and keeps
  // the subtraction of 4 from wrapping.
  if (plc.lcb < 8 + pn_size || !InRange(plc.fc, plc.lcb, t.size()) ||
      (plc.lcb - 4) % (4 + pn_size) != 0) {
    return idx;
  }
  const size_t n = (plc.lcb - 4) / (4 + pn_size);
  const ByteCursor p(t.subspan(plc.fc, plc.lcb));
  idx.fcs_.resize(n + 1);
  idx.pages_.resize(n);
  for (size_t i = 0; i <= n; ++i) idx.fcs_[i] = p.Field32(4 * i);
  for (size_t i = 0; i < n; ++i) {
    // Page numbers start after all the boundaries: with n = 3 and four-byte numbers, the second
    // one is at 16 + 4 = 20.
    const uint64_t pn = 4 * (n + 1) + pn_size * i;
    idx.pages_[i] = word6 ? p.Field16(pn) : p.Field32(pn) & 0x3FFFFF;
  }
  // Runs out of order would make binary search meaningless; treat the table as absent.
  if (!std::is_sorted(idx.fcs_.begin(), idx.fcs_.end())) {
    idx.fcs_.clear();
    idx.pages_.clear();
  }
  return idx;
}

// Searches twice: a binary search over the table picks the page, then a scan of the page's own
// boundaries picks the run. The returned data is a view into the document stream, so that buffer
// must outlive the hit.
std::optional<FkpIndex::Hit> FkpIndex::Find(uint32_t fc) const {
  if (fcs_.size() < 2) return std::nullopt;
  auto it = std::upper_bound(fcs_.begin(), fcs_.end(), fc);
  // The iterator is at the first boundary above fc, so begin means fc lies before the table and
  // end means at or past its last boundary. With 100, 200, 300 and fc 200 it points at 300 and i
  // becomes 1: a boundary belongs to the run it opens.
  if (it == fcs_.begin() || it == fcs_.end()) return std::nullopt;
  const size_t i = static_cast<size_t>(it - fcs_.begin()) - 1;
  const uint64_t base = static_cast<uint64_t>(pages_[i]) * kPageSize;
  if (!InRange(base, kPageSize, word_.size())) return std::nullopt;
  const ByteCursor page(word_.subspan(base, kPageSize));
  const size_t crun = page.Field8(kPageSize - 1);
  // Only the first byte of each entry, the record's offset, is used here; paragraph entries are
  // longer and the rest is stepped over.
  const size_t entry = kind_ == Kind::kPapx ? (word6_ ? 7 : 13) : 1;
  // Boundaries and entries must fit in front of the count byte. With 13-byte entries, 29 runs need
  // 120 + 377 = 497 bytes and fit, while 30 need 514 and are refused.
  if (crun == 0 || 4 * (crun + 1) + entry * crun > kPageSize - 1) return std::nullopt;
  // Stays at crun when no run contains fc, since the page's boundaries may disagree with the table
  // that led here.
  size_t j = crun;
  for (size_t k = 0; k < crun; ++k) {
    if (page.Field32(4 * k) <= fc && fc < page.Field32(4 * (k + 1))) {
      j = k;
      break;
    }
  }
  if (j == crun) return std::nullopt;
  Hit hit{{}, page.Field32(4 * j), page.Field32(4 * (j + 1))};
  // Offsets are stored halved so that one byte can span the page: 200 means byte 400.
  const size_t off = 2 * size_t{page.Field8(4 * (crun + 1) + entry * j)};
  // The run's range is still reported, so CharPropsLookup can remember a run without properties,
  // unlike a failed lookup.
  if (off == 0) return hit;  // no properties: defaults
  if (off >= kPageSize - 1) return std::nullopt;
  size_t start, len;
  if (kind_ == Kind::kChpx) {
    start = off + 1;
    len = page.Field8(off);
  } else if (word6_) {
    start = off + 1;
    len = 2 * size_t{page.Field8(off)};
  } else if (page.Field8(off) != 0) {
    start = off + 1;
    // A nonzero count n stands for 2n - 1 bytes, so 5 gives 9.
    len = 2 * size_t{page.Field8(off)} - 1;
  } else {
    // A zero first byte moves the count to the next byte, where it means whole pairs: 0 followed
    // by 10 gives 20 bytes starting at off + 2.
    start = off + 2;
    len = 2 * size_t{page.Field8(off + 1)};
  }
  if (start + len > kPageSize - 1) return std::nullopt;
  hit.data = page.bytes().subspan(start, len);
  return hit;
}

// Searches only when fc leaves the remembered run, but applies the modifiers on every call because
// base and char_style may differ between calls.
CharProps CharPropsLookup::At(uint32_t fc, const CharProps& base, const CharStyleFn& char_style) {
  if (!cached_ || fc < lo_ || fc >= hi_) {
    // Reset before searching, so that after a miss no old modifiers are applied, the result is
    // just base, and InLastRun answers false.
    cached_ = false;
    grpprl_ = {};
    if (auto hit = index_.Find(fc)) {
      cached_ = true;
      grpprl_ = hit->data;
      if (index_.word6()) {
        translated_ = TranslateWord6Sprms(hit->data);
        // grpprl_ only views these bytes, so they are kept in a member; a local buffer would be
        // gone by the next call that reuses the run.
        grpprl_ = translated_;
      }
      lo_ = hit->fc_lo;
      hi_ = hit->fc_hi;
    }
  }
  CharProps p = base;
  ApplyCharSprms(grpprl_, p, char_style);
  return p;
}

ParaProps ParaPropsAt(const FkpIndex& index, uint32_t fc, const ParaStyleFn& style) {
  ParaProps p;
  auto hit = index.Find(fc);
  // Without a record long enough to hold a style index, the paragraph takes style 0, or plain
  // defaults when there is no callback.
  if (!hit || hit->data.size() < 2) return style ? style(0) : p;
  const uint16_t istd = ByteCursor(hit->data).Field16(0);
  if (style) p = style(istd);
  // Must follow the style call, which replaces the whole struct, istd included.
  p.istd = istd;
  if (index.word6()) {
    ApplyParaSprms(TranslateWord6Sprms(hit->data.subspan(2)), p);
  } else {
    ApplyParaSprms(hit->data.subspan(2), p);
  }
  // Keeps depth and in_table consistent. Translated Word 6/95 modifiers never set a depth, so
  // their table paragraphs get 1 here; outside a table any stored depth is dropped.
  if (p.in_table && p.depth < 1) p.depth = 1;
  if (!p.in_table) p.depth = 0;
  return p;
}

}  // namespace velarix::msdoc
