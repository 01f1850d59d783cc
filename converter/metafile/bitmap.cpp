/*
 * Turns Windows bitmaps into picture bytes that an SVG can embed. Both decoders read the header
 * through ReadHeader; DecodePackedDib works out where the pixel bits begin, then hands DecodeDib
 * two slices. DecodeDib checks size, format and budget, expands the pixels to top-down RGBA,
 * applies the transparency key and calls EncodePng; embedded JPEG or PNG data is returned as it
 * came. EncodePng filters rows, compresses them with Zlib and wraps them in chunks. The size and
 * budget checks must precede the pixel buffer, and the key must precede encoding, because the
 * encoder drops an alpha channel that is fully opaque.
 */
#include "metafile/bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velarix::metafile {
namespace {

// Tested on each side before the two are multiplied, so a pixel count never exceeds 2^30 and the
// stride and buffer arithmetic stays far inside 64 bits.
constexpr uint64_t kMaxSide = 32768;
constexpr uint64_t kMaxPixels = 4096ull * 4096;  // one bitmap

// ---------------------------------------------------------------- checksums

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  // Built once, on the first call. Each entry is the reflected CRC state after eight shifts of its
  // index, so the loop below handles a whole byte with one lookup.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Adler32(const std::vector<uint8_t>& d) {
  uint32_t a = 1, b = 0;
  size_t i = 0;
  while (i < d.size()) {
    // 5552 is the longest run of 255 bytes for which b still fits in 32 bits when both sums start
    // below 65521. A longer block could wrap b and spoil the checksum.
    const size_t end = std::min(d.size(), i + 5552);
    for (; i < end; ++i) a += d[i], b += a;
    a %= 65521, b %= 65521;
  }
  return (b << 16) | a;
}

// ---------------------------------------------------------------- deflate

