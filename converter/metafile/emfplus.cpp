// EMF+ records (the GDI+ drawing Office writes into EMF comments) to the drawing.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "metafile/bitmap.h"
#include "metafile/metafile.h"
#include "metafile/players.h"

namespace velarix::metafile {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Every use of an object id checks it against this bound and then checks the slot's kind, so ids 0
// to 63 are usable.
constexpr size_t kObjects = 64;
constexpr size_t kMaxStack = 1024;
// Region nodes are parsed by recursion, so this bounds the call stack a nested region can use: the
// root is depth 0 and a node at depth 33 is refused.
constexpr int kMaxRegionDepth = 32;
// Ceiling of 64 MiB on an object collected from pieces, tested before each append so the buffer
// does not grow past it.
constexpr size_t kMaxObjectBytes = 64u << 20;
// Half the side of the square that stands for an unlimited area where a real outline is needed.
constexpr double kFar = 1e6;

// Takes the colour as 0xAARRGGBB and returns it in r, g, b, a order: 0x80FF0000 becomes red 255,
// green 0, blue 0, alpha 128.
Color Argb(uint32_t v) {
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
          static_cast<uint8_t>(v >> 24)};
}

// Stricter than a plain finiteness test: magnitudes of 1e12 and above are refused too, which keeps
// products of accepted values far from overflowing a double.
bool Finite(double v) {
  return std::isfinite(v) && std::abs(v) < 1e12;
}

// A parsed brush before any world transform. It stays in brush space because the transform can
// change between the record that defines it and the one that draws with it; Resolve maps a copy at
// each use.
struct PlusBrush {
  Paint paint;  // pattern/gradient geometry in brush space; `pattern` is the brush transform
  // False for an unknown brush type, which is not treated as an error of the record; Resolve then
  // gives back a default Paint.
  bool ok = false;
};

// Width and dashes are kept as the file gives them. PenFor turns them into output units at the
// time of drawing, since both depend on the transforms then in force.
struct PlusPen {
  PlusBrush brush;
  double width = 1;
  uint32_t unit = 0;
  int line_style = 0;
  std::vector<double> dashes;  // multiples of the width
  Stroke::Cap cap = Stroke::kButt;
  Stroke::Join join = Stroke::kMiter;
  double miter = 10;
};

struct PlusFont {
  std::string family;
  double em = 12;
  uint32_t unit = 3;
  int32_t style = 0;
};

// Both fields use 0 for the start, 1 for the centre and 2 for the end of the layout box, the first
// along the line and the second across the lines; other values act as 0.
struct PlusFormat {
  uint32_t align = 0, line_align = 0;
};

// One slot of the object table. `kind` says which members hold data, so code must test it before
// use; a slot reset to a default PlusObject is kNone and fails those tests.
struct PlusObject {
  enum Kind : uint8_t { kNone, kBrush, kPen, kPath, kRegion, kImage, kFont, kFormat } kind = kNone;
  PlusBrush brush;
  PlusPen pen;
  Path path;  // world units
  // Region: a path in world units; `infinite` for no limit at all.
  Path region;
  bool infinite = false;
  // Index returned by Gdi::AddImage, or -1 when there is no raster image, as for a metafile, which
  // fills `picture` instead.
  int image = -1;
  // A metafile image: its own drawing, placed when drawn.
  std::shared_ptr<Drawing> picture;
  int width = 0, height = 0;
  PlusFont font;
  PlusFormat format;
};

// The drawing state that a save or container record puts aside under an id. Objects, resolution
// and device scale are not part of it, so a restore leaves those as they are.
struct Saved {
  Matrix world;
  uint32_t page_unit;
  double page_scale;
  int clip;
  Matrix container;
};

Path RectPath(double x, double y, double w, double h) {
  Path p;
  p.MoveTo({x, y});
  p.LineTo({x + w, y});
  p.LineTo({x + w, y + h});
  p.LineTo({x, y + h});
  p.Close();
  return p;
}

// Maps the points in place. Moving only the control points is exact, because an affine map of a
// Bezier curve is the curve of the mapped control points.
void TransformPath(Path& p, const Matrix& m) {
  for (PathCommand& c : p.commands) {
    for (Point& q : c.p) q = m.Apply(q);
  }
}

}  // namespace

// State that lives across calls of Play, so objects, transforms, saved states and a half-collected
// object carry over from one run of records to the next. Clips and paths are handed to Gdi already
// in output space, so later transform changes do not move them.
struct EmfPlus::State {
  State(Gdi& g, Budget& b) : gdi(g), budget(b) {}
  Gdi& gdi;
  Budget& budget;
  bool header = false;
  // Play clears this ahead of each record and 0x4004 sets it, so gdi_allowed() answers for the
  // latest record begun and not for the whole stream.
  bool get_dc = false;
  double dpi_x = 96, dpi_y = 96;
  double dev_x = 1, dev_y = 1;
  Matrix world;
  Matrix container;  // containers' placement, outside the world transform
  uint32_t page_unit = 2;
  double page_scale = 1;
  // Index into the drawing's clip list, or -1 for no clip. Elements store this index when added,
  // so a clip is changed by pushing a new entry, not by editing an existing one.
  int clip = -1;
  std::array<PlusObject, kObjects> objects;
  std::map<uint32_t, Saved> saved;
  // An object arriving in pieces.
  std::vector<uint8_t> pending;
  // 0xFFFF matches no record, because ids are one byte; it marks that no object is being
  // collected.
  uint32_t pending_id = 0xFFFF;

  // Pixels in one unit, from the resolution of the chosen axis. At 96 dpi unit 3 gives 96 / 72 =
  // 1.333 and unit 6 gives 96 / 25.4 = 3.78.
  double UnitToPixels(uint32_t unit, bool x) const {
    const double dpi = x ? dpi_x : dpi_y;
    switch (unit) {
      case 3:
        return dpi / 72;
      case 4:
        return dpi;
      case 5:
        return dpi / 300;
      case 6:
        return dpi / 25.4;
      default:  // world, display, pixel
        return 1;
    }
  }
  Matrix Page() const {
    const double sx = UnitToPixels(page_unit, true) * page_scale * dev_x;
    const double sy = UnitToPixels(page_unit, false) * page_scale * dev_y;
    return {sx, 0, 0, sy, 0, 0};
  }
  // A.After(B) applies B first, so a point goes through world, then container, then page. The
  // product is built anew at each call, so records can change one part without keeping a cached
  // matrix in step.
  Matrix ToOutput() const { return Page().After(container).After(world); }
  // Square root of the area factor, used where one number must stand for both axes: a transform of
  // 2 by 8 gives sqrt(16) = 4.
  double Scale() const { return std::sqrt(std::abs(ToOutput().Det())); }

  void Play(Bytes data);
  Result<void> Record(uint16_t type, uint16_t flags, Reader& r);
  Result<void> ObjectRecord(uint16_t flags, Bytes data);
  Result<PlusObject> ParseObject(uint32_t kind, Bytes data);
  Result<PlusBrush> ParseBrush(Reader& r);
  Result<Path> ParsePath(Reader& r);
  Result<Path> ParseRegionNode(Reader& r, int depth, bool& infinite);
  Result<void> ParseImage(Reader& r, PlusObject& o);

  Result<std::vector<Point>> ReadPoints(Reader& r, uint32_t count, uint16_t flags);
  Result<std::vector<std::array<double, 4>>> ReadRects(Reader& r, uint32_t count, bool compressed);
  Paint BrushFor(uint16_t flags, uint32_t value) const;
  Paint Resolve(const PlusBrush& b) const;
  Stroke PenFor(uint32_t id) const;
  void Fill(Path world_path, const Paint& paint);
  void Draw(Path world_path, uint32_t pen_id);
  void Both(Path world_path, const Paint& fill, uint32_t pen_id);
  void SetClip(Path output_path, uint32_t mode, bool infinite = false);
  void Text(const std::u16string& text, const std::vector<Point>& positions, double x, double y,
            double w, double h, uint32_t font_id, const Paint& paint, uint32_t format_id);
  void Picture(const PlusObject& o, const Matrix& unit_to_world, double sx, double sy, double sw,
               double sh);
};

EmfPlus::EmfPlus(Gdi& gdi, Budget& budget) : s_(std::make_unique<State>(gdi, budget)) {}
EmfPlus::~EmfPlus() = default;
void EmfPlus::Play(Bytes records) {
  s_->Play(records);
}
bool EmfPlus::seen_header() const {
  return s_->header;
}
bool EmfPlus::gdi_allowed() const {
  return s_->get_dc;
}
void EmfPlus::SetDeviceScale(double sx, double sy) {
  s_->dev_x = sx, s_->dev_y = sy;
}

// Walks records with a 12-byte head of type, flags, whole size and data size. A bad head stops the
// walk, since the place of the next record is then unknown; an error inside a record only marks
// the drawing as truncated and the walk goes on.
void EmfPlus::State::Play(Bytes data) {
  size_t at = 0;
  while (at + 12 <= data.size()) {
    const uint16_t type = ByteCursor(data).Field16(at);
    const uint16_t flags = ByteCursor(data).Field16(at + 2);
    const uint32_t size = ByteCursor(data).Field32(at + 4);
    const uint32_t data_size = ByteCursor(data).Field32(at + 8);
    // The size must cover the head, so `at` moves by at least 12 and the loop ends. Because size <
    // 12 is tested first, size - 12 cannot wrap. In a record of 32 a data size of 20 passes and 21
    // does not.
    if (size < 12 || size > data.size() - at || data_size > size - 12) {
      gdi.drawing().truncated = true;
      return;
    }
    if (!budget.Spend(budget.records, 1)) {
      gdi.drawing().truncated = true;
      return;
    }
    get_dc = false;
    Reader r(data.subspan(at + 12, data_size));
    // Until a header has been read, other records are passed over without effect, though each
    // still counts against the record budget.
    if (type == 0x4001 || header) {
      if (auto rr = Record(type, flags, r); !rr.ok()) {
        gdi.drawing().truncated = true;
      }
    }
    at += size;
  }
}

