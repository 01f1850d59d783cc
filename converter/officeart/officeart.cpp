/*
 * Walks length-prefixed OfficeArt records to find shapes, their properties and the pictures a page
 * can show. The record loops all step with NextRecord, which checks bounds and moves the position
 * on. FromDggContainer notes where each store entry starts; Read later turns a 1-based index into
 * an entry, which goes through FbsePicture or straight to BlipPicture, and a DIB on to DibToBmp.
 * The store and the property tables keep subspans of their input, so those bytes must outlive
 * them, while a returned Picture owns its data.
 */
#include "officeart/officeart.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace velarix::officeart {
namespace {

// Blip record types.
constexpr uint16_t kBlipJpeg = 0xF01D;
constexpr uint16_t kBlipPng = 0xF01E;
constexpr uint16_t kBlipDib = 0xF01F;
constexpr uint16_t kBlipJpegCmyk = 0xF02A;
constexpr uint16_t kBlipFirst = 0xF018;
constexpr uint16_t kBlipLast = 0xF117;

constexpr size_t kFbseSize = 36;
// Shape groups nest a few levels in practice.
constexpr int kMaxDepth = 16;

// The size test comes first because std::equal reads as many bytes from `b` as `magic` has.
bool StartsWith(Bytes b, std::initializer_list<uint8_t> magic) {
  return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin());
}

