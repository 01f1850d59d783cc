// WMF records (placeable or not) to the GDI device context (gdi.h).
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

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// Parameters of one record, as 16-bit words (many come last-first).
class Params {
 public:
  explicit Params(Bytes b) : r_(b) {}
  Result<int16_t> I() { return r_.I16(); }
  Result<uint16_t> U() { return r_.U16(); }
  Result<uint32_t> U32() { return r_.U32(); }
  Reader& reader() { return r_; }

 private:
  Reader r_;
};

class WmfPlayer {
 public:
  WmfPlayer(Bytes bytes, Drawing& out, Budget& budget)
      : bytes_(bytes), out_(out), budget_(budget), gdi_(out, budget, Gdi::Flavour::kWmf) {}
  Result<void> Play();

 private:
  Result<void> Record(uint16_t fn, Params& p, Bytes params);
  Result<void> Text(Params& p, bool ext, Bytes params);
  Result<Path> ReadRegion(Params& p);
  void Create(GdiObject o) { gdi_.PutObject(gdi_.FirstFreeObject(), std::move(o)); }
  Result<void> Bitmap(uint16_t fn, Params& p, Bytes params, uint32_t words);

  Bytes bytes_;
  Drawing& out_;
  Budget& budget_;
  Gdi gdi_;
  uint8_t charset_ = 0;
};

Result<void> WmfPlayer::Play() {
  Reader r(bytes_);
  VELARIX_TRY(const uint32_t key, r.U32());
  double inch = 0;
  if (key == kPlaceableKey) {
    VELARIX_CHECK(r.Skip(2));
    VELARIX_TRY(const int16_t l, r.I16());
    VELARIX_TRY(const int16_t t, r.I16());
    VELARIX_TRY(const int16_t rr, r.I16());
    VELARIX_TRY(const int16_t b, r.I16());
    VELARIX_TRY(const uint16_t units, r.U16());
    VELARIX_CHECK(r.Skip(6));
    // The header GDI+ embeds is padded to 24 bytes.
    if (bytes_.size() >= 30 && ByteCursor(bytes_).Field16(22) == 0 &&
        ByteCursor(bytes_).Field16(26) == 9) {
      VELARIX_CHECK(r.Skip(2));
    }
    inch = units ? units : 1440;
    if (rr != l && b != t) {
      gdi_.SetWmfFrame(l, t, rr - l, b - t);
      out_.view_x = std::min(l, rr), out_.view_y = std::min(t, b);
      out_.view_w = std::abs(rr - l), out_.view_h = std::abs(b - t);
      out_.width = out_.view_w / inch * 96, out_.height = out_.view_h / inch * 96;
    }
  } else {
    VELARIX_CHECK(r.Seek(0));
  }
  const size_t header_at = r.pos();
  VELARIX_TRY(const uint16_t type, r.U16());
  VELARIX_TRY(const uint16_t header_words, r.U16());
  VELARIX_TRY(const uint16_t version, r.U16());
  if ((type != 1 && type != 2) || header_words != 9 || (version != 0x0100 && version != 0x0300)) {
    return MakeError("not a WMF file");
  }
  VELARIX_CHECK(r.Skip(4));
  VELARIX_TRY(const uint16_t objects, r.U16());
  gdi_.SetObjectCount(objects);
  size_t at = header_at + 18;
  while (at + 6 <= bytes_.size()) {
    if (!budget_.Spend(budget_.records, 1)) {
      out_.truncated = true;
      break;
    }
    const uint32_t words = ByteCursor(bytes_).Field32(at);
    const uint16_t fn = ByteCursor(bytes_).Field16(at + 4);
    if (fn == 0) break;  // META_EOF
    if (words < 3 || static_cast<uint64_t>(words) * 2 > bytes_.size() - at) {
      out_.truncated = true;
      break;
    }
    const Bytes params = bytes_.subspan(at + 6, static_cast<size_t>(words) * 2 - 6);
    Params p(params);
    if (auto rr = Record(fn, p, params); !rr.ok()) {
      out_.truncated = true;
    }
    if (budget_.exhausted) {
      out_.truncated = true;
      break;
    }
    at += static_cast<size_t>(words) * 2;
  }
  if (out_.view_w <= 0) {
    double x, y, w, h;
    if (gdi_.WmfFrame(x, y, w, h)) {
      out_.view_x = x, out_.view_y = y, out_.view_w = w, out_.view_h = h;
    }
  }
  if (out_.width <= 0 && out_.view_w > 0) {
    // No physical size: logical units taken as pixels, large drawings brought to a screen.
    const double longest = std::max(out_.view_w, out_.view_h);
    const double k = longest > 2000 ? 1000 / longest : 1;
    out_.width = out_.view_w * k, out_.height = out_.view_h * k;
  }
  return {};
}