// Reads points in one of three encodings: relative steps of one or two bytes a value, 16-bit
// integers, or floats. The relative flag wins when both are set. The reader ends right after the
// points, which callers need when more fields follow.
Result<std::vector<Point>> EmfPlus::State::ReadPoints(Reader& r, uint32_t count, uint16_t flags) {
  const bool relative = flags & 0x0800;
  const bool compressed = flags & 0x4000;
  // Checked before memory is reserved, with the smallest size a point can have: 1000 compressed
  // points need 4000 bytes. A relative point may take up to 4 bytes, so the reads below still have
  // to check for the end.
  if (static_cast<uint64_t>(count) * (relative ? 2 : compressed ? 4 : 8) > r.left()) {
    return MakeError("point count beyond the record");
  }
  if (!budget.Spend(budget.points, count)) return MakeError("point budget exhausted");
  std::vector<Point> pts;
  pts.reserve(count);
  Point last{0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    if (relative) {
      double v[2];
      for (double& d : v) {
        VELARIX_TRY(const uint8_t b0, r.U8());
        // The top bit marks a two-byte value of 15 bits, high byte first; otherwise 7 bits hold
        // it. Both are sign-extended by subtracting the full range: byte 0x7E is 126 - 128 = -2,
        // and bytes 0xFF 0xFE give 0x7FFE - 0x8000 = -2.
        if (b0 & 0x80) {
          VELARIX_TRY(const uint8_t b1, r.U8());
          int x = ((b0 & 0x7F) << 8) | b1;
          if (x & 0x4000) x -= 0x8000;
          d = x;
        } else {
          int x = b0 & 0x7F;
          if (x & 0x40) x -= 0x80;
          d = x;
        }
      }
      // Values are steps from the point before, the first from (0, 0): steps (5, 5) and (2, -1)
      // give the points (5, 5) and (7, 4).
      last = {last.x + v[0], last.y + v[1]};
      pts.push_back(last);
    } else if (compressed) {
      VELARIX_TRY(const int16_t x, r.I16());
      VELARIX_TRY(const int16_t y, r.I16());
      pts.push_back({static_cast<double>(x), static_cast<double>(y)});
    } else {
      VELARIX_TRY(const float x, r.F32());
      VELARIX_TRY(const float y, r.F32());
      pts.push_back({x, y});
    }
  }
  return pts;
}

// Each entry is x, y, width, height. On success there are exactly `count` entries, so callers that
// ask for one or two may index them directly. A rectangle costs four points of the budget, one for
// each corner.
Result<std::vector<std::array<double, 4>>> EmfPlus::State::ReadRects(Reader& r, uint32_t count,
                                                                     bool compressed) {
  if (static_cast<uint64_t>(count) * (compressed ? 8 : 16) > r.left()) {
    return MakeError("rectangle count beyond the record");
  }
  if (!budget.Spend(budget.points, static_cast<uint64_t>(count) * 4))
    return MakeError("point budget exhausted");
  std::vector<std::array<double, 4>> out;
  for (uint32_t i = 0; i < count; ++i) {
    std::array<double, 4> q{};
    for (double& v : q) {
      if (compressed) {
        VELARIX_TRY(const int16_t x, r.I16());
        v = x;
      } else {
        VELARIX_TRY(const float x, r.F32());
        v = x;
      }
    }
    out.push_back(q);
  }
  return out;
}

// ---------------------------------------------------------------- objects

Result<PlusBrush> EmfPlus::State::ParseBrush(Reader& r) {
  VELARIX_CHECK(r.Skip(4));  // version
  VELARIX_TRY(const uint32_t type, r.U32());
  PlusBrush b;
  b.ok = true;
  switch (type) {
    case 0: {
      VELARIX_TRY(const uint32_t c, r.U32());
      b.paint.kind = Paint::kSolid;
      b.paint.color = Argb(c);
      return b;
    }
    case 1: {
      VELARIX_TRY(const uint32_t style, r.U32());
      VELARIX_TRY(const uint32_t fore, r.U32());
      VELARIX_TRY(const uint32_t back, r.U32());
      // GDI+'s 53 hatch styles drawn as the nearest of the six line hatches, or as the
      // blend of their two colours that their share of ink gives.
      static constexpr int8_t kLines[53] = {0,  1,  2,  3,  4, 5,  -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, 2, 3,  2,  3,  2,  3,  1,  0,  1,  0,
                                            1,  0,  2,  3,  0, 1,  -1, -1, 0,  0,  3,  0,  5,  4,
                                            -1, 4,  5,  -1, 5, -1, 4,  -1, -1, 5,  -1};
      static constexpr uint8_t kInk[12] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
      const int lines = style < 53 ? kLines[style] : -1;
      if (lines >= 0) {
        b.paint.kind = Paint::kHatch;
        b.paint.hatch = lines;
        b.paint.color = Argb(fore);
        b.paint.back = Argb(back);
        b.paint.opaque_back = true;
      } else {
        // Styles outside 6 to 17 that have no line hatch count as half ink. Mixing fore 255 and
        // back 0 at 50 gives 255 * 50 / 100 = 127, and alpha is mixed in the same way.
        const int ink = style >= 6 && style <= 17 ? kInk[style - 6] : 50;
        const Color f = Argb(fore), k = Argb(back);
        auto mix = [&](uint8_t a, uint8_t z) {
          return static_cast<uint8_t>((a * ink + z * (100 - ink)) / 100);
        };
        b.paint.kind = Paint::kSolid;
        b.paint.color = {mix(f.r, k.r), mix(f.g, k.g), mix(f.b, k.b), mix(f.a, k.a)};
      }
      return b;
    }
    case 2: {  // texture
      VELARIX_TRY(const uint32_t bflags, r.U32());
      VELARIX_CHECK(r.Skip(4));
      Matrix m;
      if (bflags & 0x02) {
        VELARIX_TRY(m, ReadMatrix(r));
      }
      PlusObject img;
      VELARIX_CHECK(ParseImage(r, img));
      // A texture whose image is a metafile has no raster index, so mid grey stands in for it.
      if (img.image < 0) {
        b.paint.kind = Paint::kSolid;
        b.paint.color = {128, 128, 128, 255};
        return b;
      }
      b.paint.kind = Paint::kPattern;
      b.paint.image = img.image;
      b.paint.tile_w = img.width, b.paint.tile_h = img.height;
      b.paint.pattern = m;
      return b;
    }
    case 3: {  // path gradient: a radial stand-in from centre and surround colours
      VELARIX_TRY(const uint32_t bflags, r.U32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const uint32_t center_color, r.U32());
      VELARIX_TRY(const float cx, r.F32());
      VELARIX_TRY(const float cy, r.F32());
      VELARIX_TRY(const uint32_t surround_count, r.U32());
      if (static_cast<uint64_t>(surround_count) * 4 > r.left())
        return MakeError("colour count beyond the record");
      // Only the first surround colour is used; the rest are read to bring the reader to the
      // boundary data. With no surround colours the centre colour serves at both ends.
      uint32_t surround = center_color;
      for (uint32_t i = 0; i < surround_count; ++i) {
        VELARIX_TRY(const uint32_t c, r.U32());
        if (i == 0) surround = c;
      }
      // The radius is the longest distance found from the centre to the boundary: centre (0, 0)
      // with listed points (3, 4) and (6, 8) gives 10. A boundary that cannot be parsed leaves it
      // at 0, and the brush becomes solid in the centre colour instead of failing.
      double radius = 0;
      if (bflags & 0x01) {  // boundary as a path
        VELARIX_TRY(const uint32_t size, r.U32());
        VELARIX_TRY(const Bytes pb, r.Take(size));
        Reader pr(pb);
        auto path = ParsePath(pr);
        if (path.ok()) {
          for (const PathCommand& c : path->commands) {
            if (c.op != PathCommand::kClose)
              radius = std::max(radius, std::hypot(c.p[0].x - cx, c.p[0].y - cy));
          }
        }
      } else {
        VELARIX_TRY(const uint32_t n, r.U32());
        auto pts = ReadPoints(r, n, 0);
        if (pts.ok()) {
          for (const Point& q : *pts) radius = std::max(radius, std::hypot(q.x - cx, q.y - cy));
        }
      }
      b.paint.kind = radius > 0 ? Paint::kRadial : Paint::kSolid;
      b.paint.color = Argb(center_color);
      b.paint.center = {cx, cy};
      b.paint.radius = radius;
      b.paint.stops = {{0, Argb(center_color)}, {1, Argb(surround)}};
      return b;
    }
    case 4: {  // linear gradient
      VELARIX_TRY(const uint32_t bflags, r.U32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const float x, r.F32());
      VELARIX_TRY(const float y, r.F32());
      VELARIX_TRY(const float w, r.F32());
      VELARIX_TRY(const float h, r.F32());
      VELARIX_TRY(const uint32_t c0, r.U32());
      VELARIX_TRY(const uint32_t c1, r.U32());
      VELARIX_CHECK(r.Skip(8));
      (void)h;  // the gradient runs along the rectangle's width; its transform turns it
      Matrix m;
      if (bflags & 0x02) {
        VELARIX_TRY(m, ReadMatrix(r));
      }
      b.paint.kind = Paint::kLinear;
      b.paint.pattern = m;
      b.paint.from = {x, y};
      b.paint.to = {x + w, y};
      b.paint.stops = {{0, Argb(c0)}, {1, Argb(c1)}};
      if (bflags & 0x04) {  // preset colours
        VELARIX_TRY(const uint32_t n, r.U32());
        // Each stop needs 4 bytes of position and 4 of colour. All positions come before all
        // colours, so they wait in `pos` until the colours arrive. With fewer than two stops or
        // too little data, the two end colours set above remain.
        if (n >= 2 && static_cast<uint64_t>(n) * 8 <= r.left()) {
          std::vector<double> pos;
          for (uint32_t i = 0; i < n; ++i) {
            VELARIX_TRY(const float p, r.F32());
            pos.push_back(p);
          }
          b.paint.stops.clear();
          for (uint32_t i = 0; i < n; ++i) {
            VELARIX_TRY(const uint32_t c, r.U32());
            b.paint.stops.push_back({std::clamp(pos[i], 0.0, 1.0), Argb(c)});
          }
        }
      }
      return b;
    }
    default:
      b.ok = false;
      return b;
  }
}