// LSB-first bit output, as deflate wants it.
class Bits {
 public:
  explicit Bits(std::vector<uint8_t>& out) : out_(out) {}
  // The value must have no bits above count, since they would be ORed into the next field. Fewer
  // than 8 bits stay pending between calls, so the 64-bit accumulator easily holds the widest
  // field used here, 13 bits.
  void Put(uint32_t value, int count) {
    acc_ |= static_cast<uint64_t>(value) << n_;
    n_ += count;
    while (n_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      n_ -= 8;
    }
  }
  // A Huffman code, most significant bit first.
  void Code(uint32_t code, int len) {
    // Put sends the lowest bit first, so the code is mirrored: 0x30 in 8 bits, 00110000, becomes
    // 00001100 and its leading zeros go out first.
    uint32_t r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1) << (len - 1 - i);
    Put(r, len);
  }
  void Flush() {
    if (n_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0, n_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int n_ = 0;
};

// Gives a literal or length symbol its fixed Huffman code, with 8, 9, 7 or 8 bits by range. Symbol
// 65 becomes 0x71 in 8 bits, 200 becomes 0x1C8 in 9, and 256, the end of the block, seven zero
// bits.
void Literal(Bits& bits, uint32_t v) {
  if (v < 144) {
    bits.Code(0x30 + v, 8);
  } else if (v < 256) {
    bits.Code(0x190 + v - 144, 9);
  } else if (v < 280) {
    bits.Code(v - 256, 7);
  } else {
    bits.Code(0xC0 + v - 280, 8);
  }
}

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Each search walks down to the largest base not above the value, and the extra bits carry the
// rest. Length 20 takes base 19 (symbol 269) plus 1 in 2 bits; distance 100 takes base 97 (code
// 13) plus 3 in 5 bits. The length must be 3 to 258 and the distance 1 to 32768, or the index
// would leave the table or the remainder its field.
void Match(Bits& bits, int len, int dist) {
  int li = 28;
  while (kLenBase[li] > len) --li;
  Literal(bits, 257 + li);
  if (kLenExtra[li]) bits.Put(len - kLenBase[li], kLenExtra[li]);
  int di = 29;
  while (kDistBase[di] > dist) --di;
  bits.Code(di, 5);
  if (kDistExtra[di]) bits.Put(dist - kDistBase[di], kDistExtra[di]);
}

// zlib stream, fixed Huffman codes, greedy matches from a short hash chain.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() / 4 + 64);
  out.push_back(0x78);
  out.push_back(0x01);
  Bits bits(out);
  bits.Put(1, 1);  // final block
  bits.Put(1, 2);  // fixed codes
  constexpr int kHashBits = 15, kWindow = 32768, kChain = 24;
  // Holds the latest position for each three-byte hash, or -1. Through prev, a position links to
  // the previous one with the same hash, which gives the search its candidates from newest to
  // oldest.
  std::vector<int32_t> head(1 << kHashBits, -1);
  std::vector<int32_t> prev(kWindow, -1);  // a ring over the window
  auto hash = [&](size_t i) {
    return ((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) & ((1 << kHashBits) - 1);
  };
  size_t i = 0;
  const size_t n = in.size();
  auto insert = [&](size_t k) {
    if (k + 2 >= n) return;
    const int h = hash(k);
    prev[k & (kWindow - 1)] = head[h];
    head[h] = static_cast<int32_t>(k);
  };
  while (i < n) {
    int best = 0, best_dist = 0;
    if (i + 2 < n) {
      int32_t cand = head[hash(i)];
      for (int c = 0; c < kChain && cand >= 0 && static_cast<int64_t>(i) - cand <= kWindow; ++c) {
        const size_t limit = std::min<size_t>(258, n - i);
        size_t len = 0;
        while (len < limit && in[cand + len] == in[i + len]) ++len;
        if (static_cast<int>(len) > best) {
          best = static_cast<int>(len);
          best_dist = static_cast<int>(i - cand);
          if (len == limit) break;
        }
        const int32_t next = prev[cand & (kWindow - 1)];
        // A ring slot may already belong to a later position. Positions must fall along a chain,
        // so a link that does not go backwards is stale and ends the walk instead of looping.
        if (next >= cand) break;
        cand = next;
      }
    }
    if (best >= 3) {
      Match(bits, best, best_dist);
      for (int k = 0; k < best; ++k) insert(i + k);
      i += best;
    } else {
      Literal(bits, in[i]);
      insert(i);
      ++i;
    }
  }
  // The end-of-block symbol goes out before Flush pads the last byte. The checksum, taken over the
  // uncompressed input, then starts on a byte boundary, high byte first.
  Literal(bits, 256);
  bits.Flush();
  const uint32_t adler = Adler32(in);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(adler >> s));
  return out;
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(n >> s));
  // Taken after the length bytes, because a PNG chunk's CRC covers its type and data but not its
  // length.
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uint32_t crc = Crc32(png.data() + start, png.size() - start);
  for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(crc >> s));
}

// ---------------------------------------------------------------- DIB

struct Rgba {
  uint8_t r, g, b, a;
};

struct DibHeader {
  int64_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bpp = 0, compression = 0, colors_used = 0;
  uint32_t header_size = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool core = false;
};

Result<DibHeader> ReadHeader(Bytes info) {
  Reader r(info);
  DibHeader h;
  VELARIX_TRY(h.header_size, r.U32());
  if (h.header_size == 12) {
    h.core = true;
    VELARIX_TRY(const uint16_t w, r.U16());
    VELARIX_TRY(const uint16_t ht, r.U16());
    VELARIX_CHECK(r.Skip(2));
    VELARIX_TRY(const uint16_t bpp, r.U16());
    h.width = w, h.height = ht, h.bpp = bpp;
    return h;
  }
  if (h.header_size < 40) return MakeError("bitmap header of unknown size");
  VELARIX_TRY(const int32_t w, r.I32());
  VELARIX_TRY(const int32_t ht, r.I32());
  VELARIX_CHECK(r.Skip(2));
  VELARIX_TRY(const uint16_t bpp, r.U16());
  VELARIX_TRY(h.compression, r.U32());
  VELARIX_CHECK(r.Skip(12));
  VELARIX_TRY(h.colors_used, r.U32());
  h.width = w;
  // A negative height marks rows stored top first. Widening to 64 bits before negating keeps
  // -2147483648 representable.
  h.top_down = ht < 0;
  h.height = ht < 0 ? -static_cast<int64_t>(ht) : ht;
  h.bpp = bpp;
  if (h.compression == 3 || h.compression == 6) {
    // Masks follow a 40-byte header, or sit inside a longer one.
    VELARIX_CHECK(r.Seek(40));
    for (int i = 0; i < (h.compression == 6 ? 4 : 3); ++i) {
      VELARIX_TRY(h.masks[i], r.U32());
    }
  }
  return h;
}