Result<Path> WmfPlayer::ReadRegion(Params& p) {
  Reader& r = p.reader();
  VELARIX_CHECK(r.Skip(10));
  VELARIX_TRY(const int16_t scans, r.I16());
  VELARIX_CHECK(r.Skip(2));
  VELARIX_CHECK(r.Skip(8));
  Path path;
  for (int s = 0; s < scans; ++s) {
    VELARIX_TRY(const uint16_t count, r.U16());
    VELARIX_TRY(const uint16_t top, r.U16());
    VELARIX_TRY(const uint16_t bottom, r.U16());
    if (count / 2 * 4u > r.left()) return MakeError("region scan beyond the record");
    if (!budget_.Spend(budget_.points, count * 3u)) return MakeError("point budget exhausted");
    for (int k = 0; k + 1 < count; k += 2) {
      VELARIX_TRY(const uint16_t left, r.U16());
      VELARIX_TRY(const uint16_t right, r.U16());
      path.MoveTo({static_cast<double>(left), static_cast<double>(top)});
      path.LineTo({static_cast<double>(right), static_cast<double>(top)});
      path.LineTo({static_cast<double>(right), static_cast<double>(bottom)});
      path.LineTo({static_cast<double>(left), static_cast<double>(bottom)});
      path.Close();
    }
    VELARIX_CHECK(r.Skip(2));
  }
  return path;
}

Result<void> WmfPlayer::Text(Params& p, bool ext, Bytes params) {
  std::u16string text;
  std::vector<double> dx;
  LPoint at;
  Gdi::TextOptions o;
  if (!ext) {
    VELARIX_TRY(const int16_t len, p.I());
    if (len < 0) return MakeError("negative text length");
    VELARIX_TRY(const Bytes s, p.reader().Take(static_cast<uint32_t>(len)));
    if (len & 1) VELARIX_CHECK(p.reader().Skip(1));
    VELARIX_TRY(const int16_t y, p.I());
    VELARIX_TRY(const int16_t x, p.I());
    text = DecodeAnsi(s, gdi_.font().charset, gdi_.font().face).text;
    at = {static_cast<double>(x), static_cast<double>(y)};
  } else {
    VELARIX_TRY(const int16_t y, p.I());
    VELARIX_TRY(const int16_t x, p.I());
    VELARIX_TRY(const int16_t len, p.I());
    VELARIX_TRY(const uint16_t opts, p.U());
    if (len < 0) return MakeError("negative text length");
    o.flags = opts;
    if (opts & 0x0006) {
      std::vector<double> rect;
      for (int k = 0; k < 4; ++k) {
        VELARIX_TRY(const int16_t v, p.I());
        rect.push_back(v);
      }
      o.rect = rect;
    }
    VELARIX_TRY(const Bytes s, p.reader().Take(static_cast<uint32_t>(len)));
    if (len & 1) {
      // Padding, when the record has room for it.
      (void)p.reader().Skip(1);
    }
    DecodedText decoded = DecodeAnsi(s, gdi_.font().charset, gdi_.font().face);
    text = std::move(decoded.text);
    if (p.reader().left() >= static_cast<size_t>(len) * 2) {
      // One spacing a byte: a two-byte character advances by both.
      std::vector<double> per_byte;
      for (int k = 0; k < len; ++k) {
        VELARIX_TRY(const int16_t d, p.I());
        per_byte.push_back(d);
      }
      size_t b = 0;
      for (uint32_t n : decoded.bytes) {
        double sum = 0;
        for (uint32_t k = 0; k < n && b < per_byte.size(); ++k) sum += per_byte[b++];
        dx.push_back(sum);
      }
    }
    at = {static_cast<double>(x), static_cast<double>(y)};
  }
  (void)params;
  gdi_.TextOut(at, text, dx, o);
  return {};
}

