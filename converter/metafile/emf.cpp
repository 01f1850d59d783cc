// EMF records to the GDI device context (gdi.h); EMF+ comments to the EMF+ player.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/utf.h"
#include "metafile/bitmap.h"
#include "metafile/players.h"
#include "metafile/text.h"

namespace velarix::metafile {
namespace {

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmfPlusId = 0x2B464D45;     // "EMF+"

Result<LPoint> PointL(Reader& r) {
  VELARIX_TRY(const int32_t x, r.I32());
  VELARIX_TRY(const int32_t y, r.I32());
  return LPoint{static_cast<double>(x), static_cast<double>(y)};
}

Result<LPoint> PointS(Reader& r) {
  VELARIX_TRY(const int16_t x, r.I16());
  VELARIX_TRY(const int16_t y, r.I16());
  return LPoint{static_cast<double>(x), static_cast<double>(y)};
}

struct RectL {
  double l, t, r, b;
};

Result<RectL> ReadRect(Reader& r) {
  VELARIX_TRY(const int32_t l, r.I32());
  VELARIX_TRY(const int32_t t, r.I32());
  VELARIX_TRY(const int32_t rr, r.I32());
  VELARIX_TRY(const int32_t b, r.I32());
  return RectL{static_cast<double>(l), static_cast<double>(t), static_cast<double>(rr),
               static_cast<double>(b)};
}

// `count` points, each `size` bytes, must fit what is left of the record.
Result<std::vector<LPoint>> Points(Reader& r, uint32_t count, bool small, Budget& budget) {
  // Compared in 64 bits before memory is reserved, so a false count cannot cause a huge
  // allocation: 1000 short points need 4000 bytes left in the record.
  const uint64_t need = static_cast<uint64_t>(count) * (small ? 4 : 8);
  if (need > r.left()) return MakeError("point count beyond the record");
  if (!budget.Spend(budget.points, count)) return MakeError("point budget exhausted");
  std::vector<LPoint> pts;
  pts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    VELARIX_TRY(const LPoint p, small ? PointS(r) : PointL(r));
    pts.push_back(p);
  }
  return pts;
}

// RGNDATA: its rectangles as one path (device or logical units, as the record says).
Result<Path> Region(Reader& r, uint32_t size, Budget& budget) {
  // The region is read from its own slice, so a wrong rectangle count cannot reach into later
  // fields, and r moves past the region's full size whatever the slice holds.
  VELARIX_TRY(const Bytes data, r.Take(size));
  Reader g(data);
  VELARIX_TRY(const uint32_t header, g.U32());
  VELARIX_CHECK(g.Skip(4));
  VELARIX_TRY(const uint32_t count, g.U32());
  // The rectangles start after the header's stated size, but never before byte 32, the length of
  // the standard header.
  VELARIX_CHECK(g.Seek(std::max<uint32_t>(header, 32)));
  if (static_cast<uint64_t>(count) * 16 > g.left())
    return MakeError("region count beyond the record");
  // Five per rectangle: one move, three lines and one close.
  if (!budget.Spend(budget.points, static_cast<uint64_t>(count) * 5))
    return MakeError("point budget exhausted");
  Path p;
  for (uint32_t i = 0; i < count; ++i) {
    VELARIX_TRY(const RectL q, ReadRect(g));
    p.MoveTo({q.l, q.t});
    p.LineTo({q.r, q.t});
    p.LineTo({q.r, q.b});
    p.LineTo({q.l, q.b});
    p.Close();
  }
  return p;
}

// Walks the records of one EMF file and turns them into calls on gdi_, which builds the drawing.
// Header sets the scale and view, Play finds record boundaries, Record dispatches by type, and
// Blt, Text and Dib handle the records whose data lies at offsets. Comments marked as EMF+ go to
// plus_, which draws through the same gdi_, so both kinds of record share one device context and
// one budget.
class EmfPlayer {
 public:
  EmfPlayer(Bytes bytes, Drawing& out, Budget& budget, bool plus)
      : bytes_(bytes),
        out_(out),
        budget_(budget),
        gdi_(out, budget, Gdi::Flavour::kEmf),
        plus_(plus ? std::make_unique<EmfPlus>(gdi_, budget) : nullptr) {}

  Result<void> Play();

 private:
  Result<void> Header(Reader& r);
  Result<void> Record(uint32_t type, Reader& r, Bytes rec);
  Result<Image> Dib(Bytes rec, uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits,
                    uint32_t cb_bits, Key key = Key::kNone);
  Result<void> Text(Reader& r, Bytes rec, bool wide);
  Result<void> Blt(uint32_t type, Reader& r, Bytes rec);
  // Decides whether a plain EMF drawing record may paint. It may when there is no EMF+ player,
  // when no EMF+ header has been seen, or while the EMF+ player permits it. A file can carry the
  // same picture in both forms, and painting both would draw it twice. Records that change state,
  // such as mapping modes, objects and clips, do not ask this.
  bool Drawn() const { return !plus_ || !plus_->seen_header() || plus_->gdi_allowed(); }