// All points come first, then one type byte for each, plain or run-length coded. The low three
// bits of a type choose the operation and bit 0x80 closes the figure.
Result<Path> EmfPlus::State::ParsePath(Reader& r) {
  VELARIX_CHECK(r.Skip(4));
  VELARIX_TRY(const uint32_t count, r.U32());
  VELARIX_TRY(const uint32_t pflags, r.U32());
  VELARIX_TRY(const auto pts, ReadPoints(r, count, static_cast<uint16_t>(pflags & 0xFFFF)));
  std::vector<uint8_t> types;
  types.reserve(count);
  if (pflags & 0x1000) {  // run-length types
    while (types.size() < count) {
      VELARIX_TRY(const uint8_t run, r.U8());
      VELARIX_TRY(const uint8_t t, r.U8());
      // The low six bits are the run length, cut to what is still needed: a run of 10 with 4
      // points left adds 4. A zero run ends the list early, and the loop below then stops when the
      // types run out.
      const size_t n = std::min<size_t>(run & 0x3F, count - types.size());
      if (n == 0) break;
      types.insert(types.end(), n, t);
    }
  } else {
    VELARIX_TRY(const Bytes t, r.Take(count));
    types.assign(t.begin(), t.end());
  }
  Path p;
  for (size_t i = 0; i < pts.size() && i < types.size(); ++i) {
    const uint8_t t = types[i] & 0x07;
    // The first point starts a figure whatever its type, since a line or curve needs a current
    // point.
    if (t == 0 || p.empty()) {
      p.MoveTo(pts[i]);
    } else if (t == 3 && i + 2 < pts.size()) {
      // A curve uses this point and the next two, so `i` skips them; with fewer left, the point
      // becomes a line end instead.
      p.CubicTo(pts[i], pts[i + 1], pts[i + 2]);
      i += 2;
    } else {
      p.LineTo(pts[i]);
    }
    // After a curve `i` stands on its last point, so that point's close bit counts. The min guards
    // a short type list, where `i` may have moved past the end of `types`.
    if (types[std::min(i, types.size() - 1)] & 0x80) p.Close();
  }
  return p;
}

// A region is stored as a tree in prefix order: a combining node's type, then its whole left
// subtree, then its right one. `infinite` tells an unlimited area from an empty one, as both leaf
// nodes return an empty path.
Result<Path> EmfPlus::State::ParseRegionNode(Reader& r, int depth, bool& infinite) {
  if (depth > kMaxRegionDepth) return MakeError("region nested too deep");
  // The depth limit alone does not bound a tree, which can double its nodes at each level, so each
  // node is also paid for.
  if (!budget.Spend(budget.points, 1)) return MakeError("point budget exhausted");
  VELARIX_TRY(const uint32_t type, r.U32());
  switch (type) {
    case 0x10000000: {
      VELARIX_TRY(const float x, r.F32());
      VELARIX_TRY(const float y, r.F32());
      VELARIX_TRY(const float w, r.F32());
      VELARIX_TRY(const float h, r.F32());
      infinite = false;
      return RectPath(x, y, w, h);
    }
    case 0x10000001: {
      VELARIX_TRY(const uint32_t size, r.U32());
      VELARIX_TRY(const Bytes pb, r.Take(size));
      Reader pr(pb);
      infinite = false;
      return ParsePath(pr);
    }
    case 0x10000002:
      infinite = false;
      return Path{};
    case 0x10000003:
      infinite = true;
      return Path{};
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      bool inf_l = false, inf_r = false;
      VELARIX_TRY(Path left, ParseRegionNode(r, depth + 1, inf_l));
      VELARIX_TRY(Path right, ParseRegionNode(r, depth + 1, inf_r));
      if (type == 1) {  // intersection: the finite side (or the smaller, roughly)
        infinite = inf_l && inf_r;
        // Intersecting with an unlimited side leaves the other side as it is.
        if (inf_l) return right;
        if (inf_r) return left;
        return right.commands.size() <= left.commands.size() ? right : left;
      }
      if (type == 2) {  // union
        infinite = inf_l || inf_r;
        left.commands.insert(left.commands.end(), right.commands.begin(), right.commands.end());
        return left;
      }
      // xor, exclude, complement: the two outlines under the even-odd rule
      Path base = type == 5 ? right : left;
      const Path& other = type == 5 ? left : right;
      const bool base_inf = type == 5 ? inf_r : inf_l;
      // An unlimited base needs a real outline for the even-odd rule to cut from. Everything
      // except a rectangle becomes the far square with the rectangle in it, whose inside is
      // enclosed twice and so left out.
      if (base_inf) base = RectPath(-kFar, -kFar, 2 * kFar, 2 * kFar);
      base.commands.insert(base.commands.end(), other.commands.begin(), other.commands.end());
      base.even_odd = true;
      infinite = false;
      return base;
    }
    default:
      return MakeError("unknown region node");
  }
}