int Shift(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}
// Scales a masked field to 0..255. Mask 0x7C00 shifts by 10 and leaves m = 31, so a field of 16
// gives 16 * 255 / 31 = 131 and 31 gives 255. The early return for a zero mask also prevents a
// division by zero.
uint8_t Channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  const int s = Shift(mask);
  const uint32_t m = mask >> s;
  return static_cast<uint8_t>(((v >> s) & m) * 255 / m);
}

// Clears alpha and leaves the colour bytes alone. The three channels must each lie within 5 of the
// extreme: (252, 250, 255) counts as white, (255, 255, 249) does not.
void ApplyKey(std::vector<uint8_t>& rgba, Key key) {
  if (key == Key::kNone) return;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
    if ((key == Key::kWhite && r >= 250 && g >= 250 && b >= 250) ||
        (key == Key::kBlack && r <= 5 && g <= 5 && b <= 5)) {
      rgba[i + 3] = 0;
    }
  }
}

}  // namespace

// The buffer must hold width * height * 4 bytes. If each alpha is 255 the picture is written as
// RGB, otherwise as RGBA; channels and the IHDR colour type must agree on that choice.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height) {
  bool opaque = true;
  for (size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] != 255) {
      opaque = false;
      break;
    }
  }
  const int channels = opaque ? 3 : 4;
  const size_t stride = static_cast<size_t>(width) * channels;
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * height);
  std::vector<uint8_t> row(stride), up(stride, 0), sub(stride);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c)
        row[static_cast<size_t>(x) * channels + c] = src[x * 4 + c];
    }
    // Up or none, whichever leaves the smaller sum (a cheap stand-in for the full heuristic).
    uint64_t none_sum = 0, up_sum = 0;
    for (size_t k = 0; k < stride; ++k) {
      // A byte counts by its distance from zero when read as signed, so 250 adds only 6.
      none_sum += row[k] < 128 ? row[k] : 256 - row[k];
      const uint8_t d = static_cast<uint8_t>(row[k] - up[k]);
      sub[k] = d;
      up_sum += d < 128 ? d : 256 - d;
    }
    if (y > 0 && up_sum < none_sum) {
      raw.push_back(2);
      raw.insert(raw.end(), sub.begin(), sub.end());
    } else {
      raw.push_back(0);
      raw.insert(raw.end(), row.begin(), row.end());
    }
    // The up filter refers to the unfiltered bytes of the row above, so row is kept here and not
    // sub.
    up = row;
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
  }
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(opaque ? 2 : 6), 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", Zlib(raw));
  Chunk(png, "IEND", {});
  return png;
}

