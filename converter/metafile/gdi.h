// The GDI device context as WMF and EMF playback changes it: objects, modes, the mapping
// from logical to output units, paths and clipping. The record readers (wmf.cpp, emf.cpp)
// call it in logical units; it adds finished shapes, text and pictures to the drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metafile/model.h"
#include "metafile/reader.h"

namespace velarix::metafile {

struct LogPen {
  uint32_t style = 0;  // PS_* style, end cap, join and type bits
  double width = 0;    // logical units; 0: one device pixel
  Color color;
  std::vector<double> user_dashes;  // PS_USERSTYLE, logical units
};

struct LogBrush {
  uint32_t style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN, BS_DIBPATTERN(PT)
  Color color;
  uint32_t hatch = 0;
  int image = -1;  // pattern brushes: Drawing::images
  int pattern_w = 8, pattern_h = 8;
  bool mono = false;  // a 1-bit pattern takes text and background colours
};

struct LogFont {
  std::u16string face;
  int32_t height = 0;      // logical units; < 0: character height, > 0: cell height
  int32_t escapement = 0;  // tenths of a degree, counter-clockwise
  int32_t weight = 400;
  bool italic = false, underline = false, strike = false;
  uint8_t charset = 0;
};

struct GdiObject {
  enum Kind : uint8_t { kEmpty, kPen, kBrush, kFont, kRegion, kPalette } kind = kEmpty;
  LogPen pen;
  LogBrush brush;
  LogFont font;
  Path region;  // logical units
};

// A point in logical units as the records give it.
struct LPoint {
  double x = 0, y = 0;
};

class Gdi {
 public:
  enum class Flavour { kWmf, kEmf };
  Gdi(Drawing& out, Budget& budget, Flavour flavour);

  // Reference device (EMF: pixels per millimetre of the recording device).
  void SetDevice(double px_per_mm_x, double px_per_mm_y);
  // WMF: the output rectangle every window is mapped onto.
  void SetWmfFrame(double x, double y, double w, double h);

  // Modes.
  void SetMapMode(uint32_t mode);
  void SetWindowOrg(LPoint p);
  void SetWindowExt(LPoint e);
  void SetViewportOrg(LPoint p);
  void SetViewportExt(LPoint e);
  void OffsetWindowOrg(LPoint d);
  void OffsetViewportOrg(LPoint d);
  void ScaleWindowExt(double xn, double xd, double yn, double yd);
  void ScaleViewportExt(double xn, double xd, double yn, double yd);
  void SetWorldTransform(const Matrix& m);
  void ModifyWorldTransform(const Matrix& m, uint32_t mode);
  void SetBkMode(uint32_t m) { dc_.bk_mode = m; }
  void SetBkColor(Color c) { dc_.bk_color = c; }
  void SetTextColor(Color c) { dc_.text_color = c; }
  void SetTextAlign(uint32_t a) { dc_.text_align = a; }
  void SetPolyFillMode(uint32_t m) { dc_.poly_fill = m; }
  void SetRop2(uint32_t r) { dc_.rop2 = r; }
  void SetArcDirection(uint32_t d) { dc_.clockwise = d == 2; }
  void SetMiterLimit(double m) { dc_.miter = m; }
  void SetTextJustification(double extra, uint32_t count) {
    dc_.justify_extra = extra;
    dc_.justify_count = count;
  }
  void SetCharExtra(double extra) { dc_.char_extra = extra; }

  void Save();
  void Restore(int32_t which);  // < 0: relative; > 0: absolute level

  // Objects. Indexes are the record's; stock objects have the high bit (EMF).
  void SetObjectCount(uint32_t n);
  uint32_t FirstFreeObject();  // WMF: the lowest free slot
  void PutObject(uint32_t index, GdiObject object);
  void SelectObject(uint32_t index);
  void DeleteObject(uint32_t index);
  const GdiObject* Object(uint32_t index) const;

  // Drawing, in logical units.
  void MoveTo(LPoint p);
  void LineTo(LPoint p);
  void Polyline(const std::vector<LPoint>& pts);
  void PolylineTo(const std::vector<LPoint>& pts);
  void Polygon(const std::vector<LPoint>& pts);
  void PolyPolygon(const std::vector<std::vector<LPoint>>& polys);
  void PolyPolyline(const std::vector<std::vector<LPoint>>& lines);
  void PolyBezier(const std::vector<LPoint>& pts);
  void PolyBezierTo(const std::vector<LPoint>& pts);
  void PolyDraw(const std::vector<LPoint>& pts, const std::vector<uint8_t>& types);
  void Rectangle(double l, double t, double r, double b);
  void RoundRect(double l, double t, double r, double b, double w, double h);
  void Ellipse(double l, double t, double r, double b);
  enum class ArcKind { kArc, kChord, kPie, kArcTo };
  void Arc(ArcKind kind, double l, double t, double r, double b, LPoint start, LPoint end);
  void AngleArc(LPoint center, double radius, double start_deg, double sweep_deg);
  void SetPixel(LPoint p, Color c);
  // Fills a logical rectangle with the selected brush under a raster operation (PatBlt).
  void PatBlt(double l, double t, double w, double h, uint32_t rop);
  void FillRegion(const Path& logical, const LogBrush& brush);
  void FrameRegion(const Path& logical, const LogBrush& brush, double w, double h);

  // Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  // FillPath, StrokePath and StrokeAndFillPath: the path ends in one shape.
  void PaintPath(bool fill, bool stroke);
  void SelectClipPath(uint32_t mode);
  void FlattenPath() {}
  void WidenPath() {}

  // Clipping. Rectangles in logical units; regions in device units (EMF) or logical (WMF).
  void IntersectClipRect(double l, double t, double r, double b);
  void ExcludeClipRect(double l, double t, double r, double b);
  void OffsetClip(double dx, double dy);
  void SelectClipRegion(const Path* device_region, uint32_t mode);  // null: no clip
  void SelectClipObject(uint32_t index);                            // WMF regions

  // Text: UTF-16 code units; dx in logical units (may be empty).
  struct TextOptions {
    uint32_t flags = 0;                       // ETO_*
    std::optional<std::vector<double>> rect;  // l t r b, logical
    double scale_x = 1, scale_y = 1;          // EMF exScale/eyScale (GM_COMPATIBLE)
  };
  void TextOut(LPoint at, const std::u16string& text, const std::vector<double>& dx,
               const TextOptions& options);

  // Pictures: the destination rectangle in logical units, the part of the bitmap drawn.
  void DrawBitmap(double x, double y, double w, double h, int image, double sx, double sy,
                  double sw, double sh, uint32_t rop);
  int AddImage(Image image);

  // Gradient fills (EMR_GRADIENTFILL).
  struct Vertex {
    LPoint p;
    Color c;
  };
  void GradientRect(const Vertex& a, const Vertex& b, bool vertical);
  void GradientTriangle(const Vertex& a, const Vertex& b, const Vertex& c);

  // Output helpers shared with EMF+.
  Matrix LogicalToOutput() const;
  Point Out(LPoint p) const { return LogicalToOutput().Apply({p.x, p.y}); }
  int clip() const { return dc_.clip; }
  const LogFont& font() const { return dc_.font; }
  // A clip region inside `parent` (-1: none); chains stay shallow (rectangles merge, a chain
  // past its depth limit keeps its outer clips).
  int PushClip(Path path, int parent);
  int IntersectWith(int parent, Path path);
  bool Budgeted(uint64_t points);
  void AddElement(Element e);
  // Bounds of everything drawn, in output units (for files without a usable frame).
  bool has_bounds() const { return bounds_set_; }
  void Bounds(double& x0, double& y0, double& x1, double& y1) const {
    x0 = bx0_, y0 = by0_, x1 = bx1_, y1 = by1_;
  }
  Drawing& drawing() { return out_; }
  // WMF: the frame every window maps onto, once known.
  bool WmfFrame(double& x, double& y, double& w, double& h) const {
    if (!wmf_frame_) return false;
    x = fx_, y = fy_, w = fw_, h = fh_;
    return true;
  }

  Budget& budget() { return budget_; }
  // A brush as a paint, with the DC's colours for hatches and mono patterns.
  Paint BrushPaint(const LogBrush& b) const;

 private:
  struct DC {
    uint32_t map_mode = 1;
    LPoint win_org{0, 0}, win_ext{1, 1}, vp_org{0, 0}, vp_ext{1, 1};
    bool win_org_set = false, win_ext_set = false;
    Matrix world;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    uint32_t pen_index = 0x80000007, brush_index = 0x80000000, font_index = 0x8000000D;
    Color text_color{0, 0, 0, 255}, bk_color{255, 255, 255, 255};
    uint32_t bk_mode = 2;  // OPAQUE
    uint32_t text_align = 0;
    uint32_t poly_fill = 1;  // ALTERNATE
    uint32_t rop2 = 13;      // R2_COPYPEN
    bool clockwise = false;
    double miter = 10;
    double justify_extra = 0, char_extra = 0;
    uint32_t justify_count = 0;
    int clip = -1;
    LPoint cur{0, 0};
  };

  Matrix PageTransform() const;
  Stroke PenStroke() const;
  Paint FillPaint() const;
  void EmitShape(Path path, bool fill, bool stroke);
  void EmitOrCollect(Path path, bool closed_fill);
  Path Transform(const std::vector<LPoint>& pts, bool close) const;
  void AddArcPoints(Path& p, double cx, double cy, double rx, double ry, double a0, double sweep,
                    bool move) const;
  void Grow(Point p);
  void GrowPath(const Path& p);

  Drawing& out_;
  Budget& budget_;
  Flavour flavour_;
  DC dc_;
  std::vector<DC> saved_;
  uint32_t dropped_saves_ = 0;
  std::vector<GdiObject> objects_;
  double px_mm_x_ = 96 / 25.4, px_mm_y_ = 96 / 25.4;
  bool wmf_frame_ = false;
  bool frame_from_window_ = false;
  double fx_ = 0, fy_ = 0, fw_ = 1, fh_ = 1;
  // The path bracket: points are taken to output units as they are recorded.
  bool in_path_ = false;
  Path path_;
  bool path_has_figure_ = false;
  bool bounds_set_ = false;
  double bx0_ = 0, by0_ = 0, bx1_ = 0, by1_ = 0;
};

// Colour from a COLORREF (0x00bbggrr).
inline Color ColorRef(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          255};
}

}  // namespace velarix::metafile