// Fills either `image` with a raster index or `picture` with a drawing, plus the size. Image
// objects and texture brushes share it. It takes its data up to the end of the reader, so an image
// must be the last thing in its object.
Result<void> EmfPlus::State::ParseImage(Reader& r, PlusObject& o) {
  VELARIX_CHECK(r.Skip(4));
  VELARIX_TRY(const uint32_t type, r.U32());
  o.kind = PlusObject::kImage;
  if (type == 1) {  // bitmap
    VELARIX_TRY(const int32_t w, r.I32());
    VELARIX_TRY(const int32_t h, r.I32());
    VELARIX_TRY(const int32_t stride, r.I32());
    VELARIX_TRY(const uint32_t format, r.U32());
    VELARIX_TRY(const uint32_t kind, r.U32());
    const Bytes rest = r.bytes().subspan(r.pos());
    if (kind == 1) {  // compressed: PNG, JPEG, GIF, BMP... as they are
      Image img;
      const char* mime = SniffPicture(rest);
      if (mime) {
        img.mime = mime;
        img.data.assign(rest.begin(), rest.end());
        // The encoded bytes are kept unchanged. The size found in the picture itself is preferred,
        // and the record's w and h serve only when it cannot be read.
        if (!PictureSize(rest, img.width, img.height)) img.width = w, img.height = h;
      } else if (rest.size() > 14 && rest[0] == 'B' && rest[1] == 'M') {
        // The 14-byte BMP file header is dropped, as a packed DIB begins at the info header.
        VELARIX_TRY(img, DecodePackedDib(rest.subspan(14), budget));
      } else if (rest.size() > 6 && rest[0] == 'G' && rest[1] == 'I' && rest[2] == 'F') {
        img.mime = "image/gif";
        img.data.assign(rest.begin(), rest.end());
        img.width = w, img.height = h;
      } else {
        return MakeError("image of an unknown kind");
      }
      o.width = img.width, o.height = img.height;
      o.image = gdi.AddImage(std::move(img));
      return {};
    }
    // Raw pixels, top row first.
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return MakeError("bitmap size out of range");
    // Both sides are at most 32768 here, so this product is at most 2^30, and row * h below also
    // fits in 64 bits.
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The second byte of the format is the bits per pixel: 0x0026200A gives 0x20 = 32. Bit
    // 0x00010000 says that a palette comes before the pixels.
    const uint32_t bpp = (format >> 8) & 0xFF;
    const bool indexed = format & 0x00010000;
    std::vector<Color> palette;
    Reader pr(rest);
    if (indexed) {
      VELARIX_CHECK(pr.Skip(4));
      VELARIX_TRY(const uint32_t n, pr.U32());
      if (n > 256) return MakeError("palette too large");
      for (uint32_t i = 0; i < n; ++i) {
        VELARIX_TRY(const uint32_t c, pr.U32());
        palette.push_back(Argb(c));
      }
    }
    // A stride of zero or less is replaced by the tight row size rounded up to bytes: 10 pixels at
    // 1 bit give (10 + 7) / 8 = 2.
    const uint64_t row =
        stride > 0 ? static_cast<uint64_t>(stride) : (static_cast<uint64_t>(w) * bpp + 7) / 8;
    // Both tests keep the pixel loop inside the data. The first needs all rows to be present, the
    // second needs a row to hold w pixels: 3 pixels of 24 bits take 9 bytes, so a stride of 8 is
    // refused.
    if (row * h > pr.left() || row < (static_cast<uint64_t>(w) * bpp + 7) / 8)
      return MakeError("bitmap bits shorter than declared");
    // Tested before the RGBA buffer is allocated, which takes 4 bytes a pixel and so 64 MiB at the
    // limit of 4096 by 4096.
    if (pixels > 4096ull * 4096 || !budget.Spend(budget.pixels, pixels))
      return MakeError("bitmap too large");
    const uint8_t* bits = rest.data() + pr.pos();
    std::vector<uint8_t> rgba(pixels * 4);
    const bool alpha = format == 0x0026200A || format == 0x000E200B || format == 0x0034400D;
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = bits + row * y;
      for (int x = 0; x < w; ++x) {
        uint8_t* d = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        Color c{0, 0, 0, 255};
        switch (bpp) {
          case 1:
          case 4:
          case 8: {
            // The leftmost pixel sits in the high bits: at 4 bits, x = 1 is the low half of byte
            // 0; at 1 bit, x = 10 is byte 1 shifted right by 5. An index beyond the palette leaves
            // the opaque black set above.
            const unsigned idx = bpp == 8   ? s[x]
                                 : bpp == 4 ? (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F
                                            : (s[x >> 3] >> (7 - (x & 7))) & 1;
            if (idx < palette.size()) c = palette[idx];
            break;
          }
          case 16:
            // Five bits a channel, low byte first: red in bits 2 to 6 of the second byte, green
            // across both, blue at the bottom of the first. The value 0x7C00 has red 31, which
            // scales to 31 * 255 / 31 = 255.
            c = {static_cast<uint8_t>(((s[x * 2 + 1] >> 2) & 0x1F) * 255 / 31),
                 static_cast<uint8_t>((((s[x * 2 + 1] & 3) << 3) | (s[x * 2] >> 5)) * 255 / 31),
                 static_cast<uint8_t>((s[x * 2] & 0x1F) * 255 / 31), 255};
            break;
          case 24:
            c = {s[x * 3 + 2], s[x * 3 + 1], s[x * 3], 255};
            break;
          case 32:
            // Bytes are stored blue, green, red, alpha. The fourth byte counts only for the
            // formats listed in `alpha`; for others it is ignored and the pixel is opaque.
            c = {s[x * 4 + 2], s[x * 4 + 1], s[x * 4],
                 alpha ? s[x * 4 + 3] : static_cast<uint8_t>(255)};
            // This format holds colours already multiplied by alpha, so they are divided back: red
            // 64 at alpha 128 becomes 64 * 255 / 128 = 127. Alpha 0 is skipped to avoid dividing
            // by zero, and the min holds a colour larger than its alpha to 255.
            if (format == 0x000E200B && c.a > 0 && c.a < 255) {
              c.r = static_cast<uint8_t>(std::min(255, c.r * 255 / c.a));
              c.g = static_cast<uint8_t>(std::min(255, c.g * 255 / c.a));
              c.b = static_cast<uint8_t>(std::min(255, c.b * 255 / c.a));
            }
            break;
          default:
            return MakeError("pixel format not supported");
        }
        d[0] = c.r, d[1] = c.g, d[2] = c.b, d[3] = c.a;
      }
    }
    Image img;
    img.mime = "image/png";
    img.width = w, img.height = h;
    img.data = EncodePng(rgba, w, h);
    o.width = w, o.height = h;
    o.image = gdi.AddImage(std::move(img));
    return {};
  }
  if (type == 2) {  // metafile: drawn through its own player, one level deeper
    VELARIX_TRY(const uint32_t mtype, r.U32());
    VELARIX_TRY(const uint32_t size, r.U32());
    // GDI+ counts a placeable WMF without its header: the object's remaining bytes are the file.
    (void)size;
    (void)mtype;
    VELARIX_TRY(const Bytes data, r.Take(r.left()));
    if (budget.nesting == 0) return MakeError("metafiles nested too deep");
    Budget inner = budget;
    // The inner file starts with what is left of the budget and one level less, so metafiles
    // inside metafiles end when nesting reaches 0.
    inner.nesting = budget.nesting - 1;
    auto drawing = Parse(data, inner);
    // What the inner file spent is spent.
    budget.records = inner.records, budget.elements = inner.elements, budget.points = inner.points;
    // The counts are copied back before the result is checked, so a nested file that fails is
    // charged as well. Nesting is left out, because it measures depth and not use.
    budget.pixels = inner.pixels, budget.output_bytes = inner.output_bytes;
    if (!drawing.ok()) return drawing.error();
    o.picture = std::make_shared<Drawing>(std::move(*drawing));
    o.width = static_cast<int>(std::max(1.0, o.picture->view_w));
    o.height = static_cast<int>(std::max(1.0, o.picture->view_h));
    return {};
  }
  return MakeError("image of an unknown kind");
}

// Turns one complete object body into a PlusObject by value and leaves the table alone;
// ObjectRecord stores the result only after success.
Result<PlusObject> EmfPlus::State::ParseObject(uint32_t kind, Bytes data) {
  Reader r(data);
  PlusObject o;
  switch (kind) {
    case 1: {
      o.kind = PlusObject::kBrush;
      VELARIX_TRY(o.brush, ParseBrush(r));
      return o;
    }
    case 2: {
      o.kind = PlusObject::kPen;
      VELARIX_CHECK(r.Skip(8));
      VELARIX_TRY(const uint32_t pflags, r.U32());
      VELARIX_TRY(o.pen.unit, r.U32());
      VELARIX_TRY(const float width, r.F32());
      o.pen.width = width;
      // Optional pen fields follow in the order of their flag bits, and the brush comes after all
      // of them. Each flagged field must be passed over by its exact size even when it is not
      // used, or the brush would be read from the wrong place.
      if (pflags & 0x01) VELARIX_CHECK(r.Skip(24));
      if (pflags & 0x02) {
        VELARIX_TRY(const int32_t cap, r.I32());
        o.pen.cap = cap == 2 ? Stroke::kRound : cap == 1 ? Stroke::kSquare : Stroke::kButt;
      }
      if (pflags & 0x04) VELARIX_CHECK(r.Skip(4));
      if (pflags & 0x08) {
        VELARIX_TRY(const uint32_t join, r.U32());
        o.pen.join = join == 2 ? Stroke::kRoundJoin : join == 1 ? Stroke::kBevel : Stroke::kMiter;
      }
      if (pflags & 0x10) {
        VELARIX_TRY(const float m, r.F32());
        o.pen.miter = m;
      }
      if (pflags & 0x20) {
        VELARIX_TRY(o.pen.line_style, r.I32());
      }
      if (pflags & 0x40) VELARIX_CHECK(r.Skip(4));
      if (pflags & 0x80) VELARIX_CHECK(r.Skip(4));
      if (pflags & 0x100) {
        VELARIX_TRY(const uint32_t n, r.U32());
        if (static_cast<uint64_t>(n) * 4 > r.left())
          return MakeError("dash count beyond the record");
        for (uint32_t i = 0; i < n; ++i) {
          VELARIX_TRY(const float d, r.F32());
          // Only the first 64 dashes are kept, with negatives raised to 0, but all are read so
          // that the reader ends after the list.
          if (i < 64) o.pen.dashes.push_back(std::max(0.0f, d));
        }
      }
      if (pflags & 0x200) VELARIX_CHECK(r.Skip(4));
      if (pflags & 0x400) {
        VELARIX_TRY(const uint32_t n, r.U32());
        VELARIX_CHECK(r.Skip(static_cast<uint64_t>(n) * 4));
      }
      if (pflags & 0x800) {
        VELARIX_TRY(const uint32_t n, r.U32());
        VELARIX_CHECK(r.Skip(n));
      }
      if (pflags & 0x1000) {
        VELARIX_TRY(const uint32_t n, r.U32());
        VELARIX_CHECK(r.Skip(n));
      }
      VELARIX_TRY(o.pen.brush, ParseBrush(r));
      // The preset styles replace a dash list read above; only style 5 keeps it, and the default,
      // which covers 0, makes the line solid. Lengths are in pen widths, so {3, 1} on a pen 2 wide
      // draws 6 and leaves 2.
      switch (o.pen.line_style) {
        case 1:
          o.pen.dashes = {3, 1};
          break;
        case 2:
          o.pen.dashes = {1, 1};
          break;
        case 3:
          o.pen.dashes = {3, 1, 1, 1};
          break;
        case 4:
          o.pen.dashes = {3, 1, 1, 1, 1, 1};
          break;
        case 5:
          break;
        default:
          o.pen.dashes.clear();
      }
      return o;
    }
    case 3: {
      o.kind = PlusObject::kPath;
      VELARIX_TRY(o.path, ParsePath(r));
      return o;
    }
    case 4: {
      o.kind = PlusObject::kRegion;
      VELARIX_CHECK(r.Skip(8));
      VELARIX_TRY(o.region, ParseRegionNode(r, 0, o.infinite));
      return o;
    }
    case 5:
      VELARIX_CHECK(ParseImage(r, o));
      return o;
    case 6: {
      o.kind = PlusObject::kFont;
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const float em, r.F32());
      VELARIX_TRY(o.font.unit, r.U32());
      VELARIX_TRY(o.font.style, r.I32());
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const uint32_t len, r.U32());
      if (len > 256) return MakeError("font name too long");
      std::u16string name;
      for (uint32_t i = 0; i < len; ++i) {
        VELARIX_TRY(const uint16_t c, r.U16());
        name.push_back(static_cast<char16_t>(c));
      }
      o.font.em = em;
      o.font.family = Utf16ToUtf8(name);
      return o;
    }
    case 7: {
      o.kind = PlusObject::kFormat;
      VELARIX_CHECK(r.Skip(12));
      VELARIX_TRY(o.format.align, r.U32());
      VELARIX_TRY(o.format.line_align, r.U32());
      return o;
    }
    default:
      // Image attributes, line caps and the like change no shape we draw.
      o.kind = PlusObject::kNone;
      return o;
  }
}