Result<void> WmfPlayer::Bitmap(uint16_t fn, Params& p, Bytes params, uint32_t words) {
  VELARIX_TRY(const uint32_t rop, p.U32());
  int16_t sh = 0, sw = 0, sy = 0, sx = 0, dh = 0, dw = 0, dy = 0, dx = 0;
  const bool with_bitmap = words != static_cast<uint32_t>(fn >> 8) + 3;
  if (fn == 0x0F43) {  // STRETCHDIB
    VELARIX_CHECK(p.reader().Skip(2));
  }
  if (fn == 0x0940 || fn == 0x0922) {  // DIBBITBLT: no source size
    VELARIX_TRY(sy, p.I());
    VELARIX_TRY(sx, p.I());
    if (!with_bitmap) VELARIX_CHECK(p.reader().Skip(2));
    VELARIX_TRY(dh, p.I());
    VELARIX_TRY(dw, p.I());
    VELARIX_TRY(dy, p.I());
    VELARIX_TRY(dx, p.I());
    sh = dh, sw = dw;
  } else {
    VELARIX_TRY(sh, p.I());
    VELARIX_TRY(sw, p.I());
    VELARIX_TRY(sy, p.I());
    VELARIX_TRY(sx, p.I());
    if (!with_bitmap && fn != 0x0F43) VELARIX_CHECK(p.reader().Skip(2));
    VELARIX_TRY(dh, p.I());
    VELARIX_TRY(dw, p.I());
    VELARIX_TRY(dy, p.I());
    VELARIX_TRY(dx, p.I());
  }
  if (!with_bitmap || fn == 0x0922 || fn == 0x0B23) {
    // No DIB (or an old device bitmap): only the raster operation with the brush.
    gdi_.PatBlt(dx, dy, dw, dh, rop);
    return {};
  }
  const Bytes dib = params.subspan(p.reader().pos());
  Key key = Key::kNone;
  if (rop == 0x008800C6) key = Key::kWhite;
  if (rop == 0x00EE0086 || rop == 0x00660046) key = Key::kBlack;
  VELARIX_TRY(Image img, DecodePackedDib(dib, budget_, key));
  const int h = img.height;
  const int idx = gdi_.AddImage(std::move(img));
  // StretchDIB counts the source from the bitmap's lower-left corner.
  const double top = fn == 0x0F43 ? h - sy - sh : sy;
  gdi_.DrawBitmap(dx, dy, dw, dh, idx, sx, top, sw, sh, rop);
  return {};
}

