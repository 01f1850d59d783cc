/*
 * Builds Word picture data byte by byte and checks what the two readers make of it:
 * ReadInlinePicture for a picture at an offset, and Drawings for floating shapes found by
 * character position. The helpers nest, from a record to a blip to a store entry, and end in
 * either Inline or MakeStore, which wrap the entries in the structures a document has around them.
 * Length arguments can override the true sizes, so one set of builders makes both sound and
 * damaged input. The tests cover formats, sizes in pixels, false lengths, and input cut off at
 * each possible byte.
 */
#include "msdoc/pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/byte_writer.h"

namespace velarix::msdoc {
namespace {

using Buf = std::vector<uint8_t>;

using velarix::testing::Put16;
using velarix::testing::Put32;
// Overwrites four bytes in place, lowest byte first. The buffer must already reach off + 4, as
// nothing is checked here.
void Set32(Buf& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
Buf Cat(std::initializer_list<Buf> parts) {
  Buf out;
  for (const Buf& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An OfficeArt record; `len` overrides the true body length.
Buf Rec(uint16_t type, uint16_t instance, const Buf& body, int64_t len = -1) {
  Buf b;
  // Types up to 0xF004 are containers and carry version 0xF. The version fills the low 4 bits and
  // the instance the 12 above: type 0xF00A with instance 75 starts with 0x04B0.
  const uint16_t ver = type <= 0xF004 ? 0xF : 0;
  Put16(b, static_cast<uint16_t>(ver | (instance << 4)));
  Put16(b, type);
  // The parameter is a signed 64-bit number so that -1 can mean "true size" while a false length
  // such as 0xFFFFFFF0 still fits.
  Put32(b, len < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(len));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A blip record: one UID (two for odd instances), the bitmap tag, the image.
Buf Blip(uint16_t type, uint16_t instance, const Buf& image, int64_t len = -1) {
  // The lowest bit of the instance tells the reader how many UIDs to skip: 0x6E0 has 16 bytes
  // before the tag and 0x6E1 has 32.
  Buf body((instance & 1) ? 32 : 16, 0xAB);
  body.push_back(0xFF);
  body.insert(body.end(), image.begin(), image.end());
  return Rec(type, instance, body, len);
}

Buf Fbse(const Buf& embedded, uint32_t fo_delay = 0, uint32_t size = 0, uint8_t name_len = 0,
         int64_t len = -1) {
  // The fields add up to a 36-byte header: 2 type bytes, a 16-byte UID, a 2-byte tag, three 32-bit
  // numbers after the size that starts them at 20, and 4 closing bytes of which the second is the
  // name length.
  Buf b = {6, 6};
  b.resize(18, 0x11);  // UID
  Put16(b, 0xFF);
  // The default fits a blip stored inside the entry. For a blip kept in WordDocument `embedded` is
  // empty, so the caller has to pass the size.
  Put32(b, size ? size : static_cast<uint32_t>(embedded.size()));
  Put32(b, 1);  // cRef
  Put32(b, fo_delay);
  b.insert(b.end(), {0, name_len, 0, 0});
  // The name lies between the header and the blip, so a reader must skip it to find the picture.
  b.resize(b.size() + name_len, 'n');
  b.insert(b.end(), embedded.begin(), embedded.end());
  return Rec(0xF007, 6, b, len);
}

// A shape container with its id and, when non-zero, a picture property.
Buf Shape(uint32_t spid, uint32_t pib = 0) {
  Buf fsp;
  Put32(fsp, spid);
  Put32(fsp, 0x0A00);
  Buf body = Rec(0xF00A, 75, fsp);
  // With 0 the property table is left out entirely, which is how a shape without a picture is
  // made.
  if (pib) {
    Buf opt;
    Put16(opt, 0x007F);  // a protection property first, so pib is not the only entry
    Put32(opt, 0);
    // The low bits, 0x104, name the property and 0x4000 is the flag. A reader has to mask the flag
    // off before comparing.
    Put16(opt, 0x4104);  // pib, fBid
    Put32(opt, pib);
    // The instance of a property table is its number of entries, here 2 of 6 bytes each.
    body = Cat({body, Rec(0xF00B, 2, opt)});
  }
  return Rec(0xF004, 0, body);
}

struct PicfOpts {
  // Sizes are in twips, 15 to a pixel, and mx and my scale them in thousandths. The defaults give
  // 1440 / 15 = 96 px by 720 / 15 = 48 px.
  int16_t dxa = 1440, dya = 720;
  uint16_t mx = 1000, my = 1000;
  // 0x64 is followed directly by the shape, while 0x66 puts a counted file name between the header
  // and the shape.
  uint16_t mm = 0x64;
  uint16_t cb_header = 0x44;
  std::string name;
  // A negative value means the true length, filled in once everything has been written.
  int64_t lcb = -1;
};
// A picture header followed by the shape and its store entries.
Buf Inline(const PicfOpts& o, const Buf& entries, uint32_t pib = 1) {
  Buf b;
  Put32(b, 0);  // lcb, patched below
  Put16(b, o.cb_header);
  Put16(b, o.mm);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, 0);
  // 14 bytes are written so far; the padding brings the size fields to offset 28.
  b.resize(28, 0);
  Put16(b, static_cast<uint16_t>(o.dxa));
  Put16(b, static_cast<uint16_t>(o.dya));
  Put16(b, o.mx);
  Put16(b, o.my);
  // The header always takes up 0x44 bytes, whatever `cb_header` says, so another value there is a
  // false statement about the same layout.
  b.resize(0x44, 0);
  if (o.mm == 0x66) {
    b.push_back(static_cast<uint8_t>(o.name.size()));
    b.insert(b.end(), o.name.begin(), o.name.end());
  }
  b = Cat({b, Shape(1025, pib), entries});
  // The length counts from the start of the header through the last store entry, so it can be set
  // only now.
  Set32(b, 0, o.lcb < 0 ? static_cast<uint32_t>(b.size()) : static_cast<uint32_t>(o.lcb));
  return b;
}

// Just enough bytes for each format to be recognised. The readers hand them on unchanged, so these
// also serve as the expected output.
const Buf kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
const Buf kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 0xFF, 0xD9};
const Buf kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};

// A packed DIB with an info header of `header_size` bytes and `pixel_bytes` of pixels.
Buf Dib(uint32_t header_size, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
        uint32_t colors, size_t extra) {
  Buf b;
  Put32(b, header_size);
  // The 12-byte header has 16-bit dimensions and no compression or colour count, so those
  // arguments are ignored for it.
  if (header_size == 12) {
    Put16(b, static_cast<uint16_t>(w));
    Put16(b, static_cast<uint16_t>(h));
    Put16(b, 1);
    Put16(b, bits);
  } else {
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    // The fields so far end at 20, and the padding puts the colour count at offset 32.
    b.resize(32, 0);
    Put32(b, colors);
    // Grows the header for sizes such as 124, and cuts it back for one that is too small: a size
    // of 20 drops the colour count again.
    b.resize(header_size, 0);
  }
  // `extra` stands for all that follows the header, that is colour masks, palette and pixels
  // together.
  b.resize(b.size() + extra, 0x5A);
  return b;
}

std::optional<Picture> Read(const Buf& data, uint32_t offset = 0) {
  return ReadInlinePicture(data, offset);
}

TEST(InlinePicture, FormatsAndSizes) {
  struct Case {
    const char* name;
    Buf data;
    const char* mime;  // nullptr: no picture
    // 0 means the size is not usable; the picture itself is still returned.
    uint32_t width_px = 0, height_px = 0;
  };
  PicfOpts scaled;
  // Half the width and twice the height: 1440 * 0.5 / 15 = 48 px and 720 * 2 / 15 = 96 px.
  scaled.mx = 500;
  scaled.my = 2000;
  PicfOpts file;
  file.mm = 0x66;
  file.name = "pic.png";
  PicfOpts zero;
  zero.dxa = 0;
  // Neither zero nor a negative size may reach the page, so both dimensions are expected as 0.
  zero.dya = -300;
  PicfOpts huge;
  huge.dxa = 32000;
  huge.mx = 20000;  // 32000 twips * 20 = 42667 px
  PicfOpts bare;
  bare.mm = 0x08;  // MM_ANISOTROPIC: the data would be a bare metafile
  PicfOpts header;
  // Four bytes short of the 0x44 that the reader requires, so the picture is refused although the
  // rest is sound.
  header.cb_header = 0x40;
  const Buf png = Fbse(Blip(0xF01E, 0x6E0, kPng));
  // A metafile record. Alone it gives no picture, and before a bitmap it is passed over.
  const Buf emf = Fbse(Rec(0xF01A, 0x3D4, Buf(60, 1)));
  const Case cases[] = {
      {"png", Inline({}, png), "image/png", 96, 48},
      {"png two uids", Inline({}, Fbse(Blip(0xF01E, 0x6E1, kPng))), "image/png", 96, 48},
      {"jpeg", Inline({}, Fbse(Blip(0xF01D, 0x46A, kJpeg))), "image/jpeg", 96, 48},
      {"jpeg two uids", Inline({}, Fbse(Blip(0xF01D, 0x6E3, kJpeg))), "image/jpeg", 96, 48},
      {"cmyk jpeg", Inline({}, Fbse(Blip(0xF02A, 0x46B, kJpeg))), "image/jpeg", 96, 48},
      {"gif bytes in a png blip", Inline({}, Fbse(Blip(0xF01E, 0x6E0, kGif))), "image/gif", 96, 48},
      {"bare blip entry", Inline({}, Blip(0xF01E, 0x6E0, kPng)), "image/png", 96, 48},
      {"scaled", Inline(scaled, png), "image/png", 48, 96},
      {"shape file with name", Inline(file, png), "image/png", 96, 48},
      {"named fbse", Inline({}, Fbse(Blip(0xF01E, 0x6E0, kPng), 0, 0, 5)), "image/png", 96, 48},
      {"zero and negative size", Inline(zero, png), "image/png", 0, 0},
      {"absurd size", Inline(huge, png), "image/png", 0, 48},
      {"pib picks the second", Inline({}, Cat({Fbse(Blip(0xF01D, 0x46A, kJpeg)), png}), 2),
       "image/png", 96, 48},
      {"metafile skipped for the first bitmap",
       Inline({}, Cat({emf, png, Fbse(Blip(0xF01D, 0x46A, kJpeg))})), "image/png", 96, 48},
      // The bytes decide the type the page is told.
      {"jpeg in a png blip", Inline({}, Fbse(Blip(0xF01E, 0x6E0, kJpeg))), "image/jpeg", 96, 48},
      {"png in a jpeg blip", Inline({}, Fbse(Blip(0xF01D, 0x46A, kPng))), "image/png", 96, 48},
      {"unknown bytes", Inline({}, Fbse(Blip(0xF01E, 0x6E0, {'B', 'M', 0, 0}))), nullptr},
      {"png magic cut short", Inline({}, Fbse(Blip(0xF01E, 0x6E0, {0x89, 'P', 'N', 'G'}))),
       nullptr},
      {"dib not a bitmap", Inline({}, Fbse(Blip(0xF01F, 0x7A8, kPng))), nullptr},
      {"emf", Inline({}, emf), nullptr},
      {"wmf", Inline({}, Fbse(Rec(0xF01B, 0x216, Buf(60, 1)))), nullptr},
      {"pict", Inline({}, Fbse(Rec(0xF01C, 0x542, Buf(60, 1)))), nullptr},
      {"tiff", Inline({}, Fbse(Blip(0xF029, 0x6E4, {'I', 'I', 42, 0, 8, 0, 0, 0}))), nullptr},
      {"bare metafile header", Inline(bare, png), nullptr},
      {"header size", Inline(header, png), nullptr},
      {"no store entry", Inline({}, {}), nullptr},
      {"empty", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pic = Read(c.data);
    if (!c.mime) {
      EXPECT_FALSE(pic.has_value());
      continue;
    }
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->mime, c.mime);
    EXPECT_EQ(pic->width_px, c.width_px);
    EXPECT_EQ(pic->height_px, c.height_px);
    // The expected bytes follow from the type reported, so a wrong type and a wrong cut both fail
    // here.
    const Buf& image = pic->mime == "image/png" ? kPng : pic->mime == "image/gif" ? kGif : kJpeg;
    EXPECT_EQ(pic->data, image);
  }
}

TEST(InlinePicture, FoundAtItsOffset) {
  const Buf pic = Inline({}, Fbse(Blip(0xF01E, 0x6E0, kPng)));
  // Zeros before and after the picture show that reading starts at the given offset and stops at
  // the picture's own length.
  Buf data(300, 0);
  data.insert(data.end(), pic.begin(), pic.end());
  data.resize(data.size() + 20, 0);
  EXPECT_FALSE(Read(data, 0).has_value());
  ASSERT_TRUE(Read(data, 300).has_value());
  EXPECT_EQ(Read(data, 300)->data, kPng);
  EXPECT_FALSE(Read(data, static_cast<uint32_t>(data.size())).has_value());
  // Adding a header size to this offset would wrap in 32 bits and seem to lie inside the data.
  EXPECT_FALSE(Read(data, 0xFFFFFFFF).has_value());
}

TEST(InlinePicture, DibBecomesBmp) {
  struct Case {
    const char* name;
    Buf dib;
    // Counted from the start of the BMP file: 14 bytes of file header, the info header, then masks
    // or palette. With a 40-byte header and 2 colours of 4 bytes that is 14 + 40 + 8 = 62.
    uint32_t pixel_offset;  // 0: no picture
  };
  // Rows are padded to 4 bytes, so a 24-bit row of 2 pixels takes 8 and two rows take 16; 15 is
  // one byte short. The 12-byte header has 3-byte palette entries, so its 2 colours take 6.
  const Case cases[] = {
      {"24-bit", Dib(40, 2, 2, 24, 0, 0, 16), 54},
      {"top-down", Dib(40, 2, -2, 24, 0, 0, 16), 54},
      {"8-bit full palette", Dib(40, 3, 1, 8, 0, 0, 1024 + 4), 54 + 1024},
      {"8-bit short palette", Dib(40, 3, 1, 8, 0, 2, 8 + 4), 54 + 8},
      {"16-bit bit fields", Dib(40, 2, 1, 16, 3, 0, 12 + 4), 54 + 12},
      {"v5 header holds its masks", Dib(124, 1, 1, 32, 3, 0, 4), 14 + 124},
      {"rle8", Dib(40, 4, 4, 8, 1, 1, 4 + 6), 54 + 4},
      {"core header", Dib(12, 8, 1, 1, 0, 0, 6 + 4), 14 + 12 + 6},
      {"pixels short", Dib(40, 2, 2, 24, 0, 0, 15), 0},
      {"palette past the end", Dib(40, 1, 1, 8, 0, 0x40000000, 8), 0},
      {"no pixels", Dib(40, 1, 1, 8, 1, 1, 4), 0},
      {"bit count", Dib(40, 2, 2, 7, 0, 0, 16), 0},
      {"embedded png compression", Dib(40, 2, 2, 24, 5, 0, 16), 0},
      {"zero width", Dib(40, 0, 2, 24, 0, 0, 16), 0},
      {"header size", Dib(20, 2, 2, 24, 0, 0, 16), 0},
      {"header past the end", Buf{124, 0, 0, 0, 1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd instance puts two UIDs before the bitmap, so this also checks that both are skipped.
    const auto pic = Read(Inline({}, Fbse(Blip(0xF01F, 0x7A9, c.dib))));
    if (!c.pixel_offset) {
      EXPECT_FALSE(pic.has_value());
      continue;
    }
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->mime, "image/bmp");
    // The bitmap is kept as it is and only the 14-byte file header is put in front.
    ASSERT_EQ(pic->data.size(), 14 + c.dib.size());
    EXPECT_EQ(pic->data[0], 'B');
    EXPECT_EQ(pic->data[1], 'M');
    // The file header holds the total size at offset 2 and the start of the pixels at offset 10.
    EXPECT_EQ(ReadU32(pic->data, 2), pic->data.size());
    EXPECT_EQ(ReadU32(pic->data, 10), c.pixel_offset);
    EXPECT_TRUE(std::equal(c.dib.begin(), c.dib.end(), pic->data.begin() + 14));
  }
}

TEST(InlinePicture, LyingSizes) {
  PicfOpts big_lcb;
  big_lcb.lcb = 0xFFFFFFFF;
  PicfOpts small_lcb;
  // 80 bytes are the 68-byte header and 12 bytes of the shape, so the store entries lie outside
  // the picture.
  small_lcb.lcb = 0x50;  // ends inside the shape
  const Buf blip = Blip(0xF01E, 0x6E0, kPng);
  Buf lying_name = Fbse(blip);
  // 8 bytes of record header and then offset 33 in the entry. A name of 200 bytes would put the
  // blip beyond the end of the entry.
  lying_name[8 + 33] = 200;  // cbName
  struct Case {
    const char* name;
    Buf data;
    bool picture;
  };
  // An outer length that runs past the data is tolerated as long as the picture inside is whole. A
  // length that leaves no room for the blip or the entry's header is not.
  const Case cases[] = {
      {"lcb past the stream", Inline(big_lcb, Fbse(blip)), true},
      {"lcb cuts the blip", Inline(small_lcb, Fbse(blip)), false},
      {"fbse length past the stream", Inline({}, Fbse(blip, 0, 0, 0, 0x7FFFFFFF)), true},
      {"blip length past the stream",
       Inline({}, Fbse(Blip(0xF01E, 0x6E0, kPng, 0xFFFFFFF0), 0, 0x10000000)), false},
      {"fbse shorter than its header", Inline({}, Fbse(blip, 0, 0, 0, 30)), false},
      {"name past the fbse", Inline({}, lying_name), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pic = Read(c.data);
    ASSERT_EQ(pic.has_value(), c.picture);
    if (pic) {
      EXPECT_EQ(pic->data, kPng);
    }
  }
}

TEST(InlinePicture, EveryTruncationIsRefused) {
  // Together these cover both ways through the reader: a PNG behind two UIDs, and a bitmap behind
  // a file name and one UID.
  const Buf fixtures[] = {
      Inline({}, Fbse(Blip(0xF01E, 0x6E1, kPng))),
      Inline({.mm = 0x66, .name = "x"}, Fbse(Blip(0xF01F, 0x7A8, Dib(40, 2, 2, 24, 0, 0, 16)))),
  };
  for (const Buf& full : fixtures) {
    // Without this check the refusals below would also pass for a fixture that could never be
    // read.
    ASSERT_TRUE(Read(full).has_value());
    // The image is the last thing in the data, so losing even its final byte must lead to a
    // refusal and not to a shortened picture.
    for (size_t n = 0; n < full.size(); ++n) {
      // A copy of exactly n bytes, so the address sanitizer sees any read past it.
      const Buf cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(Read(cut).has_value()) << n;
    }
  }
}

// Table and WordDocument streams with floating shapes.
struct Store {
  Buf table;
  Buf word;
  Fib fib;
  // The result owns its pictures and shapes only point into it, so it has to outlive any shape
  // taken from it.
  Drawings Load() const { return Drawings::Load(table, word, fib); }
};

struct Anchor {
  uint32_t cp, spid;
  // Edges in twips; the pixel size comes from the differences divided by 15.
  int32_t left, top, right, bottom;
};

// Anchors in a PLC, then the drawing group holding `store_entries` and one drawing of `shapes`.
Store MakeStore(const std::vector<Anchor>& anchors, const Buf& store_entries, const Buf& shapes,
                const Buf& word_blips = {}) {
  Store s;
  // Moves the structures away from offset 0, so a reader that ignores the offsets in the Fib finds
  // only zeros.
  s.table.resize(16, 0);
  s.fib.plc_spa_mom.fc = static_cast<uint32_t>(s.table.size());
  for (const Anchor& a : anchors) Put32(s.table, a.cp);
  // The list has one position more than it has anchors. The extra one closes the last range and is
  // not an anchor itself.
  Put32(s.table, anchors.empty() ? 0 : anchors.back().cp + 1);
  for (const Anchor& a : anchors) {
    // Each entry takes 26 bytes and all of them follow after the positions. One anchor gives 2 * 4
    // + 26 = 34 bytes, from which a reader works out the number of anchors.
    Put32(s.table, a.spid);
    Put32(s.table, static_cast<uint32_t>(a.left));
    Put32(s.table, static_cast<uint32_t>(a.top));
    Put32(s.table, static_cast<uint32_t>(a.right));
    Put32(s.table, static_cast<uint32_t>(a.bottom));
    Put16(s.table, 0);  // flags
    Put32(s.table, 0);  // cTxbx
  }
  s.fib.plc_spa_mom.lcb = static_cast<uint32_t>(s.table.size()) - s.fib.plc_spa_mom.fc;
  s.fib.dgg_info.fc = static_cast<uint32_t>(s.table.size());
  Buf fdgg;
  Put32(fdgg, 1026);
  Put32(fdgg, 2);
  Put32(fdgg, 2);
  Put32(fdgg, 1);
  Buf dgg = Rec(0xF006, 0, fdgg);
  // Without entries the whole store container is missing, not just empty.
  if (!store_entries.empty()) dgg = Cat({dgg, Rec(0xF001, 2, store_entries)});
  Buf fdg;
  Put32(fdg, 3);
  Put32(fdg, 1026);
  const Buf drawing = Rec(0xF002, 1, Cat({Rec(0xF008, 1, fdg), Rec(0xF003, 0, shapes)}));
  // One byte stands between the drawing group and the drawing and belongs to neither record, so a
  // reader has to step over it.
  s.table = Cat({s.table, Rec(0xF000, 0, dgg), {0}, drawing});
  s.fib.dgg_info.lcb = static_cast<uint32_t>(s.table.size()) - s.fib.dgg_info.fc;
  // Bytes after the drawing, so that its end is not also the end of the table.
  s.table.resize(s.table.size() + 10, 0);
  // The blips start right after these 2048 bytes, so this number and kDelay have to change
  // together.
  s.word.resize(2048, 0);
  s.word.insert(s.word.end(), word_blips.begin(), word_blips.end());
  s.word.resize(s.word.size() + 100, 0);
  return s;
}

constexpr uint32_t kDelay = 2048;  // where MakeStore puts `word_blips`

TEST(Drawings, ShapesFindTheirPictures) {
  const Buf png = Blip(0xF01E, 0x6E0, kPng);
  const Buf jpeg = Blip(0xF01D, 0x46A, kJpeg);
  // Shapes refer to these entries by position, counting from 1.
  const Buf entries = Cat({
      Fbse({}, kDelay, static_cast<uint32_t>(png.size())),  // in WordDocument
      Fbse(jpeg),                                           // in the store itself
      Fbse(Rec(0xF01A, 0x3D4, Buf(50, 1))),                 // a metafile
      Fbse({}, 0x7FFFFFF0, 100),                            // delayed past the stream
  });
  // Shapes inside a nested group, after the group's own shape.
  const Buf shapes = Cat({Shape(1024), Shape(1025, 1),
                          Rec(0xF003, 0, Cat({Shape(1030), Shape(1026, 2), Shape(1027, 3)})),
                          Shape(1028, 4), Shape(1029, 5), Shape(1031, 1)});
  // The shape ids match the drawing except for 1099, which has an anchor but no shape. The last
  // anchor is far too wide and only 15 twips, or 1 px, high.
  const Store s = MakeStore({{5, 1025, 0, 0, 1440, 720},
                             {9, 1026, 100, 100, 100, 410},  // 310 twips: 20.7 px
                             {12, 1027, 0, 0, 150, 150},
                             {13, 1028, 0, 0, 150, 150},
                             {14, 1029, 0, 0, 150, 150},
                             {20, 1030, 0, 0, 150, 150},
                             {21, 1099, 0, 0, 150, 150},
                             {25, 1031, -1000, 0, 2000000000, 15}},
                            entries, shapes, png);
  const Drawings d = s.Load();
  struct Case {
    uint32_t cp;
    uint32_t spid;  // 0: no shape at cp
    const char* mime;
    uint32_t width_px = 0, height_px = 0;
  };
  // A position finds a shape only if an anchor is exactly there: 6 lies between two anchors, and
  // 26 is just the closing position of the list.
  const Case cases[] = {
      {5, 1025, "image/png", 96, 48},
      {9, 1026, "image/jpeg", 0, 21},
      {12, 1027, nullptr},            // metafile
      {13, 1028, nullptr},            // foDelay past the stream
      {14, 1029, nullptr},            // pib out of range
      {20, 1030, nullptr},            // no pib
      {21, 1099, nullptr},            // no such shape in the drawing
      {25, 1031, "image/png", 0, 1},  // shared blip, absurd width
      {0, 0, nullptr},
      {6, 0, nullptr},
      {26, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    const auto shape = d.AtCp(c.cp);
    ASSERT_EQ(shape.has_value(), c.spid != 0);
    if (!shape) continue;
    EXPECT_EQ(shape->spid, c.spid);
    // An anchor without a usable picture is still reported, with a null picture, so callers have
    // to check the pointer.
    ASSERT_EQ(shape->picture != nullptr, c.mime != nullptr);
    if (!shape->picture) continue;
    EXPECT_EQ(shape->picture->mime, c.mime);
    // Converted to a string because comparing the pointers would not compare the text.
    EXPECT_EQ(shape->picture->data, std::string(c.mime) == "image/png" ? kPng : kJpeg);
    EXPECT_EQ(shape->width_px, c.width_px);
    EXPECT_EQ(shape->height_px, c.height_px);
  }
}

TEST(Drawings, DamagedStructures) {
  const Buf png = Blip(0xF01E, 0x6E0, kPng);
  const Buf entries = Fbse({}, kDelay, static_cast<uint32_t>(png.size()));
  auto picture_at_5 = [](const Store& s) {
    const Drawings d = s.Load();  // owns the pictures the shape points at
    const auto shape = d.AtCp(5);
    return shape && shape->spid == 1025 && shape->picture && shape->picture->data == kPng;
  };
  const Store good = MakeStore({{5, 1025, 0, 0, 150, 150}}, entries, Shape(1025, 1), png);
  // Each case below damages a copy of this store, so it has to work before the damage.
  ASSERT_TRUE(picture_at_5(good));

  Store no_store = MakeStore({{5, 1025, 0, 0, 150, 150}}, {}, Shape(1025, 1), png);
  EXPECT_FALSE(picture_at_5(no_store));
  // The anchor is read from its own list and survives when there is no picture store.
  EXPECT_EQ(no_store.Load().AtCp(5)->spid, 1025u);

  Store no_group = good;
  // With neither offset nor length there are no shapes to look up, yet the position still yields
  // its anchor.
  no_group.fib.dgg_info = {};
  EXPECT_FALSE(picture_at_5(no_group));
  ASSERT_TRUE(no_group.Load().AtCp(5).has_value());

  Store plc_past_end = good;
  // The number of anchors depends on this length, so a false one makes the whole list unusable.
  plc_past_end.fib.plc_spa_mom.lcb = 0xFFFFFFF0;
  EXPECT_FALSE(plc_past_end.Load().AtCp(5).has_value());

  Store group_past_end = good;
  // Here the start is right and only the length is too large, so reading up to the end of the
  // table still finds the picture.
  group_past_end.fib.dgg_info.lcb = 0xFFFFFFF0;
  EXPECT_TRUE(picture_at_5(group_past_end));

  Store group_far = good;
  // A start outside the table leaves nothing to read, unlike an excessive length.
  group_far.fib.dgg_info.fc = 0xFFFFFFF0;
  EXPECT_FALSE(picture_at_5(group_far));

  // The blip record claims more than WordDocument holds.
  Store blip_past_end = good;
  // Four bytes into the blip record is its length field; the store entry that points to it stays
  // correct.
  Set32(blip_past_end.word, kDelay + 4, 0x7FFFFFFF);
  EXPECT_FALSE(picture_at_5(blip_past_end));

  // Groups nested far deeper than any real drawing are not followed.
  Buf deep = Shape(1025, 1);
  for (int i = 0; i < 40; ++i) deep = Rec(0xF003, 0, deep);
  EXPECT_FALSE(picture_at_5(MakeStore({{5, 1025, 0, 0, 150, 150}}, entries, deep, png)));
  Buf shallow = Shape(1025, 1);
  // Three extra levels must still be followed, so the depth limit has to lie between 3 and 40.
  for (int i = 0; i < 3; ++i) shallow = Rec(0xF003, 0, shallow);
  EXPECT_TRUE(picture_at_5(MakeStore({{5, 1025, 0, 0, 150, 150}}, entries, shallow, png)));
}

TEST(Drawings, EveryTruncationOfTheTableIsSafe) {
  const Buf png = Blip(0xF01E, 0x6E0, kPng);
  // One picture is kept in WordDocument and the other inside the table, and the second shape sits
  // in a nested group, so the cuts pass through both kinds of storage.
  const Store full = MakeStore({{5, 1025, 0, 0, 150, 150}, {7, 1026, 0, 0, 150, 150}},
                               Cat({Fbse({}, kDelay), Fbse(png)}),
                               Cat({Shape(1025, 1), Rec(0xF003, 0, Shape(1026, 2))}), png);
  ASSERT_NE(full.Load().AtCp(7)->picture, nullptr);
  for (size_t n = 0; n < full.table.size(); ++n) {
    const Buf cut(full.table.begin(), full.table.begin() + static_cast<std::ptrdiff_t>(n));
    // The Fib keeps the offsets and lengths of the full table, so after a cut they point past the
    // end.
    const Drawings d = Drawings::Load(cut, full.word, full.fib);
    for (uint32_t cp : {5u, 7u}) {
      // A cut may cost the anchor, the shape or the picture, but a picture that is still reported
      // has to be complete.
      if (auto shape = d.AtCp(cp); shape && shape->picture) {
        EXPECT_EQ(shape->picture->data, kPng) << n;
      }
    }
  }
}

}  // namespace
}  // namespace velarix::msdoc
