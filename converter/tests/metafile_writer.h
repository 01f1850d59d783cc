// Small WMF, EMF and EMF+ files built record by record, for the metafile tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/byte_writer.h"

namespace velarix::testing {

// Builds metafile bytes in memory. Free helpers append single values to a byte vector, and three
// chained writers collect records in the order of the calls. EmfWriter and WmfWriter gather
// records in `body_` and add the header and closing record only in Build, when the total size is
// known. PlusWriter makes no file of its own: its bytes go to EmfWriter::Plus, which wraps them in
// a comment record. The Rec methods work out padding and sizes, while the Raw methods append bytes
// untouched, so a test can write malformed records.
inline void PutF(std::vector<uint8_t>& v, float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  Put32(v, x);
}
// The cast keeps the bit pattern, so -1 is written as 0xFFFFFFFF.
inline void PutI32(std::vector<uint8_t>& v, int32_t x) {
  Put32(v, static_cast<uint32_t>(x));
}
inline void PutI16(std::vector<uint8_t>& v, int16_t x) {
  Put16(v, static_cast<uint16_t>(x));
}
// Writes neither a length nor a terminator; callers store the character count themselves or pad to
// a fixed width.
inline void PutText16(std::vector<uint8_t>& v, const std::u16string& s) {
  for (char16_t c : s) Put16(v, c);
}

// A 24-bit BITMAPINFOHEADER for `w` x `h` pixels (declaring `declared_h` rows when given).
inline void PutDibHeader24(std::vector<uint8_t>& v, int32_t w, int32_t h, int32_t declared_h = 0) {
  // Zero for `declared_h` means "use `h`"; another value changes only this header, not the pixel
  // bytes or sizes that the caller writes.
  Put32(v, 40), PutI32(v, w), PutI32(v, declared_h ? declared_h : h), Put16(v, 1), Put16(v, 24);
  for (int i = 0; i < 6; ++i) Put32(v, 0);
}

// An EMF: the header (frame in 0.01 mm, a 96-dpi reference device), then records.
class EmfWriter {
 public:
  // `w` x `h` device pixels at 96 dpi.
  explicit EmfWriter(int32_t w = 100, int32_t h = 100, uint16_t handles = 16)
      : w_(w), h_(h), handles_(handles) {}