const char* SniffPicture(Bytes d) {
  if (d.size() >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G')
    return "image/png";
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return "image/jpeg";
  return nullptr;
}

bool PictureSize(Bytes d, int& width, int& height) {
  if (d.size() >= 24 && d[0] == 0x89 && d[1] == 'P') {
    // IHDR comes first in a PNG, so the big-endian width sits at offset 16: 8 signature bytes, 4
    // of length and 4 of type. The height follows at 20.
    width = static_cast<int>((d[16] << 24) | (d[17] << 16) | (d[18] << 8) | d[19]);
    height = static_cast<int>((d[20] << 24) | (d[21] << 16) | (d[22] << 8) | d[23]);
    return width > 0 && height > 0;
  }
  if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    size_t i = 2;
    while (i + 9 < d.size()) {
      if (d[i] != 0xFF) return false;
      const uint8_t marker = d[i + 1];
      const size_t len = static_cast<size_t>((d[i + 2] << 8) | d[i + 3]);
      // Frame headers use markers C0 to CF except C4, C8 and CC, which mean other things. They
      // store the height before the width.
      if ((marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
          (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF)) {
        height = (d[i + 5] << 8) | d[i + 6];
        width = (d[i + 7] << 8) | d[i + 8];
        return width > 0 && height > 0;
      }
      if (len < 2) return false;
      i += 2 + len;
    }
  }
  return false;
}

Result<Image> DecodeDib(Bytes info, Bytes bits, Budget& budget, Key key) {
  VELARIX_TRY(const DibHeader h, ReadHeader(info));
  if (h.width <= 0 || h.height <= 0) return MakeError("bitmap without pixels");
  if (static_cast<uint64_t>(h.width) > kMaxSide || static_cast<uint64_t>(h.height) > kMaxSide) {
    return MakeError("bitmap too large");
  }
  const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  // No pixel is expanded on this path, so kMaxPixels and the pixel budget are not consulted. The
  // size found in the embedded picture wins over the one in the DIB header.
  if (h.compression == 4 || h.compression == 5) {
    // JPEG or PNG inside the DIB: the bytes are the picture.
    Image img;
    const char* mime = SniffPicture(bits);
    if (!mime) return MakeError("bitmap data is not the declared JPEG/PNG");
    img.mime = mime;
    img.data.assign(bits.begin(), bits.end());
    if (!PictureSize(bits, img.width, img.height))
      img.width = static_cast<int>(h.width), img.height = static_cast<int>(h.height);
    return img;
  }
  if (pixels > kMaxPixels) return MakeError("bitmap too large");
  const uint32_t bpp = h.bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return MakeError("bitmap depth not supported");
  }
  // Each run-length scheme is accepted only with its own depth. Its data has no length that could
  // be computed beforehand, so the decoder below stops wherever the bits run out.
  const bool rle = (h.compression == 1 && bpp == 8) || (h.compression == 2 && bpp == 4);
  if (h.compression != 0 && h.compression != 3 && h.compression != 6 && !rle) {
    return MakeError("bitmap compression not supported");
  }
  // Rows are padded to 4 bytes. Five pixels at 24 bits are 120 bits: (120 + 31) / 32 * 4 = 16
  // bytes, for 15 bytes of colour.
  const uint64_t stride = (static_cast<uint64_t>(h.width) * bpp + 31) / 32 * 4;
  // The declared size must be there before anything is decoded.
  if (!rle && stride * static_cast<uint64_t>(h.height) > bits.size()) {
    return MakeError("bitmap bits shorter than declared");
  }
  if (!budget.Spend(budget.pixels, pixels)) return MakeError("bitmap budget exhausted");

  // Colour table.
  std::vector<Rgba> palette;
  if (bpp <= 8) {
    const uint32_t entries =
        h.colors_used && h.colors_used <= (1u << bpp) ? h.colors_used : (1u << bpp);
    const size_t entry = h.core ? 3 : 4;
    const size_t at = h.header_size;
    for (uint32_t i = 0; i < entries; ++i) {
      const size_t o = at + i * entry;
      // A table that is cut short is accepted. The loop below fills up to 2^bpp entries with
      // opaque black, so that an index of bpp bits cannot fall outside the palette and lookups
      // need no check.
      if (o + 3 > info.size()) break;
      palette.push_back({info[o + 2], info[o + 1], info[o], 255});
    }
    while (palette.size() < (1u << bpp)) palette.push_back({0, 0, 0, 255});
  }

  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  std::vector<uint8_t> rgba(pixels * 4, 0);
  auto put = [&](int x, int row, Rgba c) {
    // Runs and skips in RLE data may pass the edges, so pixels outside are dropped here. Row 0 of
    // a bottom-up bitmap lands on the last output row, ht - 1.
    if (x < 0 || x >= w || row < 0 || row >= ht) return;
    const int y = h.top_down ? row : ht - 1 - row;
    uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  };

  if (rle) {
    // Rows from the bottom; skipped pixels stay transparent.
    int x = 0, row = 0;
    size_t i = 0;
    const bool four = bpp == 4;
    while (i + 1 < bits.size() && row < ht) {
      const uint8_t count = bits[i], value = bits[i + 1];
      i += 2;
      if (count > 0) {
        for (int k = 0; k < count; ++k) {
          const uint8_t idx = four ? ((k & 1) ? value & 0x0F : value >> 4) : value;
          put(x++, row, palette[idx]);
        }
      } else if (value == 0) {
        x = 0, ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (i + 1 >= bits.size()) break;
        x += bits[i], row += bits[i + 1];
        i += 2;
      } else {
        const size_t n = value;
        // Literal runs are padded to an even number of bytes. Five 4-bit pixels take 3 bytes and
        // the cursor moves 4; five 8-bit pixels take 5 and it moves 6.
        const size_t bytes = four ? (n + 1) / 2 : n;
        if (i + bytes > bits.size()) break;
        for (size_t k = 0; k < n; ++k) {
          const uint8_t b = bits[i + (four ? k / 2 : k)];
          const uint8_t idx = four ? ((k & 1) ? b & 0x0F : b >> 4) : b;
          put(x++, row, palette[idx]);
        }
        i += (bytes + 1) & ~size_t{1};
      }
    }
  } else {
    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    if (h.compression == 0 && bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (h.compression == 0 && bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    bool any_alpha = false;
    for (int row = 0; row < ht; ++row) {
      const uint8_t* src = bits.data() + stride * row;
      for (int x = 0; x < w; ++x) {
        Rgba c{0, 0, 0, 255};
        switch (bpp) {
          case 1:
            c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
          case 4:
            c = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
            break;
          case 8:
            c = palette[src[x]];
            break;
          case 16: {
            const uint32_t v = src[x * 2] | (src[x * 2 + 1] << 8);
            c = {Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]), 255};
            break;
          }
          case 24:
            c = {src[x * 3 + 2], src[x * 3 + 1], src[x * 3], 255};
            break;
          case 32: {
            const uint32_t v = static_cast<uint32_t>(src[x * 4]) | (static_cast<uint32_t>(src[x * 4 + 1]) << 8) |
                               (static_cast<uint32_t>(src[x * 4 + 2]) << 16) |
                               (static_cast<uint32_t>(src[x * 4 + 3]) << 24);
            c = {Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]),
                 static_cast<uint8_t>(h.compression == 0 ? v >> 24
                                      : masks[3]         ? Channel(v, masks[3])
                                                         : 255)};
            // One nonzero fourth byte makes the channel count as alpha for the whole bitmap. This
            // is known only after the last pixel, hence the second pass below.
            if (c.a) any_alpha = true;
            break;
          }
        }
        put(x, row, c);
      }
    }
    // 32-bit DIBs mostly leave the fourth byte zero: then it is no alpha channel.
    if (bpp == 32 && h.compression == 0 && !any_alpha) {
      for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    }
  }
  // Must follow the alpha repair above, which would otherwise make keyed pixels opaque again.
  ApplyKey(rgba, key);
  Image img;
  img.mime = "image/png";
  img.width = w, img.height = ht;
  img.data = EncodePng(rgba, w, ht);
  return img;
}

Result<Image> DecodePackedDib(Bytes packed, Budget& budget, Key key) {
  VELARIX_TRY(const DibHeader h, ReadHeader(packed));
  uint64_t table = 0;
  if (h.bpp <= 8) {
    const uint64_t entries =
        h.colors_used && h.colors_used <= (1u << h.bpp) ? h.colors_used : (1u << h.bpp);
    table = entries * (h.core ? 3 : 4);
  }
  // Masks after a 40-byte header belong to the info slice, not to the pixels; longer headers
  // already contain them. A 16-bit bitmap with compression 3 has its bits at 40 + 12 = 52, a plain
  // 8-bit one with a full table at 40 + 256 * 4 = 1064.
  uint64_t at = h.header_size + table;
  if (h.header_size == 40 && h.compression == 3) at += 12;
  if (h.header_size == 40 && h.compression == 6) at += 16;
  if (at > packed.size()) return MakeError("bitmap ends early");
  return DecodeDib(packed.subspan(0, static_cast<size_t>(at)),
                   packed.subspan(static_cast<size_t>(at)), budget, key);
}

}  // namespace velarix::metafile
