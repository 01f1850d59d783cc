/*
 * Turns picture structures of a Word document into Picture values by two separate routes. For
 * inline pictures, one call checks the header at an offset, finds the shape record behind it and
 * decodes the store entry that shape names. Floating pictures are prepared once in Load, which
 * builds three tables: anchors by text position, shape id to blip index, and decoded blips. AtCp
 * then joins those tables by binary search, so it relies on the sorting done in Load. Damaged
 * input yields an empty result or a partly filled store, and sizes that cannot be used become 0.
 */
#include "msdoc/pictures.h"

#include <algorithm>
#include <utility>

#include "officeart/officeart.h"

namespace velarix::msdoc {

namespace {

using officeart::NextRecord;

constexpr uint16_t kPicfHeaderSize = 0x44;
constexpr uint16_t kMmShape = 0x64;
constexpr uint16_t kMmShapeFile = 0x66;
constexpr size_t kFspaSize = 26;
// A larger size is reported as 0, not clamped to this limit.
constexpr uint32_t kMaxPx = 20000;

// Display size in CSS pixels of `goal` twips scaled by `scale`/1000; 0 when unusable.
uint32_t ScaledPx(int16_t goal, uint16_t scale) {
  const int64_t scaled = int64_t{goal} * scale;  // twips * 1000
  if (scaled <= 0) return 0;
  // At 15 twips per pixel the divisor is 15 * 1000, and adding half of it rounds to nearest: goal
  // 1440 at scale 1000 gives 1447500 / 15000 = 96.
  const int64_t px = (scaled + 7500) / 15000;
  return px > 0 && px <= kMaxPx ? static_cast<uint32_t>(px) : 0;
}

uint32_t SpanPx(int32_t from, int32_t to) {
  // Widened first, because the difference of two int32_t values can overflow 32 bits.
  const int64_t twips = int64_t{to} - from;
  if (twips <= 0) return 0;
  const int64_t px = (twips + 7) / 15;
  return px > 0 && px <= kMaxPx ? static_cast<uint32_t>(px) : 0;
}

}  // namespace

std::optional<Picture> ReadInlinePicture(Bytes data_stream, uint32_t offset) {
  const auto lcb = ReadU32(data_stream, offset);
  const auto cb_header = ReadU16(data_stream, uint64_t{offset} + 4);
  if (!lcb || !cb_header || *cb_header != kPicfHeaderSize || *lcb < kPicfHeaderSize) {
    return std::nullopt;
  }
  // A size running past the stream is cut to what is there.
  const Bytes picf =
      data_stream.subspan(offset, std::min<size_t>(*lcb, data_stream.size() - offset));
  if (picf.size() < kPicfHeaderSize) return std::nullopt;
  const uint16_t mm = ByteCursor(picf).Field16(6);
  if (mm != kMmShape && mm != kMmShapeFile) return std::nullopt;  // a bare metafile
  size_t pos = kPicfHeaderSize;
  if (mm == kMmShapeFile) {  // cchPicName and the name
    const auto cch = ReadU8(picf, pos);
    if (!cch) return std::nullopt;
    // Skips the length byte and the name: a length of 5 moves pos from 68 to 74.
    pos += 1 + *cch;
  }

  const auto shape = NextRecord(picf, pos);
  if (!shape || shape->type != officeart::kSpContainer) return std::nullopt;
  const uint32_t pib = officeart::ReadShape(shape->body).pib;
  std::optional<Picture> chosen;
  uint32_t index = 0;
  // NextRecord moves pos past the record, so `at` keeps the record's start, which
  // StoreEntryPicture needs.
  for (size_t at = pos; auto r = NextRecord(picf, pos); at = pos) {
    if (!officeart::IsStoreEntry(r->type)) break;
    ++index;
    // The first entry that decodes is held as a fallback, and after that only entry number pib
    // (counted from 1) may replace it. With pib 3, entry 2 is kept if entry 3 fails to decode.
    if (chosen && index != pib) continue;
    auto pic = officeart::StoreEntryPicture(picf, at, {});
    if (!pic) continue;
    chosen = std::move(pic);
    if (index == pib) break;
  }
  if (!chosen) return std::nullopt;
  chosen->width_px =
      ScaledPx(static_cast<int16_t>(ByteCursor(picf).Field16(28)), ByteCursor(picf).Field16(32));
  chosen->height_px =
      ScaledPx(static_cast<int16_t>(ByteCursor(picf).Field16(30)), ByteCursor(picf).Field16(34));
  return chosen;
}

Drawings Drawings::Load(Bytes table_stream, Bytes word_document, const Fib& fib) {
  Drawings d;
  const FcLcb plc = fib.plc_spa_mom;
  if (plc.lcb >= 4 && InRange(plc.fc, plc.lcb, table_stream.size())) {
    // The table holds n + 1 four-byte positions, then n anchor records, so lcb = 4 + 30 * n. An
    // lcb of 64 gives n = 2, with records starting at bytes 12 and 38.
    const size_t n = (plc.lcb - 4) / (4 + kFspaSize);
    const Bytes table = table_stream.subspan(plc.fc, plc.lcb);
    const ByteCursor cps(table);
    d.anchors_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const ByteCursor f(table.subspan(4 * (n + 1) + kFspaSize * i, kFspaSize));
      const auto x0 = static_cast<int32_t>(f.Field32(4));
      const auto y0 = static_cast<int32_t>(f.Field32(8));
      const auto x1 = static_cast<int32_t>(f.Field32(12));
      const auto y1 = static_cast<int32_t>(f.Field32(16));
      d.anchors_.push_back({cps.Field32(4 * i), f.Field32(0), SpanPx(x0, x1), SpanPx(y0, y1)});
    }
    // AtCp searches by cp. The stable sort lets the earliest table entry win when two share a
    // position.
    std::stable_sort(d.anchors_.begin(), d.anchors_.end(),
                     [](const Anchor& a, const Anchor& b) { return a.cp < b.cp; });
  }
  if (d.anchors_.empty()) return d;