Result<void> WmfPlayer::Record(uint16_t fn, Params& p, Bytes params) {
  const uint32_t words = static_cast<uint32_t>(params.size() / 2 + 3);
  switch (fn) {
    case 0x0201:
    case 0x0209: {
      VELARIX_TRY(const uint32_t c, p.U32());
      if (fn == 0x0201) gdi_.SetBkColor(ColorRef(c));
      if (fn == 0x0209) gdi_.SetTextColor(ColorRef(c));
      return {};
    }
    case 0x0102:
    case 0x0103:
    case 0x0104:
    case 0x0106:
    case 0x012E: {
      VELARIX_TRY(const uint16_t v, p.U());
      if (fn == 0x0102) gdi_.SetBkMode(v);
      if (fn == 0x0103) gdi_.SetMapMode(v);
      if (fn == 0x0104) gdi_.SetRop2(v);
      if (fn == 0x0106) gdi_.SetPolyFillMode(v);
      if (fn == 0x012E) gdi_.SetTextAlign(v);
      return {};
    }
    case 0x020B:
    case 0x020C:
    case 0x020D:
    case 0x020E:
    case 0x020F:
    case 0x0211:
    case 0x0213:
    case 0x0214:
    case 0x0220: {
      VELARIX_TRY(const int16_t y, p.I());
      VELARIX_TRY(const int16_t x, p.I());
      const LPoint q{static_cast<double>(x), static_cast<double>(y)};
      if (fn == 0x020B) gdi_.SetWindowOrg(q);
      if (fn == 0x020C) gdi_.SetWindowExt(q);
      if (fn == 0x020D) gdi_.SetViewportOrg(q);
      if (fn == 0x020E) gdi_.SetViewportExt(q);
      if (fn == 0x020F) gdi_.OffsetWindowOrg(q);
      if (fn == 0x0211) gdi_.OffsetViewportOrg(q);
      if (fn == 0x0213) gdi_.LineTo(q);
      if (fn == 0x0214) gdi_.MoveTo(q);
      if (fn == 0x0220) gdi_.OffsetClip(q.x, q.y);
      return {};
    }
    case 0x0410:
    case 0x0412: {
      VELARIX_TRY(const int16_t yd, p.I());
      VELARIX_TRY(const int16_t yn, p.I());
      VELARIX_TRY(const int16_t xd, p.I());
      VELARIX_TRY(const int16_t xn, p.I());
      if (fn == 0x0410) gdi_.ScaleWindowExt(xn, xd, yn, yd);
      if (fn == 0x0412) gdi_.ScaleViewportExt(xn, xd, yn, yd);
      return {};
    }
    case 0x0415:
    case 0x0416:
    case 0x0418:
    case 0x041B: {
      VELARIX_TRY(const int16_t b, p.I());
      VELARIX_TRY(const int16_t r, p.I());
      VELARIX_TRY(const int16_t t, p.I());
      VELARIX_TRY(const int16_t l, p.I());
      if (fn == 0x0415) gdi_.ExcludeClipRect(l, t, r, b);
      if (fn == 0x0416) gdi_.IntersectClipRect(l, t, r, b);
      if (fn == 0x0418) gdi_.Ellipse(l, t, r, b);
      if (fn == 0x041B) gdi_.Rectangle(l, t, r, b);
      return {};
    }
    case 0x061C: {
      VELARIX_TRY(const int16_t h, p.I());
      VELARIX_TRY(const int16_t w, p.I());
      VELARIX_TRY(const int16_t b, p.I());
      VELARIX_TRY(const int16_t r, p.I());
      VELARIX_TRY(const int16_t t, p.I());
      VELARIX_TRY(const int16_t l, p.I());
      gdi_.RoundRect(l, t, r, b, w, h);
      return {};
    }
    case 0x0817:
    case 0x081A:
    case 0x0830: {
      int16_t v[8];
      for (int16_t& x : v) {
        VELARIX_TRY(x, p.I());
      }
      const Gdi::ArcKind kind = fn == 0x0817   ? Gdi::ArcKind::kArc
                                : fn == 0x081A ? Gdi::ArcKind::kPie
                                               : Gdi::ArcKind::kChord;
      gdi_.Arc(kind, v[7], v[6], v[5], v[4], {static_cast<double>(v[3]), static_cast<double>(v[2])},
               {static_cast<double>(v[1]), static_cast<double>(v[0])});
      return {};
    }
    case 0x0324:
    case 0x0325: {
      VELARIX_TRY(const int16_t n, p.I());
      if (n < 0 || static_cast<size_t>(n) * 4 > p.reader().left())
        return MakeError("point count beyond the record");
      if (!budget_.Spend(budget_.points, static_cast<uint64_t>(n)))
        return MakeError("point budget exhausted");
      std::vector<LPoint> pts;
      for (int k = 0; k < n; ++k) {
        VELARIX_TRY(const int16_t x, p.I());
        VELARIX_TRY(const int16_t y, p.I());
        pts.push_back({static_cast<double>(x), static_cast<double>(y)});
      }
      if (fn == 0x0324) {
        gdi_.Polygon(pts);
      } else {
        gdi_.Polyline(pts);
      }
      return {};
    }
    case 0x0538: {
      VELARIX_TRY(const uint16_t polys, p.U());
      if (static_cast<size_t>(polys) * 2 > p.reader().left())
        return MakeError("polygon count beyond the record");
      std::vector<uint16_t> counts;
      uint64_t total = 0;
      for (int k = 0; k < polys; ++k) {
        VELARIX_TRY(const uint16_t c, p.U());
        counts.push_back(c);
        total += c;
      }
      if (total * 4 > p.reader().left()) return MakeError("point count beyond the record");
      if (!budget_.Spend(budget_.points, total)) return MakeError("point budget exhausted");
      std::vector<std::vector<LPoint>> all;
      for (uint16_t c : counts) {
        std::vector<LPoint> pts;
        for (int k = 0; k < c; ++k) {
          VELARIX_TRY(const int16_t x, p.I());
          VELARIX_TRY(const int16_t y, p.I());
          pts.push_back({static_cast<double>(x), static_cast<double>(y)});
        }
        all.push_back(std::move(pts));
      }
      gdi_.PolyPolygon(all);
      return {};
    }
    case 0x001E:
      gdi_.Save();
      return {};
    case 0x0127: {
      VELARIX_TRY(const int16_t n, p.I());
      gdi_.Restore(n);
      return {};
    }
    case 0x012D: {
      VELARIX_TRY(const uint16_t i, p.U());
      gdi_.SelectObject(i);
      return {};
    }
    case 0x012C: {
      VELARIX_TRY(const uint16_t i, p.U());
      gdi_.SelectClipObject(i);
      return {};
    }
    case 0x01F0: {
      VELARIX_TRY(const uint16_t i, p.U());
      gdi_.DeleteObject(i);
      return {};
    }
    case 0x02FA: {
      GdiObject o;
      o.kind = GdiObject::kPen;
      VELARIX_TRY(const uint16_t style, p.U());
      VELARIX_TRY(const int16_t w, p.I());
      VELARIX_CHECK(p.reader().Skip(2));
      VELARIX_TRY(const uint32_t c, p.U32());
      o.pen.style = style;
      o.pen.width = std::abs(w);
      o.pen.color = ColorRef(c);
      if (w > 1) o.pen.style |= 0x00010000;
      Create(std::move(o));
      return {};
    }
    case 0x02FC: {
      GdiObject o;
      o.kind = GdiObject::kBrush;
      VELARIX_TRY(const uint16_t style, p.U());
      VELARIX_TRY(const uint32_t c, p.U32());
      VELARIX_TRY(const uint16_t hatch, p.U());
      o.brush.style = style;
      o.brush.color = ColorRef(c);
      o.brush.hatch = hatch;
      Create(std::move(o));
      return {};
    }
    case 0x02FB: {
      GdiObject o;
      o.kind = GdiObject::kFont;
      VELARIX_TRY(const int16_t h, p.I());
      VELARIX_CHECK(p.reader().Skip(2));
      VELARIX_TRY(const int16_t esc, p.I());
      VELARIX_CHECK(p.reader().Skip(2));
      VELARIX_TRY(const int16_t weight, p.I());
      VELARIX_TRY(const uint8_t italic, p.reader().U8());
      VELARIX_TRY(const uint8_t underline, p.reader().U8());
      VELARIX_TRY(const uint8_t strike, p.reader().U8());
      VELARIX_TRY(const uint8_t charset, p.reader().U8());
      VELARIX_CHECK(p.reader().Skip(4));
      const Bytes face = params.subspan(p.reader().pos(), std::min<size_t>(32, p.reader().left()));
      o.font.height = h;
      o.font.escapement = esc;
      o.font.weight = weight;
      o.font.italic = italic, o.font.underline = underline, o.font.strike = strike;
      o.font.charset = charset;
      Bytes name = face;
      for (size_t k = 0; k < face.size(); ++k) {
        if (face[k] == 0) {
          name = face.subspan(0, k);
          break;
        }
      }
      o.font.face = DecodeAnsi(name, charset, {}).text;
      charset_ = charset;
      Create(std::move(o));
      return {};
    }
    case 0x00F7:
    case 0x06FF:
    case 0x01F9:
    case 0x0142: {
      GdiObject o;
      if (fn == 0x00F7) o.kind = GdiObject::kPalette;
      if (fn == 0x06FF) {
        o.kind = GdiObject::kRegion;
        auto region = ReadRegion(p);
        if (region.ok()) o.region = std::move(*region);
      }
      if (fn == 0x01F9 || fn == 0x0142) {
        o.kind = GdiObject::kBrush;
        o.brush.style = 0;
        o.brush.color = {128, 128, 128, 255};
        if (fn == 0x0142 && params.size() > 4) {
          auto img = DecodePackedDib(params.subspan(4), budget_);
          if (img.ok()) {
            o.brush.style = 3;
            o.brush.pattern_w = img->width, o.brush.pattern_h = img->height;
            o.brush.image = gdi_.AddImage(std::move(*img));
          }
        }
      }
      // The slot is taken even when the object cannot be read.
      Create(std::move(o));
      return {};
    }
    case 0x0521:
      return Text(p, false, params);
    case 0x0A32:
      return Text(p, true, params);
    case 0x061D: {
      VELARIX_TRY(const uint32_t rop, p.U32());
      VELARIX_TRY(const int16_t h, p.I());
      VELARIX_TRY(const int16_t w, p.I());
      VELARIX_TRY(const int16_t y, p.I());
      VELARIX_TRY(const int16_t x, p.I());
      gdi_.PatBlt(x, y, w, h, rop);
      return {};
    }
    case 0x0940:
    case 0x0B41:
    case 0x0F43:
    case 0x0922:
    case 0x0B23:
      return Bitmap(fn, p, params, words);
    case 0x0D33: {  // SETDIBTODEV
      VELARIX_CHECK(p.reader().Skip(2));
      VELARIX_CHECK(p.reader().Skip(4));
      int16_t v[6];
      for (int16_t& x : v) {
        VELARIX_TRY(x, p.I());
      }
      // y, x of the DIB; height, width; y, x of the destination
      VELARIX_TRY(Image img, DecodePackedDib(params.subspan(p.reader().pos()), budget_));
      const int idx = gdi_.AddImage(std::move(img));
      gdi_.DrawBitmap(v[5], v[4], v[3], v[2], idx, v[1], v[0], v[3], v[2], 0x00CC0020);
      return {};
    }
    case 0x041F: {
      VELARIX_TRY(const uint32_t c, p.U32());
      VELARIX_TRY(const int16_t y, p.I());
      VELARIX_TRY(const int16_t x, p.I());
      gdi_.SetPixel({static_cast<double>(x), static_cast<double>(y)}, ColorRef(c));
      return {};
    }
    case 0x0228:
    case 0x0429:
    case 0x012B: {
      VELARIX_TRY(const uint16_t region, p.U());
      uint16_t brush = 0xFFFF;
      if (fn != 0x012B) {
        VELARIX_TRY(brush, p.U());
      }
      const GdiObject* rg = gdi_.Object(region);
      if (!rg || rg->kind != GdiObject::kRegion) return {};
      LogBrush b;
      if (const GdiObject* bo = gdi_.Object(brush); bo && bo->kind == GdiObject::kBrush)
        b = bo->brush;
      if (fn == 0x0429) {
        VELARIX_TRY(const int16_t h, p.I());
        VELARIX_TRY(const int16_t w, p.I());
        gdi_.FrameRegion(rg->region, b, w, h);
      } else {
        gdi_.FillRegion(rg->region, b);
      }
      return {};
    }
    case 0x0108: {
      VELARIX_TRY(const int16_t extra, p.I());
      gdi_.SetCharExtra(extra);
      return {};
    }
    default:
      return {};
  }
}

}  // namespace