// The flags pack the slot in the low byte, the object kind in the next seven bits and the
// continuation mark on top: 0x8105 is a piece of kind 1 for slot 5. An unmarked record for the
// slot being collected adds its data and has the whole parsed.
Result<void> EmfPlus::State::ObjectRecord(uint16_t flags, Bytes data) {
  const uint32_t id = flags & 0xFF;
  const uint32_t kind = (flags >> 8) & 0x7F;
  Bytes body = data;
  if (flags & 0x8000) {
    // One piece of a larger object: collected until the piece without the flag.
    if (data.size() < 4) return MakeError("object piece without its size");
    // A piece for another slot abandons what was collected, so the bytes of two objects do not
    // mix.
    if (pending_id != id) pending.clear();
    pending_id = id;
    if (pending.size() + data.size() - 4 > kMaxObjectBytes) {
      pending.clear();
      return MakeError("object too large");
    }
    pending.insert(pending.end(), data.begin() + 4, data.end());
    return {};
  }
  std::vector<uint8_t> whole;
  if (pending_id == id && !pending.empty()) {
    whole = std::move(pending);
    pending.clear();
    if (whole.size() + data.size() > kMaxObjectBytes) return MakeError("object too large");
    whole.insert(whole.end(), data.begin(), data.end());
    body = Bytes(whole.data(), whole.size());
  }
  // An unmarked record ends the collecting whichever slot it names. Bytes left over from another
  // slot are not used afterwards, as the next piece finds a different pending_id and clears them.
  pending_id = 0xFFFF;
  if (id >= kObjects) return MakeError("object index out of range");
  auto o = ParseObject(kind, body);
  if (!o.ok()) {
    // The old object is dropped as well, so later records that name this slot do not draw with a
    // stale one.
    objects[id] = PlusObject{};
    return o.error();
  }
  objects[id] = std::move(*o);
  return {};
}

// ---------------------------------------------------------------- drawing

Paint EmfPlus::State::Resolve(const PlusBrush& b) const {
  Paint p = b.paint;
  if (!b.ok) return Paint{};
  const Matrix m = ToOutput();
  if (p.kind == Paint::kLinear || p.kind == Paint::kPattern || p.kind == Paint::kRadial) {
    // Brush space to output space through the brush's own transform and the world's.
    const Matrix full = m.After(p.pattern);
    if (p.kind == Paint::kLinear) {
      p.from = full.Apply(p.from), p.to = full.Apply(p.to);
      // The end points are now in output space, so the brush transform is reset; leaving it would
      // let it be applied twice. Only an image pattern keeps a matrix, which then covers the whole
      // way to output.
      p.pattern = Matrix{};
    } else if (p.kind == Paint::kRadial) {
      const Point c = full.Apply(p.center);
      // One radius cannot follow unequal axes, so it takes the mean scale: radius 10 under a scale
      // of 2 by 8 becomes 40.
      p.radius *= std::sqrt(std::abs(full.Det()));
      p.center = c;
      p.pattern = Matrix{};
    } else {
      p.pattern = full;
    }
  }
  return p;
}

// Flag 0x8000 says that `value` is itself a colour; otherwise it is a slot of the object table. A
// slot out of range or of another kind gives a default Paint rather than an error, so the drawing
// is not marked as truncated for it.
Paint EmfPlus::State::BrushFor(uint16_t flags, uint32_t value) const {
  if (flags & 0x8000) {
    Paint p;
    p.kind = Paint::kSolid;
    p.color = Argb(value);
    return p;
  }
  if (value >= kObjects || objects[value].kind != PlusObject::kBrush) return Paint{};
  return Resolve(objects[value].brush);
}

// Builds the stroke in output units from the transforms now in force, so it must run under the
// same state as the path it outlines.
Stroke EmfPlus::State::PenFor(uint32_t id) const {
  Stroke s;
  if (id >= kObjects || objects[id].kind != PlusObject::kPen) return s;
  const PlusPen& pen = objects[id].pen;
  s.paint = Resolve(pen.brush);
  if (s.paint.kind == Paint::kPattern || s.paint.kind == Paint::kHatch) {
    // Patterns and hatches are flattened to their plain colour, which for a hatch is the
    // foreground. Gradients stay as Resolve returned them.
    const Color c = s.paint.color;
    s.paint = Paint{};
    s.paint.kind = Paint::kSolid;
    s.paint.color = c;
  }
  // Pen widths in world units go through the transforms; other units are absolute.
  double w = pen.width;
  if (pen.unit == 0 || pen.unit == 1) {
    w *= Scale();
  } else {
    w *= UnitToPixels(pen.unit, true) * dev_x;
  }
  // A width of zero or less becomes a hairline. The width is still set to 1, so that the dash
  // lengths multiplied by it below do not collapse to zero.
  if (w <= 0) {
    s.hairline = true;
    w = 1;
  }
  s.width = w;
  for (double d : pen.dashes) s.dashes.push_back(d * w);
  s.cap = pen.cap;
  s.join = pen.join;
  s.miter = pen.miter;
  return s;
}

// Takes the path by value, because it is mapped to output space in place and then moved into the
// element, so a stored object must be passed as a copy. The paint must already be in output space,
// as BrushFor returns it.
void EmfPlus::State::Fill(Path world_path, const Paint& paint) {
  if (paint.kind == Paint::kNone || world_path.empty()) return;
  TransformPath(world_path, ToOutput());
  Element e;
  e.clip = clip;
  e.path = std::move(world_path);
  e.fill = paint;
  gdi.AddElement(std::move(e));
}

void EmfPlus::State::Draw(Path world_path, uint32_t pen_id) {
  Stroke s = PenFor(pen_id);
  if (s.paint.kind == Paint::kNone || world_path.empty()) return;
  TransformPath(world_path, ToOutput());
  Element e;
  e.clip = clip;
  e.path = std::move(world_path);
  e.stroke = std::move(s);
  gdi.AddElement(std::move(e));
}

// The path must already be in output space. `infinite` means an area without limit, which has no
// outline: replacing by it removes the clip, and intersecting with it changes nothing.
void EmfPlus::State::SetClip(Path out_path, uint32_t mode, bool infinite) {
  switch (mode) {
    case 0:  // replace
      clip = infinite ? -1 : gdi.PushClip(std::move(out_path), -1);
      break;
    case 1:  // intersect
      if (!infinite) clip = gdi.IntersectWith(clip, std::move(out_path));
      break;
    case 2:  // union
      if (infinite) {
        clip = -1;
      } else if (clip >= 0) {
        // With no clip set everything is visible already, so a union has work to do only here. The
        // outlines are joined into one path when neither uses the even-odd rule, which would cut
        // out their overlap.
        Path p = gdi.drawing().clips[static_cast<size_t>(clip)].path;
        if (!p.even_odd && !out_path.even_odd) {
          p.commands.insert(p.commands.end(), out_path.commands.begin(), out_path.commands.end());
          clip = gdi.PushClip(std::move(p), gdi.drawing().clips[static_cast<size_t>(clip)].parent);
        }
      }
      break;
    case 4: {  // exclude
      if (infinite) {
        clip = gdi.PushClip(Path{}, -1);
        break;
      }
      // Under the even-odd rule the path becomes a hole in a huge square. The current clip is made
      // the parent, so the hole adds to it instead of replacing it.
      Path p = RectPath(-kFar, -kFar, 2 * kFar, 2 * kFar);
      p.commands.insert(p.commands.end(), out_path.commands.begin(), out_path.commands.end());
      p.even_odd = true;
      clip = gdi.PushClip(std::move(p), clip);
      break;
    }
    default:  // xor, complement: taken as a replacement
      clip = infinite ? -1 : gdi.PushClip(std::move(out_path), -1);
      break;
  }
}