  const FcLcb dgg = fib.dgg_info;
  // Returning from here on still leaves the anchors usable: AtCp reports their sizes without a
  // picture. This test also keeps the subtraction below from wrapping.
  if (dgg.fc >= table_stream.size()) return d;
  const Bytes content =
      table_stream.subspan(dgg.fc, std::min<size_t>(dgg.lcb, table_stream.size() - dgg.fc));
  size_t pos = 0;
  const auto dgg_container = NextRecord(content, pos);
  if (!dgg_container || dgg_container->type != officeart::kDggContainer) return d;
  const auto store = officeart::BlipStore::FromDggContainer(dgg_container->body);

  // Drawings follow the group: a one-byte label, then a drawing container each.
  while (pos < content.size()) {
    ++pos;  // dgglbl
    const auto dg = NextRecord(content, pos);
    if (!dg || dg->type != officeart::kDgContainer) break;
    officeart::CollectShapePictures(dg->body, d.blip_of_spid_);
  }
  // Keep the first shape of a repeated id.
  std::stable_sort(d.blip_of_spid_.begin(), d.blip_of_spid_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // unique drops only adjacent repeats, so it depends on the sort above.
  d.blip_of_spid_.erase(
      std::unique(d.blip_of_spid_.begin(), d.blip_of_spid_.end(),
                  [](const auto& a, const auto& b) { return a.first == b.first; }),
      d.blip_of_spid_.end());

  // Only blips that anchored shapes show are decoded, within a budget the size of the input
  // (entries may all point at the same bytes).
  d.blips_.resize(store.size());
  std::vector<bool> tried(store.size(), false);
  size_t budget = table_stream.size() + word_document.size();
  for (const Anchor& a : d.anchors_) {
    auto it = std::lower_bound(d.blip_of_spid_.begin(), d.blip_of_spid_.end(), a.spid,
                               [](const auto& e, uint32_t spid) { return e.first < spid; });
    if (it == d.blip_of_spid_.end() || it->first != a.spid) continue;
    const uint32_t pib = it->second;
    // Zero must be ruled out before pib - 1 is used as an index.
    if (pib == 0 || pib > store.size() || tried[pib - 1]) continue;
    // Marked before reading, so a blip that fails or exceeds the budget is not decoded again for
    // another anchor.
    tried[pib - 1] = true;
    auto pic = store.Read(pib, word_document);
    // An oversized picture is passed over without ending the loop, since a later, smaller one may
    // still fit.
    if (!pic || pic->data.size() > budget) continue;
    budget -= pic->data.size();
    d.blips_[pib - 1] = std::move(pic);
  }
  return d;
}

std::optional<Drawings::Shape> Drawings::AtCp(uint32_t cp) const {
  auto a = std::lower_bound(anchors_.begin(), anchors_.end(), cp,
                            [](const Anchor& x, uint32_t c) { return x.cp < c; });
  if (a == anchors_.end() || a->cp != cp) return std::nullopt;
  Shape shape;
  shape.spid = a->spid;
  shape.width_px = a->width_px;
  shape.height_px = a->height_px;
  auto it = std::lower_bound(blip_of_spid_.begin(), blip_of_spid_.end(), a->spid,
                             [](const auto& e, uint32_t spid) { return e.first < spid; });
  // blips_ is empty when Load returned early, and a slot is empty when its blip was not kept, so
  // both are checked before dereferencing.
  if (it != blip_of_spid_.end() && it->first == a->spid && it->second >= 1 &&
      it->second <= blips_.size() && blips_[it->second - 1]) {
    // Points into blips_, so the returned Shape must not outlive this object.
    shape.picture = &*blips_[it->second - 1];
  }
  return shape;
}

}  // namespace velarix::msdoc