std::vector<uint8_t> EmbeddedEmf(Bytes bytes) {
  size_t at = 18;
  if (bytes.size() >= 22 && ByteCursor(bytes).Field32(0) == kPlaceableKey) at = 22 + 18;
  std::vector<uint8_t> emf;
  uint64_t declared = 0;
  while (at + 6 <= bytes.size()) {
    const uint32_t words = ByteCursor(bytes).Field32(at);
    const uint16_t fn = ByteCursor(bytes).Field16(at + 4);
    if (fn == 0 || words < 3 || static_cast<uint64_t>(words) * 2 > bytes.size() - at) break;
    // META_ESCAPE, MFCOMMENT, "WMFC": one piece of an EMF carried whole inside the WMF.
    if (fn == 0x0626 && words * 2 >= 6 + 38) {
      const uint8_t* p = bytes.data() + at + 6;
      const ByteCursor c(bytes.subspan(at + 6));
      if (c.Field16(0) == 0x000F && c.Field32(4) == 0x43464D57 && c.Field32(8) == 1) {
        const uint32_t piece = c.Field32(26);
        const uint32_t total = c.Field32(34);
        if (declared == 0) declared = total;
        if (total != declared || piece > words * 2 - 6 - 38 || emf.size() + piece > declared)
          return {};
        emf.insert(emf.end(), p + 38, p + 38 + piece);
      }
    }
    at += static_cast<size_t>(words) * 2;
  }
  if (declared == 0 || emf.size() != declared) return {};
  return emf;
}

Result<void> PlayWmf(Bytes bytes, Drawing& out, Budget& budget) {
  WmfPlayer player(bytes, out, budget);
  return player.Play();
}

}  // namespace velarix::metafile
