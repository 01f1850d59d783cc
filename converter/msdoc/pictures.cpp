#include "msdoc/pictures.h"

#include <algorithm>
#include <utility>

namespace velarix::msdoc {

namespace {

// OfficeArt record types.
constexpr uint16_t kDggContainer = 0xF000;
constexpr uint16_t kBStoreContainer = 0xF001;
constexpr uint16_t kDgContainer = 0xF002;
constexpr uint16_t kSpgrContainer = 0xF003;
constexpr uint16_t kSpContainer = 0xF004;
constexpr uint16_t kFbse = 0xF007;
constexpr uint16_t kFsp = 0xF00A;
constexpr uint16_t kFopt = 0xF00B;
constexpr uint16_t kSecondaryFopt = 0xF121;
constexpr uint16_t kTertiaryFopt = 0xF122;
constexpr uint16_t kBlipJpeg = 0xF01D;
constexpr uint16_t kBlipPng = 0xF01E;
constexpr uint16_t kBlipDib = 0xF01F;
constexpr uint16_t kBlipJpegCmyk = 0xF02A;
constexpr uint16_t kBlipFirst = 0xF018;
constexpr uint16_t kBlipLast = 0xF117;

constexpr uint16_t kPropPib = 0x104;
constexpr uint16_t kPicfHeaderSize = 0x44;
constexpr uint16_t kMmShape = 0x64;
constexpr uint16_t kMmShapeFile = 0x66;
constexpr size_t kFbseSize = 36;
constexpr size_t kFspaSize = 26;
constexpr uint32_t kMaxPx = 20000;
// Shape groups nest a few levels in practice.
constexpr int kMaxDepth = 16;

struct Record {
  uint16_t instance = 0;
  uint16_t type = 0;
  Bytes body;             // cut to what the enclosing bytes hold
  bool complete = false;  // recLen fitted
};

// The record at `pos`, advancing `pos` past it; nothing when no whole header is left.
std::optional<Record> NextRecord(Bytes b, size_t& pos) {
  if (!InRange(pos, 8, b.size())) return std::nullopt;
  Record r;
  r.instance = static_cast<uint16_t>(LoadU16(b.data() + pos) >> 4);
  r.type = LoadU16(b.data() + pos + 2);
  const uint32_t len = LoadU32(b.data() + pos + 4);
  const size_t left = b.size() - pos - 8;
  r.complete = len <= left;
  r.body = b.subspan(pos + 8, r.complete ? len : left);
  pos += 8 + r.body.size();
  return r;
}

bool StartsWith(Bytes b, std::initializer_list<uint8_t> magic) {
  return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin());
}

// A browser shows a BMP file, so the packed DIB gets a file header pointing at its pixels.
std::optional<std::vector<uint8_t>> DibToBmp(Bytes dib) {
  const auto header_size = ReadU32(dib, 0);
  if (!header_size) return std::nullopt;
  uint64_t width = 0, height = 0, bit_count = 0, compression = 0, colors = 0;
  uint64_t entry_size = 4, masks = 0;
  if (*header_size == 12) {  // BITMAPCOREHEADER
    if (dib.size() < 12) return std::nullopt;
    width = LoadU16(dib.data() + 4);
    height = LoadU16(dib.data() + 6);
    bit_count = LoadU16(dib.data() + 10);
    entry_size = 3;
  } else if (*header_size >= 40 && *header_size <= 124) {
    if (dib.size() < *header_size) return std::nullopt;
    const auto w = static_cast<int32_t>(LoadU32(dib.data() + 4));
    const auto h = static_cast<int32_t>(LoadU32(dib.data() + 8));
    if (w <= 0 || h == 0) return std::nullopt;
    width = static_cast<uint64_t>(w);
    height = static_cast<uint64_t>(h < 0 ? -int64_t{h} : int64_t{h});
    bit_count = LoadU16(dib.data() + 14);
    compression = LoadU32(dib.data() + 16);
    colors = LoadU32(dib.data() + 32);
    // Channel masks follow a plain info header; larger headers hold them inside.
    if (*header_size == 40 && compression == 3) masks = 12;
    if (*header_size == 40 && compression == 6) masks = 16;
  } else {
    return std::nullopt;
  }
  if (width == 0 || height == 0) return std::nullopt;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 &&
      bit_count != 32) {
    return std::nullopt;
  }
  // Uncompressed, RLE8, RLE4 and bit fields; embedded JPEG/PNG are left alone.
  if (compression != 0 && compression != 1 && compression != 2 && compression != 3 &&
      compression != 6) {
    return std::nullopt;
  }
  if (colors == 0 && bit_count <= 8) colors = uint64_t{1} << bit_count;
  const uint64_t pixels = *header_size + masks + colors * entry_size;
  if (pixels >= dib.size()) return std::nullopt;
  if (compression == 0 || compression == 3 || compression == 6) {
    const uint64_t stride = (width * bit_count + 31) / 32 * 4;
    if (height > (dib.size() - pixels) / stride) return std::nullopt;
  }
  const uint64_t file_size = 14 + uint64_t{dib.size()};
  if (file_size > 0xFFFFFFFFu) return std::nullopt;
  std::vector<uint8_t> bmp;
  bmp.reserve(static_cast<size_t>(file_size));
  auto put32 = [&](uint64_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  bmp.push_back('B');
  bmp.push_back('M');
  put32(file_size);
  put32(0);
  put32(14 + pixels);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return bmp;
}

// The image in the blip record at `pos` when it is one the page can show.
std::optional<Picture> BlipPicture(Bytes b, size_t pos) {
  const auto r = NextRecord(b, pos);
  if (!r || !r->complete) return std::nullopt;
  if (r->type != kBlipJpeg && r->type != kBlipPng && r->type != kBlipDib &&
      r->type != kBlipJpegCmyk) {
    return std::nullopt;  // metafiles and TIFF
  }
  // The odd instance of each bitmap kind carries a second UID; then a one-byte tag.
  const size_t skip = (r->instance & 1 ? 32 : 16) + 1;
  if (r->body.size() <= skip) return std::nullopt;
  const Bytes image = r->body.subspan(skip);
  Picture pic;
  if (r->type == kBlipDib) {
    auto bmp = DibToBmp(image);
    if (!bmp) return std::nullopt;
    pic.mime = "image/bmp";
    pic.data = std::move(*bmp);
    return pic;
  }
  if (StartsWith(image, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    pic.mime = "image/png";
  } else if (StartsWith(image, {0xFF, 0xD8, 0xFF})) {
    pic.mime = "image/jpeg";
  } else if (StartsWith(image, {'G', 'I', 'F', '8'})) {
    pic.mime = "image/gif";
  } else {
    return std::nullopt;
  }
  pic.data.assign(image.begin(), image.end());
  return pic;
}

// The blip of an FBSE: right after it, or else at foDelay in `delay_stream`.
std::optional<Picture> FbsePicture(Bytes fbse, Bytes delay_stream) {
  if (fbse.size() < kFbseSize) return std::nullopt;
  const size_t name_end = kFbseSize + fbse[33];
  if (InRange(name_end, 8, fbse.size())) return BlipPicture(fbse, name_end);
  if (delay_stream.empty()) return std::nullopt;
  return BlipPicture(delay_stream, LoadU32(fbse.data() + 28));
}

// The entry of a BStore-like list at `pos`: an FBSE or a bare blip.
std::optional<Picture> StoreEntryPicture(Bytes list, size_t pos, Bytes delay_stream) {
  size_t next = pos;
  const auto r = NextRecord(list, next);
  if (!r) return std::nullopt;
  if (r->type == kFbse) return FbsePicture(r->body, delay_stream);
  return BlipPicture(list, pos);
}

bool IsStoreEntry(uint16_t type) {
  return type == kFbse || (type >= kBlipFirst && type <= kBlipLast);
}

struct ShapeInfo {
  std::optional<uint32_t> spid;
  uint32_t pib = 0;  // 1-based blip index; 0: none
};

ShapeInfo ReadShape(Bytes sp_container) {
  ShapeInfo info;
  size_t pos = 0;
  while (auto r = NextRecord(sp_container, pos)) {
    if (r->type == kFsp) {
      if (auto spid = ReadU32(r->body, 0)) info.spid = *spid;
    } else if (r->type == kFopt || r->type == kSecondaryFopt || r->type == kTertiaryFopt) {
      for (size_t i = 0; i < r->instance && InRange(6 * i, 6, r->body.size()); ++i) {
        const uint16_t opid = LoadU16(r->body.data() + 6 * i);
        const bool complex = opid & 0x8000;
        if ((opid & 0x3FFF) == kPropPib && !complex) info.pib = LoadU32(r->body.data() + 6 * i + 2);
      }
    }
  }
  return info;
}

// Display size in CSS pixels of `goal` twips scaled by `scale`/1000; 0 when unusable.
uint32_t ScaledPx(int16_t goal, uint16_t scale) {
  const int64_t scaled = int64_t{goal} * scale;  // twips * 1000
  if (scaled <= 0) return 0;
  const int64_t px = (scaled + 7500) / 15000;
  return px > 0 && px <= kMaxPx ? static_cast<uint32_t>(px) : 0;
}

uint32_t SpanPx(int32_t from, int32_t to) {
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
  const uint16_t mm = LoadU16(picf.data() + 6);
  if (mm != kMmShape && mm != kMmShapeFile) return std::nullopt;  // a bare metafile
  size_t pos = kPicfHeaderSize;
  if (mm == kMmShapeFile) {  // cchPicName and the name
    const auto cch = ReadU8(picf, pos);
    if (!cch) return std::nullopt;
    pos += 1 + *cch;
  }

  const auto shape = NextRecord(picf, pos);
  if (!shape || shape->type != kSpContainer) return std::nullopt;
  const uint32_t pib = ReadShape(shape->body).pib;
  std::optional<Picture> chosen;
  uint32_t index = 0;
  for (size_t at = pos; auto r = NextRecord(picf, pos); at = pos) {
    if (!IsStoreEntry(r->type)) break;
    ++index;
    if (chosen && index != pib) continue;
    auto pic = StoreEntryPicture(picf, at, {});
    if (!pic) continue;
    chosen = std::move(pic);
    if (index == pib) break;
  }
  if (!chosen) return std::nullopt;
  chosen->width_px =
      ScaledPx(static_cast<int16_t>(LoadU16(picf.data() + 28)), LoadU16(picf.data() + 32));
  chosen->height_px =
      ScaledPx(static_cast<int16_t>(LoadU16(picf.data() + 30)), LoadU16(picf.data() + 34));
  return chosen;
}

Drawings Drawings::Load(Bytes table_stream, Bytes word_document, const Fib& fib) {
  Drawings d;
  const FcLcb plc = fib.plc_spa_mom;
  if (plc.lcb >= 4 && InRange(plc.fc, plc.lcb, table_stream.size())) {
    const size_t n = (plc.lcb - 4) / (4 + kFspaSize);
    const uint8_t* cps = table_stream.data() + plc.fc;
    const uint8_t* fspas = cps + 4 * (n + 1);
    d.anchors_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* f = fspas + kFspaSize * i;
      const auto x0 = static_cast<int32_t>(LoadU32(f + 4));
      const auto y0 = static_cast<int32_t>(LoadU32(f + 8));
      const auto x1 = static_cast<int32_t>(LoadU32(f + 12));
      const auto y1 = static_cast<int32_t>(LoadU32(f + 16));
      d.anchors_.push_back({LoadU32(cps + 4 * i), LoadU32(f), SpanPx(x0, x1), SpanPx(y0, y1)});
    }
    std::stable_sort(d.anchors_.begin(), d.anchors_.end(),
                     [](const Anchor& a, const Anchor& b) { return a.cp < b.cp; });
  }
  if (d.anchors_.empty()) return d;

  const FcLcb dgg = fib.dgg_info;
  if (dgg.fc >= table_stream.size()) return d;
  const Bytes content =
      table_stream.subspan(dgg.fc, std::min<size_t>(dgg.lcb, table_stream.size() - dgg.fc));
  size_t pos = 0;
  const auto dgg_container = NextRecord(content, pos);
  if (!dgg_container || dgg_container->type != kDggContainer) return d;

  // Where each store entry starts, by blip index - 1.
  Bytes store;
  std::vector<size_t> entries;
  size_t at = 0;
  while (auto r = NextRecord(dgg_container->body, at)) {
    if (r->type != kBStoreContainer) continue;
    store = r->body;
    for (size_t e = 0, next = 0; NextRecord(store, next); e = next) entries.push_back(e);
    break;
  }

  // Drawings follow the group: a one-byte label, then a drawing container each.
  std::vector<std::pair<Bytes, int>> todo;
  while (pos < content.size()) {
    ++pos;  // dgglbl
    const auto dg = NextRecord(content, pos);
    if (!dg || dg->type != kDgContainer) break;
    todo.push_back({dg->body, 0});
    while (!todo.empty()) {
      const auto [bytes, depth] = todo.back();
      todo.pop_back();
      size_t p = 0;
      while (auto r = NextRecord(bytes, p)) {
        if (r->type == kSpContainer) {
          const ShapeInfo s = ReadShape(r->body);
          if (s.spid && s.pib) d.blip_of_spid_.push_back({*s.spid, s.pib});
        } else if ((r->type == kSpgrContainer || r->type == kDgContainer) && depth < kMaxDepth) {
          todo.push_back({r->body, depth + 1});
        }
      }
    }
  }
  // Keep the first shape of a repeated id.
  std::stable_sort(d.blip_of_spid_.begin(), d.blip_of_spid_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  d.blip_of_spid_.erase(
      std::unique(d.blip_of_spid_.begin(), d.blip_of_spid_.end(),
                  [](const auto& a, const auto& b) { return a.first == b.first; }),
      d.blip_of_spid_.end());

  // Only blips that anchored shapes show are decoded, within a budget the size of the input
  // (entries may all point at the same bytes).
  d.blips_.resize(entries.size());
  std::vector<bool> tried(entries.size(), false);
  size_t budget = table_stream.size() + word_document.size();
  for (const Anchor& a : d.anchors_) {
    auto it = std::lower_bound(d.blip_of_spid_.begin(), d.blip_of_spid_.end(), a.spid,
                               [](const auto& e, uint32_t spid) { return e.first < spid; });
    if (it == d.blip_of_spid_.end() || it->first != a.spid) continue;
    const uint32_t pib = it->second;
    if (pib == 0 || pib > entries.size() || tried[pib - 1]) continue;
    tried[pib - 1] = true;
    auto pic = StoreEntryPicture(store, entries[pib - 1], word_document);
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
  if (it != blip_of_spid_.end() && it->first == a->spid && it->second >= 1 &&
      it->second <= blips_.size() && blips_[it->second - 1]) {
    shape.picture = &*blips_[it->second - 1];
  }
  return shape;
}

}  // namespace velarix::msdoc