  // A record of `type` with the given parameter bytes (padded to four).
  EmfWriter& Rec(uint32_t type, std::vector<uint8_t> params) {
    while (params.size() % 4) params.push_back(0);
    Put32(body_, type);
    // The size covers the padding and the 8 bytes of type and size: 5 parameter bytes are padded
    // to 8 and give 16.
    Put32(body_, static_cast<uint32_t>(params.size() + 8));
    body_.insert(body_.end(), params.begin(), params.end());
    ++count_;
    return *this;
  }
  // Parameters of 32-bit integers.
  EmfWriter& Ints(uint32_t type, std::initializer_list<int32_t> values) {
    std::vector<uint8_t> p;
    for (int32_t v : values) PutI32(p, v);
    return Rec(type, p);
  }
  // A record written exactly as given (sizes that lie included).
  EmfWriter& Raw(std::vector<uint8_t> bytes) {
    // `count_` stays as it is, so the record total in the header leaves out whatever is added
    // here.
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  // Types from 85 up take 16-bit points, lower ones 32-bit points. The caller must pick a type
  // whose layout is bounds, count, points. With the small form, coordinates have to fit in 16
  // bits.
  EmfWriter& Polygon(std::initializer_list<std::pair<int32_t, int32_t>> pts, uint32_t type = 3) {
    // The bounds rectangle is left all zero.
    std::vector<uint8_t> p(16, 0);
    Put32(p, static_cast<uint32_t>(pts.size()));
    const bool small = type >= 85;
    for (auto [x, y] : pts) {
      if (small) {
        PutI16(p, static_cast<int16_t>(x)), PutI16(p, static_cast<int16_t>(y));
      } else {
        PutI32(p, x), PutI32(p, y);
      }
    }
    return Rec(type, p);
  }
  EmfWriter& Brush(uint32_t index, uint32_t style, uint32_t colorref, uint32_t hatch = 0) {
    std::vector<uint8_t> p;
    Put32(p, index), Put32(p, style), Put32(p, colorref), Put32(p, hatch);
    return Rec(39, p);
  }
  EmfWriter& Pen(uint32_t index, uint32_t style, int32_t width, uint32_t colorref) {
    std::vector<uint8_t> p;
    Put32(p, index), Put32(p, style), PutI32(p, width), PutI32(p, 0), Put32(p, colorref);
    return Rec(38, p);
  }
  EmfWriter& Select(uint32_t index) { return Ints(37, {static_cast<int32_t>(index)}); }
  // The index is followed by a 92-byte LOGFONTW: five integers, eight single bytes and a face name
  // of 32 characters.
  EmfWriter& Font(uint32_t index, const std::u16string& face, int32_t height, int32_t weight = 400,
                  bool italic = false, int32_t escapement = 0, uint8_t charset = 1) {
    std::vector<uint8_t> p;
    Put32(p, index);
    // The angle is written twice, as escapement and as orientation, so the glyphs turn with the
    // baseline.
    PutI32(p, height), PutI32(p, 0), PutI32(p, escapement), PutI32(p, escapement),
        PutI32(p, weight);
    p.push_back(italic), p.push_back(0), p.push_back(0), p.push_back(charset);
    p.insert(p.end(), {0, 0, 0, 0});
    std::u16string name = face;
    // Pads or cuts the name to the fixed field; a face of 32 or more characters leaves no
    // terminating zero.
    name.resize(32, u'\0');
    PutText16(p, name);
    return Rec(82, p);
  }
  // EMR_EXTTEXTOUTW at (x, y), with per-character spacing when `dx` is given.
  EmfWriter& Text(int32_t x, int32_t y, const std::u16string& text, std::vector<int32_t> dx = {},
                  uint32_t options = 0) {
    std::vector<uint8_t> p(16, 0);
    Put32(p, 1), PutF(p, 1), PutF(p, 1);
    PutI32(p, x), PutI32(p, y);
    Put32(p, static_cast<uint32_t>(text.size()));
    // Offsets count from the start of the record: 8 bytes of type and size, 28 of bounds, mode and
    // scales, 40 of text fields, so the string starts at 76.
    const uint32_t off_string = 8 + 28 + 40;
    // Rounded up to four so that the spacing array is aligned. For "abc", 6 bytes become 8 and the
    // array starts at 84; the padding loop below must agree with this.
    const uint32_t string_bytes = static_cast<uint32_t>((text.size() * 2 + 3) / 4 * 4);
    Put32(p, off_string);
    Put32(p, options);
    PutI32(p, 0), PutI32(p, 0), PutI32(p, 1000), PutI32(p, 1000);
    Put32(p, dx.empty() ? 0 : off_string + string_bytes);
    PutText16(p, text);
    while (p.size() % 4) p.push_back(0);
    for (int32_t d : dx) PutI32(p, d);
    return Rec(84, p);
  }
  // EMR_STRETCHDIBITS of a 24-bit DIB `bw` x `bh` (rows bottom-up), over a destination.
  EmfWriter& StretchDib(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t bw, int32_t bh,
                        const std::vector<uint8_t>& rgb_rows_bottom_up, int32_t declared_h = 0) {
    // As in Text, the first 16 bytes are zero bounds. With the fields up to the destination size
    // they make 72 bytes, which `off_bmi` relies on.
    std::vector<uint8_t> p(16, 0);
    PutI32(p, x), PutI32(p, y), PutI32(p, 0), PutI32(p, 0), PutI32(p, bw), PutI32(p, bh);
    const uint32_t off_bmi = 8 + 72, cb_bmi = 40;
    // The bitmap header sits at 80 and the pixels at 120, right behind it.
    Put32(p, off_bmi), Put32(p, cb_bmi), Put32(p, off_bmi + cb_bmi);
    Put32(p, static_cast<uint32_t>(rgb_rows_bottom_up.size()));
    Put32(p, 0), Put32(p, 0x00CC0020), PutI32(p, cx), PutI32(p, cy);
    PutDibHeader24(p, bw, bh, declared_h);
    // Rows are copied as given, so the caller supplies the padding of each row to four bytes: 3
    // pixels take 9 bytes, stored as 12.
    p.insert(p.end(), rgb_rows_bottom_up.begin(), rgb_rows_bottom_up.end());
    return Rec(81, p);
  }
  // An EMR_GDICOMMENT holding EMF+ records.
  EmfWriter& Plus(const std::vector<uint8_t>& records) {
    std::vector<uint8_t> p;
    // Counts the 4-byte identifier and the records, but not the padding that Rec may add.
    Put32(p, static_cast<uint32_t>(records.size() + 4));
    p.insert(p.end(), {'E', 'M', 'F', '+'});
    p.insert(p.end(), records.begin(), records.end());
    return Rec(70, p);
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out;
    Put32(out, 1);
    Put32(out, 108);
    PutI32(out, 0), PutI32(out, 0), PutI32(out, w_ - 1), PutI32(out, h_ - 1);  // bounds
    // Frame in 0.01 mm at 96 dpi.
    PutI32(out, 0), PutI32(out, 0);
    // Integer division drops the fraction: 100 pixels give 254000 / 96 = 2645.
    PutI32(out, static_cast<int32_t>(w_ * 2540 / 96)),
        PutI32(out, static_cast<int32_t>(h_ * 2540 / 96));
    Put32(out, 0x464D4520);
    Put32(out, 0x00010000);
    Put32(out, 0);  // size, set below
    // Adds the header and the closing record, which do not pass through Rec.
    Put32(out, count_ + 2);
    Put16(out, handles_), Put16(out, 0);
    Put32(out, 0), Put32(out, 0), Put32(out, 0);
    PutI32(out, 960), PutI32(out, 960);  // device pixels
    PutI32(out, 254), PutI32(out, 254);  // millimetres: 96 dpi
    Put32(out, 0), Put32(out, 0), Put32(out, 0);
    PutI32(out, 254000), PutI32(out, 254000);
    out.insert(out.end(), body_.begin(), body_.end());
    // The closing record repeats its own size, 20, in its last field.
    Put32(out, 14), Put32(out, 20), Put32(out, 0), Put32(out, 0), Put32(out, 20);
    const uint32_t size = static_cast<uint32_t>(out.size());
    // Patches the size at offset 48, low byte first, now that the closing record is included. With
    // no records it is 108 + 20 = 128.
    for (int i = 0; i < 4; ++i) out[48 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
  }

 private:
  int32_t w_, h_;
  uint16_t handles_;
  // Counts calls to Rec only.
  uint32_t count_ = 0;
  std::vector<uint8_t> body_;
};

// EMF+ records for an EmfWriter::Plus comment.
class PlusWriter {
 public:
  // Both sizes are taken after padding: 34 data bytes become 36, giving a total of 48 with the
  // 12-byte record header.
  PlusWriter& Rec(uint16_t type, uint16_t flags, std::vector<uint8_t> data) {
    while (data.size() % 4) data.push_back(0);
    Put16(out_, type), Put16(out_, flags);
    Put32(out_, static_cast<uint32_t>(data.size() + 12));
    Put32(out_, static_cast<uint32_t>(data.size()));
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
  }
  PlusWriter& Header(bool dual = true) {
    std::vector<uint8_t> d;
    Put32(d, 0xDBC01002), Put32(d, 0), Put32(d, 96), Put32(d, 96);
    return Rec(0x4001, dual ? 1 : 0, d);
  }
  PlusWriter& SolidBrush(uint8_t id, uint32_t argb) {
    std::vector<uint8_t> d;
    Put32(d, 0xDBC01002), Put32(d, 0), Put32(d, argb);
    // Brushes and fonts share this record type; the high byte of the flags tells them apart and
    // the low byte is the object id. Id 3 gives 0x0103 here and 0x0603 in Font.
    return Rec(0x4008, static_cast<uint16_t>(0x0100 | id), d);
  }
  PlusWriter& FillRect(uint32_t argb, float x, float y, float w, float h) {
    std::vector<uint8_t> d;
    Put32(d, argb), Put32(d, 1), PutF(d, x), PutF(d, y), PutF(d, w), PutF(d, h);
    // Flag 0x8000 says the first data field is a colour, not a brush id, so no SolidBrush is
    // needed first.
    return Rec(0x400A, 0x8000, d);
  }
  PlusWriter& Font(uint8_t id, const std::u16string& family, float em, int32_t style = 0) {
    std::vector<uint8_t> d;
    Put32(d, 0xDBC01002), PutF(d, em), Put32(d, 2), PutI32(d, style), Put32(d, 0);
    Put32(d, static_cast<uint32_t>(family.size()));
    PutText16(d, family);
    return Rec(0x4008, static_cast<uint16_t>(0x0600 | id), d);
  }
  PlusWriter& String(uint8_t font, uint32_t argb, float x, float y, const std::u16string& text) {
    std::vector<uint8_t> d;
    Put32(d, argb), Put32(d, 0xFFFFFFFF), Put32(d, static_cast<uint32_t>(text.size()));
    PutF(d, x), PutF(d, y), PutF(d, 0), PutF(d, 0);
    PutText16(d, text);
    // The low byte picks the font by the id given to Font; 0x8000 marks the colour as in FillRect.
    return Rec(0x401C, static_cast<uint16_t>(0x8000 | font), d);
  }
  // The last two values are the translation: (1, 0, 0, 1, 10, 20) moves by 10 and 20.
  PlusWriter& Transform(float a, float b, float c, float d_, float e, float f) {
    std::vector<uint8_t> d;
    PutF(d, a), PutF(d, b), PutF(d, c), PutF(d, d_), PutF(d, e), PutF(d, f);
    return Rec(0x402A, 0, d);
  }
  PlusWriter& GetDC() { return Rec(0x4004, 0, {}); }
  PlusWriter& Raw(const std::vector<uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Returns a reference into the writer, so it must not outlive it; passing it straight to
  // EmfWriter::Plus is fine, as that copies the bytes.
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// A WMF, placeable (bounds in logical units, `inch` units per inch) or standard.
class WmfWriter {
 public:
  // Words go out in file order, which for many WMF records is the reverse of the GDI call's
  // arguments.
  WmfWriter& Rec(uint16_t fn, std::initializer_list<int16_t> words) {
    std::vector<uint8_t> p;
    for (int16_t w : words) PutI16(p, w);
    return RecBytes(fn, p);
  }
  WmfWriter& RecBytes(uint16_t fn, std::vector<uint8_t> params) {
    if (params.size() % 2) params.push_back(0);
    // WMF sizes count 16-bit words, with 3 for the size and function fields: two parameter words
    // give 5.
    Put32(body_, static_cast<uint32_t>(params.size() / 2 + 3));
    Put16(body_, fn);
    body_.insert(body_.end(), params.begin(), params.end());
    return *this;
  }
  WmfWriter& Raw(const std::vector<uint8_t>& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  WmfWriter& Font(const std::string& face_bytes, int16_t height, uint8_t charset = 0) {
    std::vector<uint8_t> p;
    PutI16(p, height), PutI16(p, 0), PutI16(p, 0), PutI16(p, 0), PutI16(p, 400);
    p.insert(p.end(), {0, 0, 0, charset, 0, 0, 0, 0});
    p.insert(p.end(), face_bytes.begin(), face_bytes.end());
    // The face name has variable length here and ends with this zero, unlike the fixed field in
    // EmfWriter::Font.
    p.push_back(0);
    return RecBytes(0x02FB, p);
  }
  WmfWriter& TextOut(int16_t x, int16_t y, const std::string& bytes) {
    std::vector<uint8_t> p;
    PutI16(p, static_cast<int16_t>(bytes.size()));
    p.insert(p.end(), bytes.begin(), bytes.end());
    // Keeps the coordinates on a word boundary, while the count above stays the true length. "abc"
    // takes 2 + 3 + 1 bytes before `y`, which precedes `x`.
    if (p.size() % 2) p.push_back(0);
    PutI16(p, y), PutI16(p, x);
    return RecBytes(0x0521, p);
  }

  std::vector<uint8_t> Build(bool placeable, int16_t l = 0, int16_t t = 0, int16_t r = 1000,
                             int16_t b = 1000, uint16_t inch = 1000, uint16_t objects = 8) const {
    std::vector<uint8_t> out;
    if (placeable) {
      Put32(out, 0x9AC6CDD7), Put16(out, 0);
      PutI16(out, l), PutI16(out, t), PutI16(out, r), PutI16(out, b);
      Put16(out, inch), Put32(out, 0), Put16(out, 0);
    }
    Put16(out, 1), Put16(out, 9), Put16(out, 0x0300);
    // Size in words of the 18-byte header, the body and the 6-byte closing record; the placeable
    // prefix is not counted. An empty body gives 12.
    Put32(out, static_cast<uint32_t>((body_.size() + 18 + 6) / 2));
    Put16(out, objects), Put32(out, 0), Put16(out, 0);
    out.insert(out.end(), body_.begin(), body_.end());
    Put32(out, 3), Put16(out, 0);
    return out;
  }

 private:
  std::vector<uint8_t> body_;
};

}  // namespace velarix::testing