  Bytes bytes_;
  Drawing& out_;
  Budget& budget_;
  // Must stay declared before plus_: members are initialised in declaration order, and the EMF+
  // player is constructed with a reference to gdi_.
  Gdi gdi_;
  std::unique_ptr<EmfPlus> plus_;
};

// Reads the fixed part of the first record in file order, so the skips matter: after the signature
// at byte 40 come 12 unused bytes, the handle count at 56, and the device size in pixels and
// millimetres at 72 and 80. That ends at byte 88, the smallest size accepted.
Result<void> EmfPlayer::Header(Reader& r) {
  VELARIX_TRY(const uint32_t type, r.U32());
  VELARIX_TRY(const uint32_t size, r.U32());
  if (type != 1 || size < 88) return MakeError("not an EMF file");
  VELARIX_TRY(const RectL bounds, ReadRect(r));
  VELARIX_TRY(const RectL frame, ReadRect(r));
  VELARIX_TRY(const uint32_t signature, r.U32());
  if (signature != kEmfSignature) return MakeError("not an EMF file");
  VELARIX_CHECK(r.Skip(12));
  VELARIX_TRY(const uint16_t handles, r.U16());
  VELARIX_CHECK(r.Skip(14));
  VELARIX_TRY(const LPoint dev, PointL(r));
  VELARIX_TRY(const LPoint mm, PointL(r));
  // Pixels per millimetre of the recording device: 1920 pixels over 508 mm give about 3.78. If
  // either figure is missing or not positive, 96 dpi is assumed, which is also about 3.78.
  double pmx = dev.x > 0 && mm.x > 0 ? dev.x / mm.x : 96 / 25.4;
  double pmy = dev.y > 0 && mm.y > 0 ? dev.y / mm.y : 96 / 25.4;
  gdi_.SetDevice(pmx, pmy);
  gdi_.SetObjectCount(handles);
  if (plus_) plus_->SetDeviceScale(1, 1);
  // The picture frame (0.01 mm) in device pixels; the bounds when the frame is empty.
  double x0 = frame.l / 100 * pmx, y0 = frame.t / 100 * pmy;
  // A frame from 0 to 10160 is 101.6 mm wide. At 96 / 25.4 pixels per millimetre it covers 384
  // device pixels, and the CSS width below also comes to 384.
  double x1 = frame.r / 100 * pmx, y1 = frame.b / 100 * pmy;
  if (!(frame.r > frame.l && frame.b > frame.t)) {
    // Bounds include their last pixel, hence the 1: bounds from 0 to 99 are 100 pixels wide.
    x0 = bounds.l, y0 = bounds.t, x1 = bounds.r + 1, y1 = bounds.b + 1;
  }
  // A view that is empty, reversed or 1e7 pixels or more on a side is not stored; the drawing then
  // keeps the view and size it came with.
  if (x1 > x0 && y1 > y0 && x1 - x0 < 1e7 && y1 - y0 < 1e7) {
    out_.view_x = x0, out_.view_y = y0, out_.view_w = x1 - x0, out_.view_h = y1 - y0;
    // CSS pixels from the frame's millimetres.
    if (frame.r > frame.l && frame.b > frame.t) {
      out_.width = (frame.r - frame.l) / 100 / 25.4 * 96;
      out_.height = (frame.b - frame.t) / 100 / 25.4 * 96;
    } else {
      out_.width = out_.view_w / pmx / 25.4 * 96;
      out_.height = out_.view_h / pmy / 25.4 * 96;
    }
  }
  return {};
}

// Fails only when the header is unusable. Later trouble sets out_.truncated and keeps what has
// been drawn so far. The walk starts again at offset 0, so the header record is counted and
// stepped over like the rest.
Result<void> EmfPlayer::Play() {
  Reader head(bytes_);
  VELARIX_CHECK(Header(head));
  size_t at = 0;
  while (at + 8 <= bytes_.size()) {
    if (!budget_.Spend(budget_.records, 1)) {
      out_.truncated = true;
      break;
    }
    const uint32_t type = ByteCursor(bytes_).Field32(at);
    const uint32_t size = ByteCursor(bytes_).Field32(at + 4);
    // The minimum of 8 guarantees that the loop advances. Comparing with the bytes left, instead
    // of adding size to at, cannot overflow.
    if (size < 8 || size > bytes_.size() - at) {
      // A size that lies ends the file here.
      out_.truncated = true;
      break;
    }
    const Bytes rec = bytes_.subspan(at, size);
    // This reader starts after the type and size fields. Offsets stored in records count from the
    // record's first byte, which is why rec is passed along with it.
    Reader r(rec.subspan(8));
    if (type == 14) break;  // EMR_EOF
    // Type 1 has already been handled by Header and gets an empty success here.
    if (auto rr = type != 1 ? Record(type, r, rec) : Result<void>(); !rr.ok()) {
      // One damaged record is skipped; its neighbours still draw.
      out_.truncated = true;
    }
    // Checked after each record, because points or pixels may have run out inside it. Going on
    // would only make record after record fail.
    if (budget_.exhausted) {
      out_.truncated = true;
      break;
    }
    at += size;
  }
  return {};
}

Result<Image> EmfPlayer::Dib(Bytes rec, uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits,
                             uint32_t cb_bits, Key key) {
  // Both offsets count from the start of the record, type and size included. Header with colour
  // table and pixel bits are separate ranges and need not touch each other.
  Reader whole(rec);
  VELARIX_TRY(const Bytes info, whole.At(off_bmi, cb_bmi));
  VELARIX_TRY(const Bytes bits, whole.At(off_bits, cb_bits));
  return DecodeDib(info, bits, budget_, key);
}

// Picks which pixels become transparent, so that alpha can imitate the raster operation. ANDing
// white or ORing black changes nothing on the page, so such pixels need not be painted. DecodeDib
// applies the key by clearing alpha; colours in between stay opaque.
Key KeyFor(uint32_t rop) {
  switch (rop) {
    case 0x008800C6:  // SRCAND: white leaves the page as it is
      return Key::kWhite;
    case 0x00EE0086:  // SRCPAINT
    case 0x00660046:  // SRCINVERT: black leaves the page as it is
      return Key::kBlack;
    default:
      return Key::kNone;
  }
}

// Draws the bitmap records. The three layouts differ, so each branch reads its fields in file
// order and asks Drawn before decoding; a suppressed record thus costs no pixel budget.
Result<void> EmfPlayer::Blt(uint32_t type, Reader& r, Bytes rec) {
  VELARIX_CHECK(r.Skip(16));  // bounds
  if (type == 81) {           // EMR_STRETCHDIBITS
    VELARIX_TRY(const int32_t xd, r.I32());
    VELARIX_TRY(const int32_t yd, r.I32());
    VELARIX_TRY(const int32_t xs, r.I32());
    VELARIX_TRY(const int32_t ys, r.I32());
    VELARIX_TRY(const int32_t cxs, r.I32());
    VELARIX_TRY(const int32_t cys, r.I32());
    VELARIX_TRY(const uint32_t off_bmi, r.U32());
    VELARIX_TRY(const uint32_t cb_bmi, r.U32());
    VELARIX_TRY(const uint32_t off_bits, r.U32());
    VELARIX_TRY(const uint32_t cb_bits, r.U32());
    VELARIX_CHECK(r.Skip(4));
    VELARIX_TRY(const uint32_t rop, r.U32());
    VELARIX_TRY(const int32_t cxd, r.I32());
    VELARIX_TRY(const int32_t cyd, r.I32());
    if (!Drawn()) return {};
    // Without a bitmap the raster operation works on the destination and the brush alone, so the
    // record becomes a pattern fill.
    if (cb_bmi == 0) {
      gdi_.PatBlt(xd, yd, cxd, cyd, rop);
      return {};
    }
    VELARIX_TRY(Image img, Dib(rec, off_bmi, cb_bmi, off_bits, cb_bits, KeyFor(rop)));
    // Needed to turn the source rectangle's origin around: with a height of 100, ys = 10 and cys =
    // 30, the top row is 100 - 10 - 30 = 60. Read before the image is moved away.
    const int h = img.height;
    const int idx = gdi_.AddImage(std::move(img));
    // The source rectangle counts from the bitmap's lower-left corner.
    gdi_.DrawBitmap(xd, yd, cxd, cyd, idx, xs, h - ys - cys, cxs, cys, rop);
    return {};
  }
  // This record has no scaling and no raster operation: the source size serves as the destination
  // size, and 0x00CC0020 is plain copying, so no transparency key is needed.
  if (type == 80) {  // EMR_SETDIBITSTODEVICE
    VELARIX_TRY(const int32_t xd, r.I32());
    VELARIX_TRY(const int32_t yd, r.I32());
    VELARIX_TRY(const int32_t xs, r.I32());
    VELARIX_TRY(const int32_t ys, r.I32());
    VELARIX_TRY(const int32_t cxs, r.I32());
    VELARIX_TRY(const int32_t cys, r.I32());
    VELARIX_TRY(const uint32_t off_bmi, r.U32());
    VELARIX_TRY(const uint32_t cb_bmi, r.U32());
    VELARIX_TRY(const uint32_t off_bits, r.U32());
    VELARIX_TRY(const uint32_t cb_bits, r.U32());
    if (!Drawn()) return {};
    VELARIX_TRY(Image img, Dib(rec, off_bmi, cb_bmi, off_bits, cb_bits));
    const int h = img.height;
    const int idx = gdi_.AddImage(std::move(img));
    gdi_.DrawBitmap(xd, yd, cxs, cys, idx, xs, h - ys - cys, cxs, cys, 0x00CC0020);
    return {};
  }
  // BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT share their first fields.
  VELARIX_TRY(const int32_t xd, r.I32());
  VELARIX_TRY(const int32_t yd, r.I32());
  VELARIX_TRY(const int32_t cxd, r.I32());
  VELARIX_TRY(const int32_t cyd, r.I32());
  // Its meaning depends on the record. ALPHABLEND keeps its blend function here and TRANSPARENTBLT
  // a colour, so for those two draw_rop is set to a plain copy below.
  VELARIX_TRY(const uint32_t rop, r.U32());
  VELARIX_TRY(const int32_t xs, r.I32());
  VELARIX_TRY(const int32_t ys, r.I32());
  VELARIX_CHECK(r.Skip(24));  // source transform
  VELARIX_CHECK(r.Skip(8));   // background colour, usage
  VELARIX_TRY(const uint32_t off_bmi, r.U32());
  VELARIX_TRY(const uint32_t cb_bmi, r.U32());
  VELARIX_TRY(const uint32_t off_bits, r.U32());
  VELARIX_TRY(const uint32_t cb_bits, r.U32());
  int32_t cxs = cxd, cys = cyd;
  // Only STRETCHBLT, ALPHABLEND and TRANSPARENTBLT store a source size here. Reading it for the
  // other types would consume fields with a different meaning.
  if (type == 77 || type == 114 || type == 116) {
    VELARIX_TRY(cxs, r.I32());
    VELARIX_TRY(cys, r.I32());
  }
  if (!Drawn()) return {};
  // For BITBLT and STRETCHBLT a missing bitmap means a pattern fill; for the other three there is
  // nothing to draw.
  if (cb_bmi == 0 || cb_bits == 0) {
    if (type == 76 || type == 77) gdi_.PatBlt(xd, yd, cxd, cyd, rop);
    return {};
  }
  const uint32_t draw_rop = type == 114 || type == 116 ? 0x00CC0020 : rop;
  VELARIX_TRY(Image img, Dib(rec, off_bmi, cb_bmi, off_bits, cb_bits, KeyFor(draw_rop)));
  // BitBlt and MaskBlt carry just the source rectangle: the whole bitmap.
  const bool whole = type == 76 || type == 78;
  const int w = img.width, h = img.height;
  const int idx = gdi_.AddImage(std::move(img));
  gdi_.DrawBitmap(xd, yd, cxd, cyd, idx, whole ? 0 : xs, whole ? 0 : ys, whole ? w : cxs,
                  whole ? h : cys, draw_rop);
  // Testing that the last element is an image with this index keeps the opacity off an earlier
  // element if DrawBitmap added none. A field of 0x00800000 has 0x80 as its third byte, giving 128
  // / 255, about 0.5.
  if (type == 114 && !out_.elements.empty() && out_.elements.back().kind == Element::kImage &&
      out_.elements.back().image.image == idx) {
    // AlphaBlend: the blend function's constant alpha (its third byte) over the whole picture.
    out_.elements.back().opacity = ((rop >> 16) & 0xFF) / 255.0;
  }
  return {};
}

// Handles the ANSI and the wide form, which share one layout and differ in character size. The
// string and the spacing lie at offsets from the start of the record, so they are taken from rec
// and not from r.
Result<void> EmfPlayer::Text(Reader& r, Bytes rec, bool wide) {
  VELARIX_CHECK(r.Skip(16));  // bounds
  VELARIX_CHECK(r.Skip(4));   // graphics mode
  VELARIX_TRY(const float ex, r.F32());
  VELARIX_TRY(const float ey, r.F32());
  VELARIX_TRY(const LPoint ref, PointL(r));
  VELARIX_TRY(const uint32_t chars, r.U32());
  VELARIX_TRY(const uint32_t off_string, r.U32());
  VELARIX_TRY(const uint32_t options, r.U32());
  VELARIX_TRY(const RectL rect, ReadRect(r));
  VELARIX_TRY(const uint32_t off_dx, r.U32());
  if (!Drawn()) return {};
  Reader whole(rec);
  std::u16string text;
  // Each character needs at least one byte, so a count above the record size is false. Rejecting
  // it first also bounds the loops below.
  if (chars > rec.size()) return MakeError("text longer than its record");
  VELARIX_TRY(const Bytes s, whole.At(off_string, static_cast<uint64_t>(chars) * (wide ? 2 : 1)));
  std::vector<uint32_t> units;  // input characters per UTF-16 unit
  if (wide) {
    for (uint32_t i = 0; i < chars; ++i)
      text.push_back(static_cast<char16_t>(ByteCursor(s).Field16(2 * i)));
  } else {
    // ANSI bytes are decoded with the charset and face of the font now selected, so the font's
    // select record must have been played before the text.
    DecodedText decoded = DecodeAnsi(s, gdi_.font().charset, gdi_.font().face);
    text = std::move(decoded.text);
    units = std::move(decoded.bytes);
  }
  std::vector<double> dx;
  // Spacing is optional: when the offset is zero or the array does not fit the record, dx stays
  // empty and the text is still drawn.
  if (off_dx != 0) {
    // With ETO_PDY the spacing comes in x/y pairs.
    const uint32_t per = (options & 0x2000) ? 2 : 1;
    auto d = whole.At(off_dx, static_cast<uint64_t>(chars) * 4 * per);
    if (d.ok()) {
      std::vector<double> each;
      for (uint32_t i = 0; i < chars; ++i)
        each.push_back(static_cast<int32_t>(ByteCursor(*d).Field32(4 * i * per)));
      if (units.empty()) {
        dx = std::move(each);
      } else {
        // Spacing is stored per input byte but needed per UTF-16 unit, so it is added up over the
        // bytes each unit came from. Units of 1 and 2 bytes with spacing 8, 5, 5 give 8 and 10.
        size_t b = 0;
        for (uint32_t n : units) {
          double sum = 0;
          for (uint32_t k = 0; k < n && b < each.size(); ++k) sum += each[b++];
          dx.push_back(sum);
        }
      }
    }
  }
  Gdi::TextOptions o;
  o.flags = options;
  o.scale_x = ex, o.scale_y = ey;
  // The rectangle matters only with the opaque (2) or clipped (4) flag; otherwise its fields are
  // read and ignored.
  if (options & 0x0006) o.rect = std::vector<double>{rect.l, rect.t, rect.r, rect.b};
  gdi_.TextOut(ref, text, dx, o);
  return {};
}

// Performs one record. Fields must be read in file order, since r only moves forward, and drawing
// cases read theirs before asking Drawn, so damage is reported even when nothing is painted. An
// error returned here costs this one record; Play goes on with the next.
Result<void> EmfPlayer::Record(uint32_t type, Reader& r, Bytes rec) {
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: {
      VELARIX_CHECK(r.Skip(16));
      VELARIX_TRY(const uint32_t n, r.U32());
      // Types 85 to 89 are the 16-bit twins of 2 to 6, so the type alone chooses the point size,
      // and each pair shares a call below.
      VELARIX_TRY(const auto pts, Points(r, n, type >= 85, budget_));
      if (!Drawn()) return {};
      switch (type) {
        case 2:
        case 85:
          gdi_.PolyBezier(pts);
          break;
        case 3:
        case 86:
          gdi_.Polygon(pts);
          break;
        case 4:
        case 87:
          gdi_.Polyline(pts);
          break;
        case 5:
        case 88:
          gdi_.PolyBezierTo(pts);
          break;
        default:
          gdi_.PolylineTo(pts);
      }
      return {};
    }
    case 7:
    case 8:
    case 90:
    case 91: {
      VELARIX_CHECK(r.Skip(16));
      VELARIX_TRY(const uint32_t polys, r.U32());
      VELARIX_TRY(const uint32_t total, r.U32());
      // Bounds the number of counts by the bytes present before the loop collects them. The sum is
      // kept in 64 bits so that large counts cannot wrap round and pass the test against total.
      if (static_cast<uint64_t>(polys) * 4 > r.left())
        return MakeError("polygon count beyond the record");
      std::vector<uint32_t> counts;
      uint64_t sum = 0;
      for (uint32_t i = 0; i < polys; ++i) {
        VELARIX_TRY(const uint32_t c, r.U32());
        counts.push_back(c);
        sum += c;
      }
      if (sum > total) return MakeError("polygon counts beyond the point count");
      const bool small = type >= 90;
      std::vector<std::vector<LPoint>> all;
      // The points of all the polygons follow one another without gaps: counts of 3 and 4 take
      // points 0 to 2 and 3 to 6. Points checks each group against what is left.
      for (uint32_t c : counts) {
        VELARIX_TRY(auto pts, Points(r, c, small, budget_));
        all.push_back(std::move(pts));
      }
      if (!Drawn()) return {};
      if (type == 7 || type == 90) {
        gdi_.PolyPolyline(all);
      } else {
        gdi_.PolyPolygon(all);
      }
      return {};
    }
    case 9:
    case 10:
    case 11:
    case 12: {
      // Mapping changes apply even while drawing is suppressed, so the coordinates are right when
      // plain records may paint again.
      VELARIX_TRY(const LPoint p, PointL(r));
      if (type == 9) gdi_.SetWindowExt(p);
      if (type == 10) gdi_.SetWindowOrg(p);
      if (type == 11) gdi_.SetViewportExt(p);
      if (type == 12) gdi_.SetViewportOrg(p);
      return {};
    }
    case 15: {  // SETPIXELV
      VELARIX_TRY(const LPoint p, PointL(r));
      VELARIX_TRY(const uint32_t c, r.U32());
      if (Drawn()) gdi_.SetPixel(p, ColorRef(c));
      return {};
    }
    case 17:
    case 18:
    case 19:
    case 20:
    case 22:
    case 57:
    case 58: {
      VELARIX_TRY(const uint32_t v, r.U32());
      if (type == 17) gdi_.SetMapMode(v);
      if (type == 18) gdi_.SetBkMode(v);
      if (type == 19) gdi_.SetPolyFillMode(v);
      if (type == 20) gdi_.SetRop2(v);
      if (type == 22) gdi_.SetTextAlign(v);
      if (type == 57) gdi_.SetArcDirection(v);
      if (type == 58) gdi_.SetMiterLimit(v);
      return {};
    }
    case 24:
    case 25: {
      VELARIX_TRY(const uint32_t c, r.U32());
      if (type == 24) gdi_.SetTextColor(ColorRef(c));
      if (type == 25) gdi_.SetBkColor(ColorRef(c));
      return {};
    }
    case 26: {
      VELARIX_TRY(const LPoint p, PointL(r));
      gdi_.OffsetClip(p.x, p.y);
      return {};
    }
    case 27: {
      VELARIX_TRY(const LPoint p, PointL(r));
      gdi_.MoveTo(p);
      return {};
    }
    case 29:
    case 30: {
      VELARIX_TRY(const RectL q, ReadRect(r));
      if (type == 29) gdi_.ExcludeClipRect(q.l, q.t, q.r, q.b);
      if (type == 30) gdi_.IntersectClipRect(q.l, q.t, q.r, q.b);
      return {};
    }
    case 31:
    case 32: {
      VELARIX_TRY(const int32_t xn, r.I32());
      VELARIX_TRY(const int32_t xd, r.I32());
      VELARIX_TRY(const int32_t yn, r.I32());
      VELARIX_TRY(const int32_t yd, r.I32());
      if (type == 31) gdi_.ScaleViewportExt(xn, xd, yn, yd);
      if (type == 32) gdi_.ScaleWindowExt(xn, xd, yn, yd);
      return {};
    }
    case 33:
      gdi_.Save();
      return {};
    case 34: {
      VELARIX_TRY(const int32_t n, r.I32());
      gdi_.Restore(n);
      return {};
    }
    case 35: {
      VELARIX_TRY(const Matrix m, ReadMatrix(r));
      gdi_.SetWorldTransform(m);
      return {};
    }
    case 36: {
      VELARIX_TRY(const Matrix m, ReadMatrix(r));
      VELARIX_TRY(const uint32_t mode, r.U32());
      gdi_.ModifyWorldTransform(m, mode);
      return {};
    }
    case 37: {
      VELARIX_TRY(const uint32_t i, r.U32());
      gdi_.SelectObject(i);
      return {};
    }
    case 38: {
      VELARIX_TRY(const uint32_t i, r.U32());
      GdiObject o;
      o.kind = GdiObject::kPen;
      VELARIX_TRY(o.pen.style, r.U32());
      // The width is stored as a point; its x is the pen width and its y is skipped.
      VELARIX_TRY(const int32_t w, r.I32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const uint32_t c, r.U32());
      o.pen.width = std::abs(w);
      o.pen.color = ColorRef(c);
      // A pen wider than one pixel is geometric.
      if (w > 1) o.pen.style |= 0x00010000;
      gdi_.PutObject(i, std::move(o));
      return {};
    }
    case 39: {
      VELARIX_TRY(const uint32_t i, r.U32());
      GdiObject o;
      o.kind = GdiObject::kBrush;
      VELARIX_TRY(o.brush.style, r.U32());
      VELARIX_TRY(const uint32_t c, r.U32());
      VELARIX_TRY(o.brush.hatch, r.U32());
      o.brush.color = ColorRef(c);
      gdi_.PutObject(i, std::move(o));
      return {};
    }
    case 40: {
      VELARIX_TRY(const uint32_t i, r.U32());
      gdi_.DeleteObject(i);
      return {};
    }
    case 41: {
      VELARIX_TRY(const LPoint c, PointL(r));
      VELARIX_TRY(const uint32_t radius, r.U32());
      VELARIX_TRY(const float a, r.F32());
      VELARIX_TRY(const float s, r.F32());
      if (Drawn()) gdi_.AngleArc(c, radius, a, s);
      return {};
    }
    case 42:
    case 43: {
      VELARIX_TRY(const RectL q, ReadRect(r));
      if (!Drawn()) return {};
      if (type == 42) gdi_.Ellipse(q.l, q.t, q.r, q.b);
      if (type == 43) gdi_.Rectangle(q.l, q.t, q.r, q.b);
      return {};
    }
    case 44: {
      VELARIX_TRY(const RectL q, ReadRect(r));
      VELARIX_TRY(const LPoint corner, PointL(r));
      if (Drawn()) gdi_.RoundRect(q.l, q.t, q.r, q.b, corner.x, corner.y);
      return {};
    }
    case 45:
    case 46:
    case 47:
    case 55: {
      VELARIX_TRY(const RectL q, ReadRect(r));
      VELARIX_TRY(const LPoint s, PointL(r));
      VELARIX_TRY(const LPoint e, PointL(r));
      if (!Drawn()) return {};
      const Gdi::ArcKind kind = type == 45   ? Gdi::ArcKind::kArc
                                : type == 46 ? Gdi::ArcKind::kChord
                                : type == 47 ? Gdi::ArcKind::kPie
                                             : Gdi::ArcKind::kArcTo;
      gdi_.Arc(kind, q.l, q.t, q.r, q.b, s, e);
      return {};
    }
    case 49: {  // CREATEPALETTE: the slot is taken
      VELARIX_TRY(const uint32_t i, r.U32());
      GdiObject o;
      o.kind = GdiObject::kPalette;
      gdi_.PutObject(i, std::move(o));
      return {};
    }
    case 54: {
      VELARIX_TRY(const LPoint p, PointL(r));
      if (Drawn()) gdi_.LineTo(p);
      return {};
    }
    case 56:
    case 92: {  // POLYDRAW
      VELARIX_CHECK(r.Skip(16));
      VELARIX_TRY(const uint32_t n, r.U32());
      VELARIX_TRY(const auto pts, Points(r, n, type == 92, budget_));
      // One type byte per point follows the point array directly. Taking exactly n of them keeps
      // both arrays the same length.
      VELARIX_TRY(const Bytes types, r.Take(n));
      if (Drawn()) gdi_.PolyDraw(pts, std::vector<uint8_t>(types.begin(), types.end()));
      return {};
    }
    case 59:
      gdi_.BeginPath();
      return {};
    case 60:
      gdi_.EndPath();
      return {};
    case 61:
      gdi_.CloseFigure();
      return {};
    case 62:
    case 63:
    case 64:  // FILLPATH, STROKEANDFILLPATH, STROKEPATH
      // The arguments are fill, then stroke: 62 gives true and false, 63 true for both, 64 false
      // and true. When painting is suppressed the path is still discarded, or it would linger for
      // a later path record.
      if (Drawn()) {
        gdi_.PaintPath(type != 64, type != 62);
      } else {
        gdi_.AbortPath();
      }
      return {};
    case 67: {
      VELARIX_TRY(const uint32_t mode, r.U32());
      gdi_.SelectClipPath(mode);
      return {};
    }
    case 68:
      gdi_.AbortPath();
      return {};
    case 70: {  // GDICOMMENT
      VELARIX_TRY(const uint32_t n, r.U32());
      // Fewer than 4 bytes cannot hold an identifier. Without an EMF+ player, comments are passed
      // over, so the plain records draw the picture.
      if (n < 4 || !plus_) return {};
      VELARIX_TRY(const Bytes data, r.Take(n));
      // Only the bytes after the identifier are handed on. Playing them may change what Drawn
      // answers for the records that follow.
      if (ByteCursor(data).Field32(0) == kEmfPlusId) plus_->Play(data.subspan(4));
      return {};
    }
    case 71:
    case 72:
    case 74: {  // FILLRGN, FRAMERGN, PAINTRGN
      VELARIX_CHECK(r.Skip(16));
      VELARIX_TRY(const uint32_t cb, r.U32());
      uint32_t brush_index = 0xFFFFFFFF;
      int32_t w = 1, h = 1;
      // PAINTRGN stores no brush index, and only FRAMERGN adds a frame width and height. Reading a
      // field that is not there would shift the start of the region data.
      if (type != 74) {
        VELARIX_TRY(brush_index, r.U32());
      }
      if (type == 72) {
        VELARIX_TRY(w, r.I32());
        VELARIX_TRY(h, r.I32());
      }
      VELARIX_TRY(const Path region, Region(r, cb, budget_));
      if (!Drawn()) return {};
      LogBrush brush;
      if (type == 74) {
        brush.style = 0;
        brush.color = {255, 255, 255, 255};
      }
      if (const GdiObject* o = gdi_.Object(brush_index); o && o->kind == GdiObject::kBrush)
        brush = o->brush;
      // The high bit marks a stock object rather than a slot in the object table. Index 0x80000002
      // gives s = 2 and a grey of 128; s = 5 is the empty brush, style 1.
      if (brush_index & 0x80000000u && type != 74) {
        static constexpr uint8_t kGrey[] = {255, 192, 128, 64, 0};
        const uint32_t s = brush_index & 0x7FFFFFFF;
        if (s < 5) brush.color = {kGrey[s], kGrey[s], kGrey[s], 255};
        if (s == 5) brush.style = 1;
      }
      // Region rectangles are device units; drawn through no transform.
      Element e;
      e.clip = gdi_.clip();
      e.path = region;
      if (type == 72) {
        e.stroke.paint = gdi_.BrushPaint(brush);
        // A stroke has one width, so the larger side of the frame is used: 3 by 1 gives 3. It is
        // never less than 1.
        e.stroke.width = std::max(1, std::max(std::abs(w), std::abs(h)));
      } else {
        e.fill = gdi_.BrushPaint(brush);
      }
      // An element with neither fill nor stroke would be invisible, so it is not added.
      if (e.fill.kind != Paint::kNone || e.stroke.paint.kind != Paint::kNone)
        gdi_.AddElement(std::move(e));
      return {};
    }
    case 75: {  // EXTSELECTCLIPRGN
      VELARIX_TRY(const uint32_t cb, r.U32());
      VELARIX_TRY(const uint32_t mode, r.U32());
      // A size of zero, or one beyond the record, passes no region at all, only the mode.
      // Otherwise the rectangles become a path that is combined according to the mode.
      if (cb == 0 || cb > r.left()) {
        gdi_.SelectClipRegion(nullptr, mode);
        return {};
      }
      VELARIX_TRY(const Path region, Region(r, cb, budget_));
      gdi_.SelectClipRegion(&region, mode);
      return {};
    }
    case 76:
    case 77:
    case 78:
    case 80:
    case 81:
    case 114:
    case 116:
      return Blt(type, r, rec);
    case 82: {  // EXTCREATEFONTINDIRECTW
      VELARIX_TRY(const uint32_t i, r.U32());
      GdiObject o;
      o.kind = GdiObject::kFont;
      VELARIX_TRY(o.font.height, r.I32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(o.font.escapement, r.I32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(o.font.weight, r.I32());
      VELARIX_TRY(const uint8_t italic, r.U8());
      VELARIX_TRY(const uint8_t underline, r.U8());
      VELARIX_TRY(const uint8_t strike, r.U8());
      VELARIX_TRY(o.font.charset, r.U8());
      VELARIX_CHECK(r.Skip(4));
      o.font.italic = italic, o.font.underline = underline, o.font.strike = strike;
      // The face name has at most 32 units and ends early at a zero. A record that stops inside
      // the name keeps the part read so far, and the font is still created.
      for (int k = 0; k < 32; ++k) {
        auto c = r.U16();
        if (!c.ok() || *c == 0) break;
        o.font.face.push_back(static_cast<char16_t>(*c));
      }
      gdi_.PutObject(i, std::move(o));
      return {};
    }
    case 83:
    case 84:
      return Text(r, rec, type == 84);
    case 93:
    case 94: {  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
      VELARIX_TRY(const uint32_t i, r.U32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const uint32_t off_bmi, r.U32());
      VELARIX_TRY(const uint32_t cb_bmi, r.U32());
      VELARIX_TRY(const uint32_t off_bits, r.U32());
      VELARIX_TRY(const uint32_t cb_bits, r.U32());
      GdiObject o;
      o.kind = GdiObject::kBrush;
      o.brush.style = 3;
      // A failed decode does not fail the record: the slot gets a solid mid-grey brush, so later
      // records that select this index still find a brush.
      auto img = Dib(rec, off_bmi, cb_bmi, off_bits, cb_bits);
      if (img.ok()) {
        o.brush.pattern_w = img->width, o.brush.pattern_h = img->height;
        o.brush.image = gdi_.AddImage(std::move(*img));
      } else {
        o.brush.style = 0;
        o.brush.color = {128, 128, 128, 255};
      }
      gdi_.PutObject(i, std::move(o));
      return {};
    }
    case 95: {  // EXTCREATEPEN
      VELARIX_TRY(const uint32_t i, r.U32());
      VELARIX_CHECK(r.Skip(16));
      GdiObject o;
      o.kind = GdiObject::kPen;
      VELARIX_TRY(o.pen.style, r.U32());
      VELARIX_TRY(const uint32_t w, r.U32());
      VELARIX_TRY(const uint32_t brush_style, r.U32());
      VELARIX_TRY(const uint32_t c, r.U32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const uint32_t entries, r.U32());
      o.pen.width = w;
      o.pen.color = ColorRef(c);
      // An empty brush makes the pen invisible, so the line style in the low four bits is replaced
      // by 5, the null pen: 0x00010007 becomes 0x00010005. This must come before the dash test,
      // which then skips the dash list.
      if (brush_style == 1) o.pen.style = (o.pen.style & ~0x0Fu) | 5;
      if ((o.pen.style & 0x0F) == 7) {
        // Style 7 brings its own dash lengths. At most 64 are kept, whatever the record claims.
        for (uint32_t k = 0; k < entries && k < 64; ++k) {
          VELARIX_TRY(const uint32_t d, r.U32());
          o.pen.user_dashes.push_back(d);
        }
      }
      gdi_.PutObject(i, std::move(o));
      return {};
    }
    case 108: {  // SMALLTEXTOUT
      VELARIX_TRY(const LPoint at, PointL(r));
      VELARIX_TRY(const uint32_t chars, r.U32());
      VELARIX_TRY(const uint32_t options, r.U32());
      VELARIX_CHECK(r.Skip(12));
      Gdi::TextOptions o;
      o.flags = options;
      // The rectangle is present only when flag 0x0100 is clear, so the position of the text
      // depends on it. It must be read, or known to be absent, before the characters are taken.
      if (!(options & 0x0100)) {
        VELARIX_TRY(const RectL q, ReadRect(r));
        o.rect = std::vector<double>{q.l, q.t, q.r, q.b};
      }
      const bool small = options & 0x0200;
      // Bounds the count before it is multiplied; Take then checks the real byte length. With flag
      // 0x0200 each byte becomes one UTF-16 unit unchanged, without the charset decoding that Text
      // does.
      if (chars > r.left()) return MakeError("text longer than its record");
      VELARIX_TRY(const Bytes s, r.Take(static_cast<uint64_t>(chars) * (small ? 1 : 2)));
      std::u16string text;
      for (uint32_t k = 0; k < chars; ++k) {
        text.push_back(small ? static_cast<char16_t>(s[k])
                             : static_cast<char16_t>(ByteCursor(s).Field16(2 * k)));
      }
      if (Drawn()) gdi_.TextOut(at, text, {}, o);
      return {};
    }
    case 118: {  // GRADIENTFILL
      VELARIX_CHECK(r.Skip(16));
      VELARIX_TRY(const uint32_t nv, r.U32());
      VELARIX_TRY(const uint32_t ng, r.U32());
      VELARIX_TRY(const uint32_t mode, r.U32());
      // A vertex takes 16 bytes: two 32-bit coordinates and four 16-bit colour values. The last of
      // the four is skipped and each vertex made opaque.
      if (static_cast<uint64_t>(nv) * 16 > r.left())
        return MakeError("vertex count beyond the record");
      if (!budget_.Spend(budget_.points, nv + ng)) return MakeError("point budget exhausted");
      std::vector<Gdi::Vertex> v;
      for (uint32_t k = 0; k < nv; ++k) {
        VELARIX_TRY(const LPoint p, PointL(r));
        VELARIX_TRY(const uint16_t cr, r.U16());
        VELARIX_TRY(const uint16_t cg, r.U16());
        VELARIX_TRY(const uint16_t cb, r.U16());
        VELARIX_CHECK(r.Skip(2));
        // Only the high byte of each 16-bit channel is kept, so 0xFF00 becomes 255.
        v.push_back({p,
                     {static_cast<uint8_t>(cr >> 8), static_cast<uint8_t>(cg >> 8),
                      static_cast<uint8_t>(cb >> 8), 255}});
      }
      if (!Drawn()) return {};
      // Mode 2 reads three vertex indices per triangle, the other modes two opposite corners, with
      // mode 1 running the colours vertically. A shape with an index outside the vertex list is
      // skipped. If the record ends early, the shapes already drawn remain and Play marks the
      // drawing as truncated.
      for (uint32_t k = 0; k < ng; ++k) {
        if (mode == 2) {
          VELARIX_TRY(const uint32_t a, r.U32());
          VELARIX_TRY(const uint32_t b, r.U32());
          VELARIX_TRY(const uint32_t c, r.U32());
          if (a < nv && b < nv && c < nv) gdi_.GradientTriangle(v[a], v[b], v[c]);
        } else {
          VELARIX_TRY(const uint32_t a, r.U32());
          VELARIX_TRY(const uint32_t b, r.U32());
          if (a < nv && b < nv) gdi_.GradientRect(v[a], v[b], mode == 1);
        }
      }
      return {};
    }
    // Other record types are ignored without marking the drawing as truncated.
    default:
      return {};
  }
}

}  // namespace

// Appends to out as it goes. An error means the header was refused; damage further on shows only
// in out.truncated. With plus false, EMF+ comments are ignored and the plain records draw alone.
Result<void> PlayEmf(Bytes bytes, Drawing& out, Budget& budget, bool plus) {
  EmfPlayer player(bytes, out, budget, plus);
  return player.Play();
}

}  // namespace velarix::metafile