// Lays out text in one of two ways. With positions, the whole string is a single run placed
// character by character; without them, it is split into lines and aligned in the box x, y, w, h.
// Sizes and places stay in world units, and the run's transform takes them to output.
void EmfPlus::State::Text(const std::u16string& text, const std::vector<Point>& positions, double x,
                          double y, double w, double h, uint32_t font_id, const Paint& paint,
                          uint32_t format_id) {
  if (font_id >= kObjects || objects[font_id].kind != PlusObject::kFont || text.empty()) return;
  const PlusFont& f = objects[font_id].font;
  const Matrix m = ToOutput();
  double em = f.em;
  if (f.unit != 0) {
    // Absolute sizes: pixels, then back through the page transform into world units.
    const double page = Page().a;
    // Dividing by the page factor cancels what ToOutput multiplies in later. With a device scale
    // of 1, 12 points at 96 dpi are 16 pixels, and a page factor of 2 makes that 8 world units.
    em = f.em * UnitToPixels(f.unit, false) * dev_y / (page != 0 ? page : 1);
  }
  // Written as a negated test so that NaN is refused too, since it compares false with everything.
  if (!(em > 0) || !Finite(em)) return;
  PlusFormat format;
  if (format_id < kObjects && objects[format_id].kind == PlusObject::kFormat)
    format = objects[format_id].format;

  // Lines split at breaks; each line is one run.
  std::vector<std::u16string> lines;
  if (positions.empty()) {
    // Carriage returns are dropped, so CR LF makes one break. Empty lines stay in the list and
    // hold their height.
    std::u16string cur;
    for (char16_t c : text) {
      if (c == u'\n') {
        lines.push_back(cur);
        cur.clear();
      } else if (c != u'\r') {
        cur.push_back(c);
      }
    }
    lines.push_back(cur);
  } else {
    lines.push_back(text);
  }
  // The line pitch is 1.2 em. At em 10, two lines make a block of 24; in a box of height 40,
  // centring starts them 8 below y and end alignment 16 below.
  const double line_h = em * 1.2;
  double top = y;
  if (h > 0 && positions.empty()) {
    const double block = line_h * lines.size();
    if (format.line_align == 1) top = y + (h - block) / 2;
    if (format.line_align == 2) top = y + h - block;
  }
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::u16string& line = lines[li];
    TextRun run;
    std::vector<double> xs;
    for (size_t i = 0; i < line.size(); ++i) {
      char32_t c = line[i];
      // Positions are counted in UTF-16 units while `xs` gets one entry for each character, so a
      // surrogate pair takes the place of its first unit. The index is kept before `i` moves on.
      size_t at = i;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < line.size()) {
        c = 0x10000 + ((c - 0xD800) << 10) + (line[i + 1] - 0xDC00);
        ++i;
      }
      if (c < 0x20) continue;
      AppendUtf8(run.text, c);
      if (!positions.empty() && at < positions.size())
        xs.push_back(positions[at].x - positions[0].x);
    }
    if (run.text.empty()) continue;
    if (!positions.empty()) {
      run.origin = positions[0];
      run.xs = std::move(xs);
      // The offsets are used only if there is one for each character. Characters are counted as
      // bytes that do not continue a UTF-8 sequence; on a mismatch the list is dropped and the run
      // keeps just its origin.
      if (run.xs.size() !=
          static_cast<size_t>(std::count_if(run.text.begin(), run.text.end(), [](char ch) {
            return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
          }))) {
        run.xs.clear();
      }
    } else {
      double ox = x;
      // With a width, the anchor point moves within the box to x + w / 2 or x + w. Without one, x
      // itself is the anchor and only the alignment changes.
      if (w > 0) {
        if (format.align == 1) ox = x + w / 2, run.anchor = TextRun::kMiddle;
        if (format.align == 2) ox = x + w, run.anchor = TextRun::kEnd;
      } else {
        if (format.align == 1) run.anchor = TextRun::kMiddle;
        if (format.align == 2) run.anchor = TextRun::kEnd;
      }
      run.origin = {ox, top + li * line_h};
      run.baseline = TextRun::kTop;
    }
    run.transform = m;
    run.size = em;
    run.font = f.family;
    run.weight = (f.style & 1) ? 700 : 400;
    run.italic = f.style & 2;
    run.underline = f.style & 4;
    run.strike = f.style & 8;
    run.fill = paint;
    // The run is given a plain colour: a gradient supplies its first stop, other paints their main
    // colour.
    if (run.fill.kind != Paint::kSolid) {
      const Color c = run.fill.stops.empty() ? run.fill.color : run.fill.stops.front().color;
      run.fill = Paint{};
      run.fill.kind = Paint::kSolid;
      run.fill.color = c;
    }
    Element e;
    e.kind = Element::kText;
    e.clip = clip;
    e.text = std::move(run);
    gdi.AddElement(std::move(e));
  }
}

// `unit_to_world` places the unit square at the destination, so the source, be it a metafile view
// or part of a raster image, is first scaled to that square. For a raster image, a source width or
// height of zero selects the whole of it.
void EmfPlus::State::Picture(const PlusObject& o, const Matrix& unit_to_world, double sx, double sy,
                             double sw, double sh) {
  const Matrix m = ToOutput();
  if (o.picture) {
    // A metafile: its own view rectangle is the source.
    const Drawing& d = *o.picture;
    if (d.view_w <= 0 || d.view_h <= 0) return;
    // Maps the view rectangle onto the unit square: with view_x 10 and view_w 200, x = 10 goes to
    // 0 and x = 210 goes to 1.
    const Matrix fit{1 / d.view_w, 0, 0, 1 / d.view_h, -d.view_x / d.view_w, -d.view_y / d.view_h};
    MergeDrawing(gdi.drawing(), d, m.After(unit_to_world).After(fit), clip, budget);
    return;
  }
  if (o.image < 0 || o.width <= 0 || o.height <= 0) return;
  if (sw == 0 || sh == 0) sx = 0, sy = 0, sw = o.width, sh = o.height;
  // Unit square of the source part to the destination; the whole picture placed around it.
  const Matrix src{o.width / sw, 0, 0, o.height / sh, -sx / sw, -sy / sh};
  Element e;
  e.kind = Element::kImage;
  e.clip = clip;
  const bool whole = sx == 0 && sy == 0 && sw == o.width && sh == o.height;
  // A part is drawn by placing the whole picture larger and cutting it to the destination. For an
  // image 100 wide with source x 25 and width 50, `src` has scale 2 and offset -0.5, so pixel 25
  // lands at 0 and pixel 75 at 1. The cut applies to this element alone and leaves the state's
  // clip unchanged.
  if (!whole) {
    Path frame = RectPath(0, 0, 1, 1);
    TransformPath(frame, m.After(unit_to_world));
    e.clip = gdi.IntersectWith(clip, std::move(frame));
  }
  e.image.image = o.image;
  e.image.transform = m.After(unit_to_world).After(src);
  gdi.AddElement(std::move(e));
}