// A browser shows a BMP file, so the packed DIB gets a file header pointing at its pixels.
std::optional<std::vector<uint8_t>> DibToBmp(Bytes dib) {
  const ByteCursor in(dib);
  const auto header_size = in.U32At(0);
  if (!header_size) return std::nullopt;
  uint64_t width = 0, height = 0, bit_count = 0, compression = 0, colors = 0;
  uint64_t entry_size = 4, masks = 0;
  if (*header_size == 12) {  // BITMAPCOREHEADER
    if (dib.size() < 12) return std::nullopt;
    width = in.Field16(4);
    height = in.Field16(6);
    bit_count = in.Field16(10);
    // Core headers use three-byte palette entries, without the fourth reserved byte.
    entry_size = 3;
  } else if (*header_size >= 40 && *header_size <= 124) {
    if (dib.size() < *header_size) return std::nullopt;
    const auto w = static_cast<int32_t>(in.Field32(4));
    const auto h = static_cast<int32_t>(in.Field32(8));
    if (w <= 0 || h == 0) return std::nullopt;
    width = static_cast<uint64_t>(w);
    // A negative height marks a top-down bitmap. It is widened before negation because -2147483648
    // has no positive 32-bit counterpart.
    height = static_cast<uint64_t>(h < 0 ? -int64_t{h} : int64_t{h});
    bit_count = in.Field16(14);
    compression = in.Field32(16);
    colors = in.Field32(32);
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
  // A zero count means a full palette at indexed depths, so 8 bits gives 256 entries. Above 8 bits
  // zero stays zero.
  if (colors == 0 && bit_count <= 8) colors = uint64_t{1} << bit_count;
  // Offset of the pixels within the DIB: a 40-byte header with 256 four-byte colors gives 1064,
  // written to the file header as 1078.
  const uint64_t pixels = *header_size + masks + colors * entry_size;
  if (pixels >= dib.size()) return std::nullopt;
  // The size of RLE data does not follow from the dimensions, so only the other layouts are
  // checked.
  if (compression == 0 || compression == 3 || compression == 6) {
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which take 16 bytes. The
    // stride is at least 4, so the division below is defined, and dividing avoids overflow in
    // height * stride.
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
  // A packed DIB has no signature, so the record type decides here. The other kinds go by their
  // leading bytes, so a PNG in a JPEG record still gets the right media type.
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
  // Byte 33 is the length of the name after the fixed part: 10 puts an inline blip at 46.
  const size_t name_end = kFbseSize + fbse[33];
  // Once a record header fits here the inline blip is final; the delay stream is not tried even if
  // that blip gives no picture.
  if (InRange(name_end, 8, fbse.size())) return BlipPicture(fbse, name_end);
  if (delay_stream.empty()) return std::nullopt;
  return BlipPicture(delay_stream, ByteCursor(fbse).Field32(28));
}

}  // namespace

// The record at `pos`, advancing `pos` past it; nothing when no whole header is left.
std::optional<Record> NextRecord(Bytes b, size_t& pos) {
  if (!InRange(pos, 8, b.size())) return std::nullopt;
  Record r;
  const ByteCursor in(b);
  // The low four bits are the record version: 0x46A1 gives instance 0x46A.
  r.instance = static_cast<uint16_t>(in.Field16(pos) >> 4);
  r.type = in.Field16(pos + 2);
  const uint32_t len = in.Field32(pos + 4);
  const size_t left = b.size() - pos - 8;
  r.complete = len <= left;
  // An overlong length is cut to what is left, which puts `pos` at the end and so stops the
  // caller's loop.
  r.body = b.subspan(pos + 8, r.complete ? len : left);
  pos += 8 + r.body.size();
  return r;
}

// The entry of a BStore-like list at `pos`: an FBSE or a bare blip.
std::optional<Picture> StoreEntryPicture(Bytes list, size_t pos, Bytes delay_stream) {
  // Advances a copy, since BlipPicture reads the same header again from `pos`.
  size_t next = pos;
  const auto r = NextRecord(list, next);
  if (!r) return std::nullopt;
  if (r->type == kFbse) return FbsePicture(r->body, delay_stream);
  return BlipPicture(list, pos);
}

// Wider than what BlipPicture accepts: a metafile counts as an entry but yields no picture.
bool IsStoreEntry(uint16_t type) {
  return type == kFbse || (type >= kBlipFirst && type <= kBlipLast);
}

void Properties::Read(Bytes fopt, uint16_t count) {
  const ByteCursor table(fopt);
  uint64_t complex_at = uint64_t{count} * 6;
  for (size_t i = 0; i < count && InRange(6 * i, 6, fopt.size()); ++i) {
    const uint16_t opid = table.Field16(6 * i);
    // Bit 15 marks a complex property, whose value is the byte length of its data.
    Prop prop{table.Field32(6 * i + 2), (opid & 0x8000) != 0, {}};
    if (prop.complex) {
      // Complex data follows the table in property order.
      if (InRange(complex_at, prop.value, fopt.size())) {
        prop.data = fopt.subspan(complex_at, prop.value);
        complex_at += prop.value;
      } else {
        // Later offsets depend on this length, so after a bad one the remaining non-empty complex
        // properties get no data rather than misplaced bytes.
        complex_at = fopt.size();
      }
    }
    // Drops the two flag bits so that 0x4104 is stored under kPib, 0x104.
    props_[opid & 0x3FFF] = prop;
  }
}

// For a complex property this is the data length; Simple refuses those.
std::optional<uint32_t> Properties::Get(uint16_t pid) const {
  const auto it = props_.find(pid);
  if (it == props_.end()) return std::nullopt;
  return it->second.value;
}

std::optional<uint32_t> Properties::Simple(uint16_t pid) const {
  const auto it = props_.find(pid);
  if (it == props_.end() || it->second.complex) return std::nullopt;
  return it->second.value;
}

Bytes Properties::Complex(uint16_t pid) const {
  const auto it = props_.find(pid);
  return it == props_.end() ? Bytes{} : it->second.data;
}

void Properties::Inherit(const Properties& base, std::initializer_list<uint16_t> pids) {
  for (uint16_t pid : pids) {
    const auto it = base.props_.find(pid);
    // Map insertion leaves an existing key untouched, so this table's own values win.
    if (it != base.props_.end()) props_.insert(*it);
  }
}

std::optional<bool> Properties::Flag(uint16_t set_pid, int bit) const {
  const auto v = Get(set_pid);
  // For bit 4, 0x00100010 is true, 0x00100000 is false and 0x00000010 is unset.
  if (!v || !((*v >> (bit + 16)) & 1)) return std::nullopt;
  return ((*v >> bit) & 1) != 0;
}

ShapeInfo ReadShape(Bytes sp_container) {
  ShapeInfo info;
  Properties props;
  size_t pos = 0;
  while (auto r = NextRecord(sp_container, pos)) {
    if (r->type == kFsp) {
      if (auto spid = ReadU32(r->body, 0)) info.spid = *spid;
    } else if (r->type == kFopt || r->type == kSecondaryFopt || r->type == kTertiaryFopt) {
      props.Read(r->body, r->instance);
    }
  }
  info.pib = props.Simple(pid::kPib).value_or(0);
  return info;
}

void CollectShapePictures(Bytes container, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  // An explicit stack replaces recursion. Groups wait until the current container is finished and
  // the last one found goes first, so the output is not in document order.
  std::vector<std::pair<Bytes, int>> todo = {{container, 0}};
  while (!todo.empty()) {
    const auto [bytes, depth] = todo.back();
    todo.pop_back();
    size_t p = 0;
    while (auto r = NextRecord(bytes, p)) {
      if (r->type == kSpContainer) {
        const ShapeInfo s = ReadShape(r->body);
        if (s.spid && s.pib) out.push_back({*s.spid, s.pib});
      } else if ((r->type == kSpgrContainer || r->type == kDgContainer) && depth < kMaxDepth) {
        todo.push_back({r->body, depth + 1});
      }
    }
  }
}

BlipStore BlipStore::FromDggContainer(Bytes dgg_container) {
  BlipStore s;
  size_t at = 0;
  while (auto r = NextRecord(dgg_container, at)) {
    if (r->type != kBStoreContainer) continue;
    s.store_ = r->body;
    // Entries of unsupported types keep their slot too, otherwise later blip indexes would shift.
    for (size_t e = 0, next = 0; NextRecord(s.store_, next); e = next) s.entries_.push_back(e);
    break;
  }
  return s;
}

std::optional<Picture> BlipStore::Read(uint32_t pib, Bytes delay_stream) const {
  if (pib == 0 || pib > entries_.size()) return std::nullopt;
  return StoreEntryPicture(store_, entries_[pib - 1], delay_stream);
}

}  // namespace velarix::officeart