// The upper flag bits are switches whose meaning changes with the record type: 0x2000 closes the
// figure of a line record but sets the multiplication order of a transform record.
Result<void> EmfPlus::State::Record(uint16_t type, uint16_t flags, Reader& r) {
  const uint32_t low = flags & 0xFF;
  const bool compressed = flags & 0x4000;
  // A transform the drawing cannot be seen through is refused, as GDI+ does.
  auto usable = [](const Matrix& m) {
    return Finite(m.a) && Finite(m.b) && Finite(m.c) && Finite(m.d) && Finite(m.e) && Finite(m.f) &&
           std::abs(m.Det()) > 1e-12;
  };
  auto combine = [&](const Matrix& m) {
    // With the flag the new matrix acts after the present one, without it before. Under a world
    // scale of 2, a shift of 10 takes the point 0 to 20 without the flag and to 10 with it. An
    // unusable product leaves the world transform unchanged.
    const Matrix next = (flags & 0x2000) ? m.After(world) : world.After(m);
    if (usable(next)) world = next;
  };
  switch (type) {
    case 0x4001: {  // header
      VELARIX_CHECK(r.Skip(8));
      VELARIX_TRY(const uint32_t dx, r.U32());
      VELARIX_TRY(const uint32_t dy, r.U32());
      // Resolutions outside 1 to 99999 are ignored and the earlier value stays, so UnitToPixels
      // keeps a nonzero base.
      if (dx > 0 && dx < 100000) dpi_x = dx;
      if (dy > 0 && dy < 100000) dpi_y = dy;
      header = true;
      gdi.drawing().emf_plus = true;
      return {};
    }
    case 0x4004:
      get_dc = true;
      return {};
    case 0x4008:
      return ObjectRecord(flags, r.bytes());
    case 0x4009: {  // clear
      VELARIX_TRY(const uint32_t c, r.U32());
      const Drawing& d = gdi.drawing();
      Element e;
      e.clip = clip;
      // The view rectangle is in output space already, so the element is added directly and not
      // through Fill, which would transform it again.
      e.path = RectPath(d.view_x, d.view_y, d.view_w, d.view_h);
      e.fill.kind = Paint::kSolid;
      e.fill.color = Argb(c);
      if (d.view_w > 0) gdi.AddElement(std::move(e));
      return {};
    }
    case 0x400A:
    case 0x400B: {  // fill / draw rectangles
      // Only the fill form starts with a brush. The draw form names its pen in the flags, so
      // nothing is read here and the count comes first.
      VELARIX_TRY(const uint32_t brush, type == 0x400A ? r.U32() : Result<uint32_t>(0u));
      VELARIX_TRY(const uint32_t n, r.U32());
      VELARIX_TRY(const auto rects, ReadRects(r, n, compressed));
      Path p;
      for (const auto& q : rects) {
        Path one = RectPath(q[0], q[1], q[2], q[3]);
        p.commands.insert(p.commands.end(), one.commands.begin(), one.commands.end());
      }
      if (type == 0x400A) {
        Fill(std::move(p), BrushFor(flags, brush));
      } else {
        Draw(std::move(p), low);
      }
      return {};
    }
    case 0x400C: {  // fill polygon
      VELARIX_TRY(const uint32_t brush, r.U32());
      VELARIX_TRY(const uint32_t n, r.U32());
      VELARIX_TRY(const auto pts, ReadPoints(r, n, flags));
      Path p;
      for (size_t i = 0; i < pts.size(); ++i) i == 0 ? p.MoveTo(pts[i]) : p.LineTo(pts[i]);
      p.Close();
      Fill(std::move(p), BrushFor(flags, brush));
      return {};
    }
    case 0x400D: {  // lines
      VELARIX_TRY(const uint32_t n, r.U32());
      VELARIX_TRY(const auto pts, ReadPoints(r, n, flags));
      Path p;
      for (size_t i = 0; i < pts.size(); ++i) i == 0 ? p.MoveTo(pts[i]) : p.LineTo(pts[i]);
      if (flags & 0x2000) p.Close();
      Draw(std::move(p), low);
      return {};
    }
    case 0x400E:
    case 0x400F:
    case 0x4010:
    case 0x4011:
    case 0x4012: {  // ellipses, pies, arcs
      uint32_t brush = 0;
      if (type == 0x400E || type == 0x4010) {
        VELARIX_TRY(brush, r.U32());
      }
      double start = 0, sweep = 360;
      // Only pies and arcs carry angles; ellipses keep the full turn. The sweep is held to ten
      // turns, which matches the limit of 40 quarter-turn curves below.
      if (type >= 0x4010) {
        VELARIX_TRY(const float a, r.F32());
        VELARIX_TRY(const float s, r.F32());
        start = a, sweep = std::clamp<double>(s, -3600, 3600);
      }
      VELARIX_TRY(const auto rects, ReadRects(r, 1, compressed));
      const auto& q = rects[0];
      const double cx = q[0] + q[2] / 2, cy = q[1] + q[3] / 2, rx = q[2] / 2, ry = q[3] / 2;
      Path p;
      const double a0 = start * kPi / 180, sw = sweep * kPi / 180;
      // One curve for each quarter turn or part of one: 360 degrees gives 4 and 100 gives 2. The
      // 1e-9 keeps rounding from making 90 degrees count as two, and the lower bound of 1 keeps
      // the division below valid for a zero sweep.
      const int n = std::clamp(static_cast<int>(std::ceil(std::abs(sw) / (kPi / 2) - 1e-9)), 1, 40);
      // k is the usual handle length for an arc drawn as a cubic, about 0.5523 of the radius for a
      // quarter turn. A negative sweep makes both step and k negative, which turns the handles the
      // other way without a separate case.
      const double step = sw / n, k = 4.0 / 3.0 * std::tan(step / 4);
      auto at = [&](double a) { return Point{cx + rx * std::cos(a), cy + ry * std::sin(a)}; };
      const bool pie = type == 0x4010 || type == 0x4011;
      if (pie) {
        p.MoveTo({cx, cy});
        p.LineTo(at(a0));
      } else {
        p.MoveTo(at(a0));
      }
      for (int i = 0; i < n; ++i) {
        const double a = a0 + step * i, b = a + step;
        const Point s0 = at(a), e0 = at(b);
        p.CubicTo({s0.x - k * rx * std::sin(a), s0.y + k * ry * std::cos(a)},
                  {e0.x + k * rx * std::sin(b), e0.y - k * ry * std::cos(b)}, e0);
      }
      if (type != 0x4012) p.Close();
      if (type == 0x400E || type == 0x4010) {
        Fill(std::move(p), BrushFor(flags, brush));
      } else {
        Draw(std::move(p), low);
      }
      return {};
    }
    case 0x4013: {  // fill region
      VELARIX_TRY(const uint32_t brush, r.U32());
      if (low >= kObjects || objects[low].kind != PlusObject::kRegion) return {};
      const PlusObject& o = objects[low];
      Path p = o.infinite ? RectPath(-kFar, -kFar, 2 * kFar, 2 * kFar) : o.region;
      Fill(std::move(p), BrushFor(flags, brush));
      return {};
    }
    case 0x4014:
    case 0x4015: {  // fill / draw path
      VELARIX_TRY(const uint32_t v, r.U32());
      if (low >= kObjects || objects[low].kind != PlusObject::kPath) return {};
      Path p = objects[low].path;
      if (type == 0x4014) {
        Fill(std::move(p), BrushFor(flags, v));
      } else {
        Draw(std::move(p), v);
      }
      return {};
    }
    case 0x4016:
    case 0x4017:
    case 0x4018: {  // cardinal splines
      uint32_t brush = 0;
      if (type == 0x4016) {
        VELARIX_TRY(brush, r.U32());
      }
      VELARIX_TRY(const float tension, r.F32());
      uint32_t offset = 0, segments = 0;
      if (type == 0x4018) {
        VELARIX_TRY(offset, r.U32());
        VELARIX_TRY(segments, r.U32());
      }
      VELARIX_TRY(const uint32_t n, r.U32());
      VELARIX_TRY(const auto pts, ReadPoints(r, n, flags));
      if (pts.size() < 2) return {};
      // Type 0x4018 is the open curve; the other two join the last point to the first.
      const bool closed = type != 0x4018;
      // A third of the tension turns the distance between neighbours into a Bezier handle: tension
      // 0.5 gives 1/6. At 0 the handles sit on the points and the curve becomes straight lines.
      const double t = std::clamp<double>(tension, 0, 4) / 3;
      const size_t count = pts.size();
      // Supplies neighbours past the ends: a closed curve wraps, so -1 is the last point, while an
      // open one repeats its end point. The count is added before the second remainder because %
      // keeps the sign of a negative index.
      auto P = [&](int64_t i) -> const Point& {
        if (closed)
          return pts[static_cast<size_t>(((i % static_cast<int64_t>(count)) + count) % count)];
        return pts[static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(count) - 1))];
      };
      Path p;
      const size_t first = closed ? 0 : std::min<size_t>(offset, count - 1);
      // An open curve draws `segments` pieces from `offset`, or all that remain when the number is
      // 0, and stops at the last point. Of 5 points with offset 1 and 2 segments, curves start at
      // points 1 and 2.
      const size_t last =
          closed ? count : std::min<size_t>(first + (segments ? segments : count - 1), count - 1);
      p.MoveTo(P(static_cast<int64_t>(first)));
      for (size_t i = first; i < last; ++i) {
        const int64_t k = static_cast<int64_t>(i);
        const Point& p0 = P(k - 1);
        const Point& p1 = P(k);
        const Point& p2 = P(k + 1);
        const Point& p3 = P(k + 2);
        // Each handle runs parallel to the line between the neighbours on both sides. For open
        // points (0, 0), (6, 0), (6, 6) at t = 1/6, the first curve has the handles (1, 0) and (5,
        // -1).
        p.CubicTo({p1.x + t * (p2.x - p0.x), p1.y + t * (p2.y - p0.y)},
                  {p2.x - t * (p3.x - p1.x), p2.y - t * (p3.y - p1.y)}, p2);
      }
      if (closed) p.Close();
      if (type == 0x4016) {
        Fill(std::move(p), BrushFor(flags, brush));
      } else {
        Draw(std::move(p), low);
      }
      return {};
    }
    case 0x4019: {  // beziers
      VELARIX_TRY(const uint32_t n, r.U32());
      VELARIX_TRY(const auto pts, ReadPoints(r, n, flags));
      if (pts.size() < 4) return {};
      Path p;
      p.MoveTo(pts[0]);
      // Each curve takes three points after the shared start: 7 points make 2 curves, and points
      // left over at the end are ignored.
      for (size_t i = 1; i + 2 < pts.size(); i += 3) p.CubicTo(pts[i], pts[i + 1], pts[i + 2]);
      Draw(std::move(p), low);
      return {};
    }
    case 0x401A:
    case 0x401B: {  // images
      VELARIX_CHECK(r.Skip(4));
      VELARIX_TRY(const uint32_t unit, r.U32());
      VELARIX_TRY(const float sx, r.F32());
      VELARIX_TRY(const float sy, r.F32());
      VELARIX_TRY(const float sw, r.F32());
      VELARIX_TRY(const float sh, r.F32());
      if (low >= kObjects || objects[low].kind != PlusObject::kImage) return {};
      const PlusObject& o = objects[low];
      // Source units other than pixels are taken as pixels of the picture.
      (void)unit;
      // Both forms give a matrix from the unit square to world units. A rectangle sets scale and
      // offset; three points are the places of the corners (0, 0), (1, 0) and (0, 1), so the
      // picture may be turned or sheared.
      Matrix place;
      if (type == 0x401A) {
        VELARIX_TRY(const auto rects, ReadRects(r, 1, compressed));
        const auto& q = rects[0];
        place = {q[2], 0, 0, q[3], q[0], q[1]};
      } else {
        VELARIX_TRY(const uint32_t n, r.U32());
        if (n != 3) return MakeError("image destination is not three points");
        VELARIX_TRY(const auto pts, ReadPoints(r, 3, flags));
        place = {pts[1].x - pts[0].x,
                 pts[1].y - pts[0].y,
                 pts[2].x - pts[0].x,
                 pts[2].y - pts[0].y,
                 pts[0].x,
                 pts[0].y};
      }
      if (o.picture) {
        Picture(o, place, 0, 0, 0, 0);
      } else {
        Picture(o, place, sx, sy, sw, sh);
      }
      return {};
    }
    case 0x401C: {  // draw string
      VELARIX_TRY(const uint32_t brush, r.U32());
      VELARIX_TRY(const uint32_t format, r.U32());
      VELARIX_TRY(const uint32_t len, r.U32());
      VELARIX_TRY(const float x, r.F32());
      VELARIX_TRY(const float y, r.F32());
      VELARIX_TRY(const float w, r.F32());
      VELARIX_TRY(const float h, r.F32());
      if (static_cast<uint64_t>(len) * 2 > r.left())
        return MakeError("text longer than its record");
      std::u16string text;
      for (uint32_t i = 0; i < len; ++i) {
        VELARIX_TRY(const uint16_t c, r.U16());
        text.push_back(static_cast<char16_t>(c));
      }
      Text(text, {}, x, y, w, h, low, BrushFor(flags, brush), format);
      return {};
    }
    case 0x4036: {  // driver string
      VELARIX_TRY(const uint32_t brush, r.U32());
      VELARIX_TRY(const uint32_t options, r.U32());
      VELARIX_TRY(const uint32_t has_matrix, r.U32());
      VELARIX_TRY(const uint32_t n, r.U32());
      // Each glyph takes 2 bytes of code and 8 of position.
      if (static_cast<uint64_t>(n) * 10 > r.left()) return MakeError("glyphs beyond the record");
      std::u16string text;
      for (uint32_t i = 0; i < n; ++i) {
        VELARIX_TRY(const uint16_t c, r.U16());
        text.push_back(static_cast<char16_t>(c));
      }
      VELARIX_TRY(const auto pos, ReadPoints(r, n, 0));
      // Without the character-map flag these are glyph indices of a font we do not have.
      if (!(options & 0x0001)) return {};
      // Text reads the world transform from the state, so the record's own matrix is put there for
      // the call and taken out again after it.
      Matrix saved = world;
      if (has_matrix) {
        VELARIX_TRY(const Matrix m, ReadMatrix(r));
        if (usable(m)) world = world.After(m);
      }
      // The format id lies beyond the object table, so the run gets the default alignment.
      Text(text, pos, 0, 0, 0, 0, low, BrushFor(flags, brush), 0xFFFFFFFF);
      world = saved;
      return {};
    }
    case 0x4025:
    case 0x4027:
    case 0x4028: {  // save, begin container
      Matrix placement;
      if (type == 0x4027) {
        VELARIX_TRY(const auto rects, ReadRects(r, 2, false));
        const auto& d = rects[0];
        const auto& s = rects[1];
        // Maps the source rectangle to the destination: source (0, 0, 100, 50) and destination
        // (10, 20, 200, 100) give a scale of 2 and offsets of 10 and 20. A source without area
        // leaves the identity.
        if (s[2] != 0 && s[3] != 0) {
          const double kx = d[2] / s[2], ky = d[3] / s[3];
          placement = {kx, 0, 0, ky, d[0] - s[0] * kx, d[1] - s[1] * ky};
        }
      }
      VELARIX_TRY(const uint32_t id, r.U32());
      // Saving again under a known id replaces that entry, so it is allowed even at the limit.
      if (saved.size() >= kMaxStack && !saved.count(id)) return MakeError("too many saved states");
      saved[id] = {world, page_unit, page_scale, clip, container};
      if (type != 0x4025) {
        // A container starts from a fresh world transform inside its placement.
        container = container.After(world).After(placement);
        // The old world transform is now part of `container`, so it must be reset here or it would
        // be applied twice. Page unit and scale stay as they were.
        world = Matrix{};
      }
      return {};
    }
    case 0x4026:
    case 0x4029: {  // restore, end container
      VELARIX_TRY(const uint32_t id, r.U32());
      // The map is ordered by id, so the erase below drops this entry and those with higher ids;
      // an id can be restored again only after a new save. An unknown id changes nothing.
      auto it = saved.find(id);
      if (it == saved.end()) return {};
      world = it->second.world;
      page_unit = it->second.page_unit;
      page_scale = it->second.page_scale;
      clip = it->second.clip;
      container = it->second.container;
      // Later states are gone with this one.
      saved.erase(it, saved.end());
      return {};
    }
    case 0x402A: {
      VELARIX_TRY(const Matrix m, ReadMatrix(r));
      if (usable(m)) world = m;
      return {};
    }
    case 0x402B:
      world = Matrix{};
      return {};
    case 0x402C: {
      VELARIX_TRY(const Matrix m, ReadMatrix(r));
      combine(m);
      return {};
    }
    case 0x402D: {
      VELARIX_TRY(const float dx, r.F32());
      VELARIX_TRY(const float dy, r.F32());
      combine({1, 0, 0, 1, dx, dy});
      return {};
    }
    case 0x402E: {
      VELARIX_TRY(const float sx, r.F32());
      VELARIX_TRY(const float sy, r.F32());
      combine({sx, 0, 0, sy, 0, 0});
      return {};
    }
    case 0x402F: {
      VELARIX_TRY(const float deg, r.F32());
      const double a = deg * kPi / 180;
      // Positive angles turn from the x axis towards the y axis: 90 degrees takes (1, 0) to (0,
      // 1).
      combine({std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0});
      return {};
    }
    case 0x4030: {
      VELARIX_TRY(const float scale, r.F32());
      // A scale of zero would collapse all output to a point, so only finite positive values are
      // taken. The unit is set in either case.
      if (Finite(scale) && scale > 0) page_scale = scale;
      page_unit = low;
      return {};
    }
    case 0x4031:
      clip = -1;
      return {};
    case 0x4032: {
      VELARIX_TRY(const auto rects, ReadRects(r, 1, false));
      const auto& q = rects[0];
      Path p = RectPath(q[0], q[1], q[2], q[3]);
      TransformPath(p, ToOutput());
      SetClip(std::move(p), (flags >> 8) & 0x0F);
      return {};
    }
    case 0x4033: {
      if (low >= kObjects || objects[low].kind != PlusObject::kPath) return {};
      Path p = objects[low].path;
      TransformPath(p, ToOutput());
      SetClip(std::move(p), (flags >> 8) & 0x0F);
      return {};
    }
    case 0x4034: {
      if (low >= kObjects || objects[low].kind != PlusObject::kRegion) return {};
      Path p = objects[low].region;
      TransformPath(p, ToOutput());
      SetClip(std::move(p), (flags >> 8) & 0x0F, objects[low].infinite);
      return {};
    }
    case 0x4035: {
      VELARIX_TRY(const float dx, r.F32());
      VELARIX_TRY(const float dy, r.F32());
      if (clip < 0) return {};
      const Matrix m = ToOutput();
      Path p = gdi.drawing().clips[static_cast<size_t>(clip)].path;
      // The shift is a vector in world units, so only the linear part of the transform applies:
      // under a scale of 2, dx = 5 moves the clip by 10. The moved copy becomes a new clip with
      // the same parent.
      TransformPath(p, {1, 0, 0, 1, m.a * dx + m.c * dy, m.b * dx + m.d * dy});
      clip = gdi.PushClip(std::move(p), gdi.drawing().clips[static_cast<size_t>(clip)].parent);
      return {};
    }
    default:
      return {};
  }
}

// ---------------------------------------------------------------- nested drawings

void MergeDrawing(Drawing& out, const Drawing& picture, const Matrix& place, int clip,
                  Budget& budget) {
  // Each drawing of a picture is paid for before it is copied: a file that draws one large
  // picture many times runs out of budget, not of memory.
  uint64_t points = picture.clips.size(), bytes = 0;
  // One is added for each element and clip beside its path commands, so that items without a path
  // cost something too.
  for (const Element& e : picture.elements) points += e.path.commands.size() + 1;
  for (const Clip& c : picture.clips) points += c.path.commands.size();
  // Four thirds is the growth of data written as base64, with a fixed 64 for each image: 300 bytes
  // count as 464.
  for (const Image& img : picture.images) bytes += img.data.size() * 4 / 3 + 64;
  // Elements are only compared here and are spent one at a time in the loop below, so a picture
  // with more elements than remain is refused whole, before anything is added.
  if (budget.elements < picture.elements.size() || !budget.Spend(budget.points, points) ||
      !budget.Spend(budget.output_bytes, bytes)) {
    out.truncated = true;
    return;
  }
  // The source may be drawn again with another placement, so the changes are made to a copy, whose
  // parts can then be moved out.
  Drawing inner = picture;
  const double scale = std::sqrt(std::abs(place.Det()));
  // Indices inside the picture start at 0 and are shifted by what `out` held before: its image 0
  // becomes 3 when three images were there. Both bases must be taken before anything is appended.
  const int image_base = static_cast<int>(out.images.size());
  const int clip_base = static_cast<int>(out.clips.size());
  for (Image& img : inner.images) out.images.push_back(std::move(img));
  for (Clip& c : inner.clips) {
    TransformPath(c.path, place);
    // A clip without a parent hangs under the caller's clip, so the picture stays inside the area
    // it is placed in. The parent's depth is read from `out`, which needs parents to stand before
    // their children in the list.
    const int parent = c.parent >= 0 ? c.parent + clip_base : clip;
    const int depth = parent >= 0 ? out.clips[static_cast<size_t>(parent)].depth + 1 : 1;
    out.clips.push_back({parent, std::move(c.path), depth});
  }
  // Moves a paint's geometry along with its shape. A kind without a case here is left as it is.
  auto paint = [&](Paint& p) {
    if (p.kind == Paint::kPattern) {
      p.image += image_base;
      p.pattern = place.After(p.pattern);
    }
    if (p.kind == Paint::kLinear) p.from = place.Apply(p.from), p.to = place.Apply(p.to);
    if (p.kind == Paint::kRadial) p.center = place.Apply(p.center), p.radius *= scale;
  };
  for (Element& e : inner.elements) {
    if (!budget.Spend(budget.elements, 1)) {
      out.truncated = true;
      break;
    }
    e.clip = e.clip >= 0 ? e.clip + clip_base : clip;
    switch (e.kind) {
      case Element::kShape:
        TransformPath(e.path, place);
        paint(e.fill);
        paint(e.stroke.paint);
        // A hairline has no real width, so the placement does not scale it.
        if (!e.stroke.hairline) e.stroke.width *= scale;
        for (double& d : e.stroke.dashes) d *= scale;
        break;
      case Element::kText:
        // The size, origin and offsets of a run are in its own units before the transform, so
        // changing the matrix alone moves and scales them all.
        e.text.transform = place.After(e.text.transform);
        break;
      case Element::kImage:
        e.image.image += image_base;
        e.image.transform = place.After(e.image.transform);
        break;
    }
    out.elements.push_back(std::move(e));
  }
  if (inner.truncated) out.truncated = true;
}

}  // namespace velarix::metafile
