/*
 * Turns GDI-style drawing calls, with EMF or WMF rules, into elements of a Drawing in output
 * coordinates. State calls change dc_, which Save and Restore stack; drawing calls map logical
 * points through LogicalToOutput, take paint from the selected pen and brush, and go through
 * EmitShape or AddElement, which charge the budget and widen the bounds. Between BeginPath and
 * EndPath, shapes collect in path_ instead, already mapped, until PaintPath or SelectClipPath
 * consumes them. Clips are linked entries in out_.clips named by index: a change appends a new
 * entry, so elements holding older indices keep their clip. When the budget runs out, the drawing
 * is marked truncated.
 */
#include "metafile/gdi.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/utf.h"
#include "metafile/text.h"

namespace velarix::metafile {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Saves past this limit are counted in dropped_saves_ instead of stored, so later Restore calls
// still pair with the right level.
constexpr size_t kMaxSaves = 1024;
constexpr uint32_t kMaxObjects = 65536;
// Limits the length of a parent chain in out_.clips, not the total number of clips.
constexpr int kMaxClipDepth = 16;
// Far enough outside any drawing to stand for "everywhere" in an excluding clip.
constexpr double kFar = 1e6;

// Besides NaN and infinity this refuses magnitudes of 1e12 and more, so that products of accepted
// values stay far from overflow.
bool Finite(double v) {
  return std::isfinite(v) && std::abs(v) < 1e12;
}

// The corners are joined in the order given and need not be axis-aligned. The result is one move,
// three lines and a close, the five-command shape that AsRect looks for.
Path RectPath(Point a, Point b, Point c, Point d) {
  Path p;
  p.MoveTo(a);
  p.LineTo(b);
  p.LineTo(c);
  p.LineTo(d);
  p.Close();
  return p;
}

// The rectangle of an axis-aligned four-corner path, if it is one.
bool AsRect(const Path& p, double& x0, double& y0, double& x1, double& y1) {
  // Exactly one closed four-corner figure qualifies. A path with a hole or a second figure has
  // more commands and must not be reduced to its bounds.
  if (p.commands.size() != 5 || p.commands[4].op != PathCommand::kClose) return false;
  const Point* q[4];
  for (int i = 0; i < 4; ++i) {
    if (p.commands[i].op != (i == 0 ? PathCommand::kMove : PathCommand::kLine)) return false;
    q[i] = &p.commands[i].p[0];
  }
  // The first edge may be horizontal (a) or vertical (b). The comparisons are exact, so a
  // rectangle turned even slightly by the transform is refused and gets clipped as a general path.
  const bool a =
      q[0]->y == q[1]->y && q[1]->x == q[2]->x && q[2]->y == q[3]->y && q[3]->x == q[0]->x;
  const bool b =
      q[0]->x == q[1]->x && q[1]->y == q[2]->y && q[2]->x == q[3]->x && q[3]->y == q[0]->y;
  if (!a && !b) return false;
  // Corners 0 and 2 are opposite each other, so three corners already hold both extremes of each
  // axis.
  x0 = std::min({q[0]->x, q[1]->x, q[2]->x}), x1 = std::max({q[0]->x, q[1]->x, q[2]->x});
  y0 = std::min({q[0]->y, q[1]->y, q[2]->y}), y1 = std::max({q[0]->y, q[1]->y, q[2]->y});
  return true;
}

}  // namespace

Gdi::Gdi(Drawing& out, Budget& budget, Flavour flavour)
    : out_(out), budget_(budget), flavour_(flavour) {
  // A new GDI device context starts with a black pen and a white brush.
  dc_.pen.color = {0, 0, 0, 255};
  dc_.brush.color = {255, 255, 255, 255};
}

// Output units per millimetre, used by the metric and inch map modes. Each axis is checked by
// itself, and a refused value leaves the earlier one in place.
void Gdi::SetDevice(double px_per_mm_x, double px_per_mm_y) {
  if (Finite(px_per_mm_x) && px_per_mm_x > 0.01) px_mm_x_ = px_per_mm_x;
  if (Finite(px_per_mm_y) && px_per_mm_y > 0.01) px_mm_y_ = px_per_mm_y;
}

void Gdi::SetWmfFrame(double x, double y, double w, double h) {
  // A zero size would later become a zero divisor in PageTransform, where the frame stands in for
  // a missing window extent.
  if (!Finite(x) || !Finite(y) || !Finite(w) || !Finite(h) || w == 0 || h == 0) return;
  wmf_frame_ = true;
  // The frame is stored with a positive size whatever the signs given: x = 100 with w = -40
  // becomes fx_ = 60 and fw_ = 40.
  fx_ = std::min(x, x + w), fy_ = std::min(y, y + h);
  fw_ = std::abs(w), fh_ = std::abs(h);
}

// ---------------------------------------------------------------- mapping

void Gdi::SetMapMode(uint32_t mode) {
  if (mode >= 1 && mode <= 8) dc_.map_mode = mode;
}
void Gdi::SetWindowOrg(LPoint p) {
  // A frame taken from the window's extent before its origin moves with that origin.
  if (flavour_ == Flavour::kWmf && frame_from_window_ && !dc_.win_org_set) {
    // Must run before win_org changes and win_org_set goes true, since this re-anchoring happens
    // only for the first origin.
    SetWmfFrame(p.x, p.y, dc_.win_ext.x, dc_.win_ext.y);
  }
  dc_.win_org = p;
  dc_.win_org_set = true;
}
void Gdi::SetWindowExt(LPoint e) {
  // PageTransform divides by the window extent, so a zero on either axis leaves the old extent
  // standing.
  if (e.x == 0 || e.y == 0) return;
  // Without placeable bounds the first window defines the frame. Later windows are then scaled
  // onto that same frame instead of changing it.
  if (flavour_ == Flavour::kWmf && !wmf_frame_) {
    SetWmfFrame(dc_.win_org.x, dc_.win_org.y, e.x, e.y);
    frame_from_window_ = true;
  }
  dc_.win_ext = e;
  dc_.win_ext_set = true;
}
void Gdi::SetViewportOrg(LPoint p) {
  dc_.vp_org = p;
}
void Gdi::SetViewportExt(LPoint e) {
  if (e.x == 0 || e.y == 0) return;
  dc_.vp_ext = e;
}
void Gdi::OffsetWindowOrg(LPoint d) {
  dc_.win_org = {dc_.win_org.x + d.x, dc_.win_org.y + d.y};
  // Marks the origin as set, so that PageTransform uses it for WMF rather than the frame's corner.
  dc_.win_org_set = true;
}
void Gdi::OffsetViewportOrg(LPoint d) {
  dc_.vp_org = {dc_.vp_org.x + d.x, dc_.vp_org.y + d.y};
}
void Gdi::ScaleWindowExt(double xn, double xd, double yn, double yd) {
  // Zero denominators cannot be divided by, and zero numerators would make a zero extent. Going
  // through SetWindowExt keeps the WMF frame logic in force.
  if (xd == 0 || yd == 0 || xn == 0 || yn == 0) return;
  SetWindowExt({dc_.win_ext.x * xn / xd, dc_.win_ext.y * yn / yd});
}
void Gdi::ScaleViewportExt(double xn, double xd, double yn, double yd) {
  if (xd == 0 || yd == 0 || xn == 0 || yn == 0) return;
  SetViewportExt({dc_.vp_ext.x * xn / xd, dc_.vp_ext.y * yn / yd});
}

void Gdi::SetWorldTransform(const Matrix& m) {
  // A singular or broken transform would fold the drawing into a line; GDI refuses it too.
  if (!Finite(m.a) || !Finite(m.b) || !Finite(m.c) || !Finite(m.d) || !Finite(m.e) ||
      !Finite(m.f) || std::abs(m.Det()) < 1e-12) {
    return;
  }
  dc_.world = m;
}

// The order matters: with a current shift by 10 and m a scale by 2, mode 2 maps x to 2x + 10,
// while mode 3 maps it to 2x + 20. Products go through SetWorldTransform, so a singular result
// leaves the current transform unchanged.
void Gdi::ModifyWorldTransform(const Matrix& m, uint32_t mode) {
  switch (mode) {
    case 1:  // MWT_IDENTITY
      dc_.world = Matrix{};
      break;
    case 2:  // MWT_LEFTMULTIPLY: m first, then the current transform
      SetWorldTransform(dc_.world.After(m));
      break;
    case 3:  // MWT_RIGHTMULTIPLY
      SetWorldTransform(m.After(dc_.world));
      break;
    case 4:  // MWT_SET
      SetWorldTransform(m);
      break;
    default:
      break;
  }
}

// Builds the scale and offset from page units to output units; the world transform is not part of
// it. The window origin lands on the viewport origin, or for WMF on the frame's corner, because
// the offset is ox - wx * sx.
Matrix Gdi::PageTransform() const {
  double sx = 1, sy = 1, ox = 0, oy = 0, wx = dc_.win_org.x, wy = dc_.win_org.y;
  if (flavour_ == Flavour::kWmf) {
    // Every window is mapped onto the picture's frame (the placeable bounds, or else the
    // first window the file sets); before any window, logical units are output units.
    if (!wmf_frame_) return Matrix{};
    // With no origin or extent set, the frame itself serves as the window, which gives a scale of
    // 1 and no shift.
    if (!dc_.win_org_set) wx = fx_, wy = fy_;
    const double ex = dc_.win_ext_set ? dc_.win_ext.x : fw_;
    const double ey = dc_.win_ext_set ? dc_.win_ext.y : fh_;
    if (dc_.map_mode == 1 && !dc_.win_ext_set) {
      sx = sy = 1;
    } else {
      // For a frame 1000 wide at 0 and a window 2000 wide at 100, sx is 0.5 and the offset is -50,
      // so logical 100 lands on 0 and 2100 on 1000. A negative extent makes the scale negative and
      // flips the axis.
      sx = fw_ / ex, sy = fh_ / ey;
      if (dc_.map_mode == 7) {
        // Mode 7 keeps equal scales on both axes by taking the smaller one, so the window still
        // fits. The signs survive: 2 and -3 become 2 and -2.
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx), sy = std::copysign(m, sy);
      }
    }
    ox = fx_, oy = fy_;
    return {sx, 0, 0, sy, ox - wx * sx, oy - wy * sy};
  }
  switch (dc_.map_mode) {
    case 2:  // MM_LOMETRIC: 0.1 mm, y up
      sx = 0.1 * px_mm_x_, sy = -0.1 * px_mm_y_;
      break;
    case 3:  // MM_HIMETRIC: 0.01 mm
      sx = 0.01 * px_mm_x_, sy = -0.01 * px_mm_y_;
      break;
    case 4:  // MM_LOENGLISH: 0.01 in
      // 0.01 inch is 0.254 mm, and the device resolution turns millimetres into output units. The
      // negative y scale turns the upward axis of these modes into the output's downward one.
      sx = 0.254 * px_mm_x_, sy = -0.254 * px_mm_y_;
      break;
    case 5:  // MM_HIENGLISH: 0.001 in
      sx = 0.0254 * px_mm_x_, sy = -0.0254 * px_mm_y_;
      break;
    case 6:  // MM_TWIPS
      sx = 25.4 / 1440 * px_mm_x_, sy = -25.4 / 1440 * px_mm_y_;
      break;
    case 7:
    case 8: {
      // Only modes 7 and 8 read the extents. The setters refuse zero, so an extent set through
      // them is a valid divisor.
      sx = dc_.vp_ext.x / dc_.win_ext.x, sy = dc_.vp_ext.y / dc_.win_ext.y;
      if (dc_.map_mode == 7) {
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx), sy = std::copysign(m, sy);
      }
      break;
    }
    default:
      break;
  }
  ox = dc_.vp_org.x, oy = dc_.vp_org.y;
  return {sx, 0, 0, sy, ox - wx * sx, oy - wy * sy};
}

Matrix Gdi::LogicalToOutput() const {
  // The world transform is applied first and the page mapping second; After reads from right to
  // left.
  return PageTransform().After(dc_.world);
}

// ---------------------------------------------------------------- state

void Gdi::Save() {
  if (saved_.size() >= kMaxSaves) {
    // Only the count is kept, so a file that saves without end costs no memory, yet its Restore
    // calls still find their level.
    ++dropped_saves_;
    return;
  }
  saved_.push_back(dc_);
}

void Gdi::Restore(int32_t which) {
  // Levels are counted from 1 for the first save; -1 is the last one.
  int64_t total = static_cast<int64_t>(saved_.size()) + dropped_saves_;
  // Turns both numberings into a zero-based level. With five saves, -1 gives 4 and 2 gives 1; 0
  // and levels outside the stack are ignored.
  int64_t target = which < 0 ? total + which : static_cast<int64_t>(which) - 1;
  if (which == 0 || target < 0 || target >= total) return;
  while (total > target + 1 && dropped_saves_ > 0) --dropped_saves_, --total;
  // Dropped saves lie above the stored ones and go first, in the loop before this. The stack is
  // then cut so that the wanted level is on top: for target 1 two entries remain, the second is
  // restored and one is left.
  if (total > target + 1) saved_.resize(static_cast<size_t>(target + 1));
  // The wanted level was itself never stored, so there is nothing to bring back; the state stays
  // and the level is only counted off.
  if (dropped_saves_ > 0) {
    --dropped_saves_;
    return;
  }
  if (saved_.empty()) return;
  dc_ = std::move(saved_.back());
  saved_.pop_back();
}

void Gdi::SetObjectCount(uint32_t n) {
  // The cap keeps a count read from a file from reserving a huge table. Shrinking the table
  // discards the objects past the new end.
  objects_.resize(std::min(n, kMaxObjects));
}

// Finds the lowest empty slot, which is how WMF numbers its objects. The slot stays empty until
// PutObject fills it, so a second call before that returns the same index.
uint32_t Gdi::FirstFreeObject() {
  for (uint32_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i].kind == GdiObject::kEmpty) return i;
  }
  if (objects_.size() < kMaxObjects) objects_.emplace_back();
  return static_cast<uint32_t>(objects_.size() - 1);
}

void Gdi::PutObject(uint32_t index, GdiObject object) {
  if (index >= kMaxObjects) return;
  // Indices may arrive in any order; a gap is filled with default objects, and the limit above
  // bounds how far the table can grow.
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
}

// The pointer points into objects_, so it must not be kept across PutObject, FirstFreeObject or
// SetObjectCount, which may reallocate the table.
const GdiObject* Gdi::Object(uint32_t index) const {
  if (index >= objects_.size() || objects_[index].kind == GdiObject::kEmpty) return nullptr;
  return &objects_[index];
}

void Gdi::SelectObject(uint32_t index) {
  // The high bit marks a stock object, which has no slot in the table: 0x80000002 is stock object
  // 2, the grey brush with level 128.
  if (index & 0x80000000u) {
    const uint32_t stock = index & 0x7FFFFFFF;
    LogBrush brush;
    LogPen pen;
    switch (stock) {
      case 0:    // WHITE_BRUSH
      case 1:    // LTGRAY_BRUSH
      case 2:    // GRAY_BRUSH
      case 3:    // DKGRAY_BRUSH
      case 4: {  // BLACK_BRUSH
        static constexpr uint8_t kGrey[] = {255, 192, 128, 64, 0};
        brush.color = {kGrey[stock], kGrey[stock], kGrey[stock], 255};
        dc_.brush = brush;
        break;
      }
      case 5:  // NULL_BRUSH
        brush.style = 1;
        dc_.brush = brush;
        break;
      case 6:  // WHITE_PEN
        pen.color = {255, 255, 255, 255};
        dc_.pen = pen;
        break;
      case 7:  // BLACK_PEN
        dc_.pen = pen;
        break;
      case 8:  // NULL_PEN
        // Style 5 is PS_NULL, for which PenStroke returns before setting a paint.
        pen.style = 5;
        dc_.pen = pen;
        break;
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 16:
      case 17:  // the fonts
        dc_.font = LogFont{};
        if (stock == 10 || stock == 11 || stock == 16) dc_.font.face = u"Courier New";
        break;
      case 18:  // DC_BRUSH
        dc_.brush = LogBrush{};
        break;
      case 19:  // DC_PEN
        dc_.pen = LogPen{};
        break;
      default:
        break;
    }
    return;
  }
  const GdiObject* o = Object(index);
  if (!o) return;
  switch (o->kind) {
    case GdiObject::kPen:
      // The pen, like the brush and font below, is copied into dc_. Deleting or replacing the
      // object later does not change what is selected.
      dc_.pen = o->pen;
      break;
    case GdiObject::kBrush:
      dc_.brush = o->brush;
      break;
    case GdiObject::kFont:
      dc_.font = o->font;
      break;
    case GdiObject::kRegion:
      SelectClipObject(index);
      break;
    default:
      break;
  }
}

void Gdi::DeleteObject(uint32_t index) {
  if (index < objects_.size()) objects_[index] = GdiObject{};
}

// ---------------------------------------------------------------- paint

Paint Gdi::BrushPaint(const LogBrush& b) const {
  Paint p;
  switch (b.style) {
    case 0:
      p.kind = Paint::kSolid;
      p.color = b.color;
      break;
    case 2:
      p.kind = Paint::kHatch;
      p.color = b.color;
      p.hatch = static_cast<int>(b.hatch);
      p.back = dc_.bk_color;
      p.opaque_back = dc_.bk_mode == 2;
      break;
    case 3:
    case 5:
    case 6:
      // A pattern brush without a stored image falls back to its plain colour.
      if (b.image < 0) {
        p.kind = Paint::kSolid;
        p.color = b.color;
        break;
      }
      p.kind = Paint::kPattern;
      p.image = b.image;
      p.tile_w = b.pattern_w;
      p.tile_h = b.pattern_h;
      break;
    default:
      break;
  }
  return p;
}

Paint Gdi::FillPaint() const {
  Paint p = BrushPaint(dc_.brush);
  // R2_BLACK (1) and R2_WHITE (16) ignore the brush's colour.
  if (dc_.rop2 == 1) p.color = {0, 0, 0, 255};
  if (dc_.rop2 == 16) p.color = {255, 255, 255, 255};
  return p;
}

// Builds the stroke in output units from the pen and the transform in force now, so it has to be
// called at the time of drawing, not when the pen is selected.
Stroke Gdi::PenStroke() const {
  Stroke s;
  const uint32_t style = dc_.pen.style & 0x0F;
  if (style == 5 || dc_.rop2 == 11) return s;  // PS_NULL, R2_NOP
  s.paint.kind = Paint::kSolid;
  s.paint.color = dc_.pen.color;
  if (dc_.rop2 == 1) s.paint.color = {0, 0, 0, 255};
  if (dc_.rop2 == 16) s.paint.color = {255, 255, 255, 255};
  const Matrix m = LogicalToOutput();
  // A single width has to stand for both axes, so the scale is the geometric mean: 2 across and 8
  // down give a determinant of 16 and a scale of 4, and a pen 3 wide becomes 12.
  const double scale = std::sqrt(std::abs(m.Det()));
  const bool geometric = (dc_.pen.style & 0x00010000u) != 0;
  double w = dc_.pen.width * scale;
  // Zero width means the thinnest line. In EMF a cosmetic pen also never gets thinner than one
  // output unit, while geometric pens and WMF pens keep a scaled width below 1.
  if (dc_.pen.width <= 0 || (!geometric && w < 1 && flavour_ == Flavour::kEmf)) {
    s.hairline = true;
    w = 1;
  }
  s.width = w;
  switch (dc_.pen.style & 0x0F00) {
    case 0x0100:
      s.cap = Stroke::kSquare;
      break;
    case 0x0200:
      s.cap = Stroke::kButt;
      break;
    default:
      s.cap = Stroke::kRound;
  }
  switch (dc_.pen.style & 0xF000) {
    case 0x1000:
      s.join = Stroke::kBevel;
      break;
    case 0x2000:
      s.join = Stroke::kMiter;
      break;
    default:
      s.join = Stroke::kRoundJoin;
  }
  s.miter = dc_.miter;
  // Dash lengths are multiples of the line width, so patterns keep their look on thick pens. The
  // tiny minimum keeps them above zero when the width vanishes.
  const double unit = s.hairline ? 1 : std::max(w, 1e-9);
  switch (style) {
    case 1:
      s.dashes = {6 * unit, 2 * unit};
      break;
    case 2:
      s.dashes = {unit, unit};
      break;
    case 3:
      s.dashes = {6 * unit, 2 * unit, unit, 2 * unit};
      break;
    case 4:
      s.dashes = {6 * unit, 2 * unit, unit, 2 * unit, unit, 2 * unit};
      break;
    case 7:
      for (double d : dc_.pen.user_dashes) s.dashes.push_back(std::max(d * scale, 0.0));
      if (s.dashes.size() % 2) s.dashes.insert(s.dashes.end(), s.dashes.begin(), s.dashes.end());
      break;
    default:
      break;
  }
  // Round caps would reach half a width past each dash end: with a width of 4, the dotted pattern
  // of 4 on and 4 off would lose its whole gap.
  if (!s.dashes.empty() && s.cap == Stroke::kRound) s.cap = Stroke::kButt;
  return s;
}

// ---------------------------------------------------------------- output

bool Gdi::Budgeted(uint64_t points) {
  // The element is charged before its points; if the first charge is refused, the second is not
  // tried.
  if (!budget_.Spend(budget_.elements, 1) || !budget_.Spend(budget_.points, points)) {
    out_.truncated = true;
    return false;
  }
  return true;
}

// One bad coordinate would spoil the bounds for the whole drawing, so non-finite or huge points
// are left out. The first accepted point sets both corners.
void Gdi::Grow(Point p) {
  if (!Finite(p.x) || !Finite(p.y)) return;
  if (!bounds_set_) {
    bx0_ = bx1_ = p.x, by0_ = by1_ = p.y;
    bounds_set_ = true;
    return;
  }
  bx0_ = std::min(bx0_, p.x), bx1_ = std::max(bx1_, p.x);
  by0_ = std::min(by0_, p.y), by1_ = std::max(by1_, p.y);
}

void Gdi::GrowPath(const Path& p) {
  for (const PathCommand& c : p.commands) {
    if (c.op == PathCommand::kClose) continue;
    Grow(c.p[0]);
    // A cubic lies within the hull of its end and control points, so taking in the controls may
    // make the bounds too large but never cuts the curve.
    if (c.op == PathCommand::kCubic) Grow(c.p[1]), Grow(c.p[2]);
  }
}

void Gdi::AddElement(Element e) {
  // The extra 1 makes elements without a path, such as text and images, cost something as well.
  if (!Budgeted(e.path.commands.size() + 1)) return;
  if (e.kind == Element::kShape) GrowPath(e.path);
  // Only the anchor point counts for text, as glyph widths are not known here.
  if (e.kind == Element::kText) Grow(e.text.transform.Apply(e.text.origin));
  if (e.kind == Element::kImage) {
    // An image's transform maps the unit square onto its place, so the four corners give its
    // extent even when it is rotated.
    for (Point q : {Point{0, 0}, Point{1, 0}, Point{0, 1}, Point{1, 1}}) {
      Grow(e.image.transform.Apply(q));
    }
  }
  out_.elements.push_back(std::move(e));
}

// Expects a path already in output coordinates. Inside a path bracket, fill and stroke are
// ignored: the commands are only recorded, and PaintPath decides later how they are painted.
void Gdi::EmitShape(Path path, bool fill, bool stroke) {
  if (path.empty()) return;
  if (in_path_) {
    if (!budget_.Spend(budget_.points, path.commands.size())) {
      out_.truncated = true;
      return;
    }
    path_.commands.insert(path_.commands.end(), path.commands.begin(), path.commands.end());
    path_has_figure_ = true;
    return;
  }
  if (dc_.rop2 == 11) return;
  Element e;
  e.kind = Element::kShape;
  e.clip = dc_.clip;
  // Fill mode 1 is ALTERNATE, the even-odd rule. It is read now, so changing the mode affects
  // later shapes only.
  path.even_odd = dc_.poly_fill == 1;
  e.path = std::move(path);
  if (fill) e.fill = FillPaint();
  if (stroke) e.stroke = PenStroke();
  // With a null brush and a null pen nothing would show, so no element or budget is spent.
  if (e.fill.kind == Paint::kNone && e.stroke.paint.kind == Paint::kNone) return;
  AddElement(std::move(e));
}

// An empty list gives an empty path, which EmitShape drops.
Path Gdi::Transform(const std::vector<LPoint>& pts, bool close) const {
  const Matrix m = LogicalToOutput();
  Path p;
  p.commands.reserve(pts.size() + 1);
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point q = m.Apply({pts[i].x, pts[i].y});
    if (i == 0) {
      p.MoveTo(q);
    } else {
      p.LineTo(q);
    }
  }
  if (close && !pts.empty()) p.Close();
  return p;
}

// ---------------------------------------------------------------- lines and shapes

void Gdi::MoveTo(LPoint p) {
  dc_.cur = p;
  if (in_path_) {
    path_.MoveTo(Out(p));
    path_has_figure_ = true;
  }
}

void Gdi::LineTo(LPoint p) {
  if (in_path_) {
    // After BeginPath or CloseFigure no figure is open, so the line first has to start one at the
    // current point.
    if (!path_has_figure_) path_.MoveTo(Out(dc_.cur));
    path_.LineTo(Out(p));
    path_has_figure_ = true;
    dc_.cur = p;
    return;
  }
  // Runs of LineTo with the same pen become one polyline.
  const Point from = Out(dc_.cur), to = Out(p);
  dc_.cur = p;
  if (!out_.elements.empty()) {
    Element& last = out_.elements.back();
    // The last element can take the line only if it is an unfilled shape under the same clip that
    // ends in a line exactly at this start. The exact comparison works because both points come
    // from the same logical position and mapping.
    if (last.kind == Element::kShape && last.fill.kind == Paint::kNone && last.clip == dc_.clip &&
        !last.path.commands.empty() && last.path.commands.back().op == PathCommand::kLine &&
        last.path.commands.back().p[0].x == from.x && last.path.commands.back().p[0].y == from.y) {
      const Stroke s = PenStroke();
      // The points charge stands last, so it is made only when colour, width and dashes all match.
      // If it is refused, the line falls through to a new element, where EmitShape does its own
      // charging.
      if (s.paint.kind == Paint::kSolid && last.stroke.paint.kind == Paint::kSolid &&
          s.paint.color == last.stroke.paint.color && s.width == last.stroke.width &&
          s.dashes == last.stroke.dashes && budget_.Spend(budget_.points, 1)) {
        last.path.LineTo(to);
        Grow(to);
        return;
      }
    }
  }
  Path path;
  path.MoveTo(from);
  path.LineTo(to);
  EmitShape(std::move(path), false, true);
}

void Gdi::Polyline(const std::vector<LPoint>& pts) {
  if (pts.size() < 2) return;
  EmitShape(Transform(pts, false), false, true);
}

void Gdi::PolylineTo(const std::vector<LPoint>& pts) {
  if (pts.empty()) return;
  std::vector<LPoint> all;
  all.reserve(pts.size() + 1);
  // The current point is put in front, because the run starts there and not at the first point
  // given.
  all.push_back(dc_.cur);
  all.insert(all.end(), pts.begin(), pts.end());
  dc_.cur = pts.back();
  if (in_path_) {
    Path p = Transform(all, false);
    // The recorded figure is already open, so the leading move is removed; keeping it would break
    // the figure in two.
    if (path_has_figure_) p.commands.erase(p.commands.begin());
    EmitShape(std::move(p), false, true);
    return;
  }
  EmitShape(Transform(all, false), false, true);
}

void Gdi::Polygon(const std::vector<LPoint>& pts) {
  if (pts.size() < 2) return;
  EmitShape(Transform(pts, true), true, true);
}

void Gdi::PolyPolygon(const std::vector<std::vector<LPoint>>& polys) {
  // The polygons share one path so that the fill rule works across them and inner rings can become
  // holes. As separate elements they would simply paint over each other.
  Path all;
  for (const auto& poly : polys) {
    if (poly.size() < 2) continue;
    Path p = Transform(poly, true);
    all.commands.insert(all.commands.end(), p.commands.begin(), p.commands.end());
  }
  EmitShape(std::move(all), true, true);
}

void Gdi::PolyPolyline(const std::vector<std::vector<LPoint>>& lines) {
  Path all;
  for (const auto& line : lines) {
    if (line.size() < 2) continue;
    Path p = Transform(line, false);
    all.commands.insert(all.commands.end(), p.commands.begin(), p.commands.end());
  }
  EmitShape(std::move(all), false, true);
}

void Gdi::PolyBezier(const std::vector<LPoint>& pts) {
  if (pts.size() < 4) return;
  const Matrix m = LogicalToOutput();
  auto o = [&](const LPoint& q) { return m.Apply({q.x, q.y}); };
  Path p;
  p.MoveTo(o(pts[0]));
  // After the start point each curve takes two controls and an end: 7 points give curves at i = 1
  // and i = 4. Leftover points that do not make a full curve are not drawn.
  for (size_t i = 1; i + 2 < pts.size(); i += 3) p.CubicTo(o(pts[i]), o(pts[i + 1]), o(pts[i + 2]));
  dc_.cur = pts.back();
  EmitShape(std::move(p), false, true);
}

void Gdi::PolyBezierTo(const std::vector<LPoint>& pts) {
  if (pts.size() < 3) return;
  const Matrix m = LogicalToOutput();
  auto o = [&](const LPoint& q) { return m.Apply({q.x, q.y}); };
  Path p;
  if (!(in_path_ && path_has_figure_)) p.MoveTo(o(dc_.cur));
  for (size_t i = 0; i + 2 < pts.size(); i += 3) p.CubicTo(o(pts[i]), o(pts[i + 1]), o(pts[i + 2]));
  // The end of the last full curve: with 7 points two curves are drawn and the index is 7 / 3 * 3
  // - 1 = 5.
  dc_.cur = pts[(pts.size() / 3) * 3 - 1];
  EmitShape(std::move(p), false, true);
}

void Gdi::PolyDraw(const std::vector<LPoint>& pts, const std::vector<uint8_t>& types) {
  const Matrix m = LogicalToOutput();
  auto o = [&](const LPoint& q) { return m.Apply({q.x, q.y}); };
  Path p;
  bool open = in_path_ && path_has_figure_;
  if (!open) p.MoveTo(o(dc_.cur));
  for (size_t i = 0; i < pts.size() && i < types.size(); ++i) {
    // Bit 0 is the close flag, so it is masked off before the kind of point is compared.
    const uint8_t t = types[i] & 0x06;
    if (t == 0x06) {  // PT_MOVETO
      p.MoveTo(o(pts[i]));
    } else if (t == 0x04 && i + 2 < pts.size()) {  // PT_BEZIERTO: three points
      p.CubicTo(o(pts[i]), o(pts[i + 1]), o(pts[i + 2]));
      // Steps to the curve's end point, so that the current point and the close flag below are
      // taken from the last of the three points.
      i += 2;
    } else {
      p.LineTo(o(pts[i]));
    }
    dc_.cur = pts[std::min(i, pts.size() - 1)];
    // Only the point count was checked for a curve, so the index is held within types, which may
    // be shorter.
    if (types[std::min(i, types.size() - 1)] & 0x01) p.Close();
  }
  EmitShape(std::move(p), false, true);
}

void Gdi::Rectangle(double l, double t, double r, double b) {
  EmitShape(Transform({{l, t}, {r, t}, {r, b}, {l, b}}, true), true, true);
}

// Appends an elliptical arc as cubic curves, angles in radians and growing from x towards y.
// Controls are worked out in logical space and then mapped, which is exact for an affine
// transform, so rotated and sheared ellipses come out right. With move false, a line joins the
// previous point to the arc's start.
void Gdi::AddArcPoints(Path& p, double cx, double cy, double rx, double ry, double a0, double sweep,
                       bool move) const {
  const Matrix m = LogicalToOutput();
  auto at = [&](double a) { return LPoint{cx + rx * std::cos(a), cy + ry * std::sin(a)}; };
  auto o = [&](LPoint q) { return m.Apply({q.x, q.y}); };
  // One curve per quarter turn: a full ellipse gives 4, and the 1e-9 keeps rounding from making it
  // 5.
  const int n = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)), 1, 8);
  const double step = sweep / n;
  // The usual control distance for a circular arc, about 0.5523 of the radius for a quarter turn.
  // It turns negative with the step, so the same formulas serve both directions.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  LPoint prev = at(a0);
  if (move) {
    p.MoveTo(o(prev));
  } else {
    p.LineTo(o(prev));
  }
  for (int i = 0; i < n; ++i) {
    const double a = a0 + step * i, b = a + step;
    const LPoint end = at(b);
    const LPoint c1{prev.x - k * rx * std::sin(a), prev.y + k * ry * std::cos(a)};
    const LPoint c2{end.x + k * rx * std::sin(b), end.y - k * ry * std::cos(b)};
    p.CubicTo(o(c1), o(c2), o(end));
    prev = end;
  }
}

void Gdi::Ellipse(double l, double t, double r, double b) {
  Path p;
  // Halved absolute differences make the corners valid in any order.
  AddArcPoints(p, (l + r) / 2, (t + b) / 2, std::abs(r - l) / 2, std::abs(b - t) / 2, 0, 2 * kPi,
               true);
  p.Close();
  EmitShape(std::move(p), true, true);
}

void Gdi::RoundRect(double l, double t, double r, double b, double w, double h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // w and h are the full size of the corner ellipse. A box of 100 by 40 with w = h = 60 gets rx =
  // 30 but ry = 20, so opposite corners never overlap.
  const double rx = std::min(std::abs(w) / 2, (r - l) / 2),
               ry = std::min(std::abs(h) / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    Rectangle(l, t, r, b);
    return;
  }
  Path p;
  // The corners run top right, bottom right, bottom left, top left. Only the first one moves; the
  // others begin with a line, which draws the straight sides, and Close adds the top edge.
  AddArcPoints(p, r - rx, t + ry, rx, ry, -kPi / 2, kPi / 2, true);
  AddArcPoints(p, r - rx, b - ry, rx, ry, 0, kPi / 2, false);
  AddArcPoints(p, l + rx, b - ry, rx, ry, kPi / 2, kPi / 2, false);
  AddArcPoints(p, l + rx, t + ry, rx, ry, kPi, kPi / 2, false);
  p.Close();
  EmitShape(std::move(p), true, true);
}

void Gdi::Arc(ArcKind kind, double l, double t, double r, double b, LPoint start, LPoint end) {
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  // Start and end only give directions from the centre. Dividing by the radii first turns them
  // into the ellipse's own parameter angles, which differ from the plain angles when rx and ry
  // differ.
  const double a0 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
  const double a1 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
  // Counter-clockwise as seen on the output (y down), unless the arc direction says otherwise.
  bool clockwise = dc_.clockwise;
  // A mapping that mirrors one axis reverses the turning sense, so the logical sweep must run the
  // other way to look the same on the output.
  if (LogicalToOutput().Det() < 0) clockwise = !clockwise;
  double sweep = a1 - a0;
  if (clockwise) {
    if (sweep <= 0) sweep += 2 * kPi;
  } else {
    if (sweep >= 0) sweep -= 2 * kPi;
  }
  Path p;
  const bool has_figure = in_path_ && path_has_figure_;
  if (kind == ArcKind::kPie) {
    p.MoveTo(Out({cx, cy}));
    AddArcPoints(p, cx, cy, rx, ry, a0, sweep, false);
    p.Close();
  } else if (kind == ArcKind::kArcTo) {
    if (!has_figure) p.MoveTo(Out(dc_.cur));
    AddArcPoints(p, cx, cy, rx, ry, a0, sweep, false);
    // Only ArcTo moves the current point, to the arc's computed end and not to the end argument,
    // which need not lie on the ellipse.
    dc_.cur = {cx + rx * std::cos(a0 + sweep), cy + ry * std::sin(a0 + sweep)};
  } else {
    AddArcPoints(p, cx, cy, rx, ry, a0, sweep, true);
    if (kind == ArcKind::kChord) p.Close();
  }
  const bool filled = kind == ArcKind::kChord || kind == ArcKind::kPie;
  EmitShape(std::move(p), filled, true);
}

void Gdi::AngleArc(LPoint c, double radius, double start_deg, double sweep_deg) {
  // A NaN sweep would pass through the clamp and reach the conversion to int in AddArcPoints,
  // where it is undefined.
  if (!Finite(radius) || !Finite(start_deg) || !Finite(sweep_deg)) return;
  sweep_deg = std::clamp(sweep_deg, -3600.0, 3600.0);
  // Angles count counter-clockwise on the output, so they run against y.
  Path p;
  if (!(in_path_ && path_has_figure_)) p.MoveTo(Out(dc_.cur));
  // The angles are negated for a y axis that points down: from 0 through 90 degrees with radius 10
  // about the origin, the arc ends at (0, -10). A line joins the current point to its start.
  AddArcPoints(p, c.x, c.y, radius, radius, -start_deg * kPi / 180, -sweep_deg * kPi / 180, false);
  const double e = -(start_deg + sweep_deg) * kPi / 180;
  dc_.cur = {c.x + radius * std::cos(e), c.y + radius * std::sin(e)};
  EmitShape(std::move(p), false, true);
}

void Gdi::SetPixel(LPoint p, Color c) {
  if (in_path_) return;
  const Matrix m = LogicalToOutput();
  const Point q = m.Apply({p.x, p.y});
  Element e;
  e.clip = dc_.clip;
  // The square is one output unit on each side whatever the scale, so a pixel stays visible in a
  // finely scaled drawing.
  e.path = RectPath(q, {q.x + 1, q.y}, {q.x + 1, q.y + 1}, {q.x, q.y + 1});
  e.fill.kind = Paint::kSolid;
  e.fill.color = c;
  AddElement(std::move(e));
}

void Gdi::PatBlt(double l, double t, double w, double h, uint32_t rop) {
  Paint paint;
  switch (rop) {
    case 0x00F00021:  // PATCOPY
      paint = BrushPaint(dc_.brush);
      break;
    case 0x00000042:  // BLACKNESS
      paint.kind = Paint::kSolid;
      paint.color = {0, 0, 0, 255};
      break;
    case 0x00FF0062:  // WHITENESS
      paint.kind = Paint::kSolid;
      paint.color = {255, 255, 255, 255};
      break;
    default:  // inversions and no-ops leave a white page as it is
      return;
  }
  if (paint.kind == Paint::kNone) return;
  Element e;
  e.clip = dc_.clip;
  e.path = Transform({{l, t}, {l + w, t}, {l + w, t + h}, {l, t + h}}, true);
  e.fill = paint;
  AddElement(std::move(e));
}

// The region comes in logical units and is mapped on a copy, so the caller can reuse it under
// another transform. The brush passed in is used, not the selected one.
void Gdi::FillRegion(const Path& logical, const LogBrush& brush) {
  if (logical.empty()) return;
  const Matrix m = LogicalToOutput();
  Element e;
  e.clip = dc_.clip;
  e.path = logical;
  for (PathCommand& c : e.path.commands) {
    for (Point& q : c.p) q = m.Apply(q);
  }
  e.fill = BrushPaint(brush);
  if (e.fill.kind == Paint::kNone) return;
  AddElement(std::move(e));
}

void Gdi::FrameRegion(const Path& logical, const LogBrush& brush, double w, double h) {
  if (logical.empty()) return;
  const Matrix m = LogicalToOutput();
  Element e;
  e.clip = dc_.clip;
  e.path = logical;
  for (PathCommand& c : e.path.commands) {
    for (Point& q : c.p) q = m.Apply(q);
  }
  e.stroke.paint = BrushPaint(brush);
  if (e.stroke.paint.kind == Paint::kNone) return;
  // One stroke width has to cover both frame sizes, so the larger is taken and never drops below
  // 1: a frame of 2 by 3 at scale 0.5 gives 1.5.
  e.stroke.width = std::max(1.0, std::sqrt(std::abs(m.Det())) * std::max(std::abs(w), std::abs(h)));
  AddElement(std::move(e));
}

// ---------------------------------------------------------------- paths

void Gdi::BeginPath() {
  // Starts afresh; anything left from an earlier path that was never painted is discarded.
  in_path_ = true;
  path_ = Path{};
  path_has_figure_ = false;
}
void Gdi::EndPath() {
  // The recorded path stays in path_ for PaintPath or SelectClipPath to use.
  in_path_ = false;
}
void Gdi::AbortPath() {
  in_path_ = false;
  path_ = Path{};
}
void Gdi::CloseFigure() {
  if (in_path_ && path_has_figure_) {
    path_.Close();
    // The next LineTo then starts a new figure instead of drawing on from the closed one.
    path_has_figure_ = false;
  }
}

void Gdi::PaintPath(bool fill, bool stroke) {
  // Must come before EmitShape, which would otherwise append the path to path_ instead of drawing
  // it.
  in_path_ = false;
  EmitShape(std::move(path_), fill, stroke);
  // A moved-from path has no guaranteed content. Resetting it means that painting a second time
  // draws nothing.
  path_ = Path{};
}

void Gdi::SelectClipPath(uint32_t mode) {
  in_path_ = false;
  Path p = std::move(path_);
  path_ = Path{};
  // The fill mode at the time of selection decides what counts as inside. The points were mapped
  // while recording and are not mapped again.
  p.even_odd = dc_.poly_fill == 1;
  SelectClipRegion(&p, mode);
}

// ---------------------------------------------------------------- clipping

int Gdi::PushClip(Path path, int parent) {
  // Returns the index of the new clip. On refusal the parent comes back, so drawing goes on under
  // the outer clip alone.
  if (!budget_.Spend(budget_.points, path.commands.size() + 1)) {
    out_.truncated = true;
    return parent;
  }
  // Depth is the parent's plus one, and a clip with no parent (-1) has depth 1.
  const int depth = parent >= 0 ? out_.clips[static_cast<size_t>(parent)].depth + 1 : 1;
  if (depth > kMaxClipDepth) {
    // A chain this deep is hostile or runaway; the outer clips stand.
    out_.truncated = true;
    return parent;
  }
  out_.clips.push_back({parent, std::move(path), depth});
  return static_cast<int>(out_.clips.size() - 1);
}

int Gdi::IntersectWith(int parent, Path path) {
  double x0, y0, x1, y1, px0, py0, px1, py1;
  if (parent >= 0 && AsRect(path, x0, y0, x1, y1) &&
      AsRect(out_.clips[static_cast<size_t>(parent)].path, px0, py0, px1, py1)) {
    // Two rectangles meet in one: the chain does not grow.
    x0 = std::max(x0, px0), y0 = std::max(y0, py0);
    x1 = std::min(x1, px1), y1 = std::min(y1, py1);
    // Rectangles that do not meet collapse to zero area: 0 to 10 with 20 to 30 gives x0 = 20 and
    // x1 = 10, and x1 is raised to 20.
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    // The merged rectangle takes the old clip's parent, not the old clip, as it already contains
    // that limit.
    return PushClip(RectPath({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}),
                    out_.clips[static_cast<size_t>(parent)].parent);
  }
  return PushClip(std::move(path), parent);
}

void Gdi::IntersectClipRect(double l, double t, double r, double b) {
  Path p = Transform({{l, t}, {r, t}, {r, b}, {l, b}}, true);
  dc_.clip = IntersectWith(dc_.clip, std::move(p));
}

void Gdi::ExcludeClipRect(double l, double t, double r, double b) {
  Path p = RectPath({-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar});
  Path hole = Transform({{l, t}, {r, t}, {r, b}, {l, b}}, true);
  p.commands.insert(p.commands.end(), hole.commands.begin(), hole.commands.end());
  // Even-odd makes the inner rectangle a hole whatever its direction: a point in it lies inside
  // two outlines, a point around it inside one.
  p.even_odd = true;
  dc_.clip = PushClip(std::move(p), dc_.clip);
}

void Gdi::OffsetClip(double dx, double dy) {
  if (dc_.clip < 0) return;
  const Matrix m = LogicalToOutput();
  // An offset is a distance, so only the linear part of the transform applies, not e and f. At
  // scale 2, (10, 0) moves the clip by 20.
  const double ox = m.a * dx + m.c * dy, oy = m.b * dx + m.d * dy;
  // The chain is copied, moved, from the outermost clip in.
  std::vector<int> chain;
  for (int c = dc_.clip; c >= 0 && chain.size() <= kMaxClipDepth;
       c = out_.clips[static_cast<size_t>(c)].parent) {
    chain.push_back(c);
  }
  int parent = -1;
  // The outermost clip is pushed first, because each copy needs its parent's new index. The old
  // entries stay, as elements already emitted may refer to them.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Path p = out_.clips[static_cast<size_t>(*it)].path;
    for (PathCommand& c : p.commands) {
      for (Point& q : c.p) q = {q.x + ox, q.y + oy};
    }
    parent = PushClip(std::move(p), parent);
  }
  dc_.clip = parent;
}

void Gdi::SelectClipRegion(const Path* region, uint32_t mode) {
  if (!region || region->empty()) {
    // -1 means no clip. A null region removes the clip in any mode, an empty one only under mode
    // 5.
    if (mode == 5 || !region) dc_.clip = -1;
    return;
  }
  switch (mode) {
    case 1:  // RGN_AND
      dc_.clip = IntersectWith(dc_.clip, *region);
      break;
    case 2:  // RGN_OR: the union of one clip with more stays one clip
      // Joining the outlines gives a union only under the winding rule; with even-odd, an overlap
      // would turn into a hole. With no clip set there is nothing to widen.
      if (dc_.clip >= 0 && !out_.clips[static_cast<size_t>(dc_.clip)].path.even_odd &&
          !region->even_odd) {
        Path p = out_.clips[static_cast<size_t>(dc_.clip)].path;
        p.commands.insert(p.commands.end(), region->commands.begin(), region->commands.end());
        // The joined path replaces the current clip, so it hangs from that clip's parent. Placed
        // under the clip itself it could only narrow it.
        dc_.clip = PushClip(std::move(p), out_.clips[static_cast<size_t>(dc_.clip)].parent);
      }
      break;
    case 4: {  // RGN_DIFF
      Path p = RectPath({-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar});
      p.commands.insert(p.commands.end(), region->commands.begin(), region->commands.end());
      p.even_odd = true;
      dc_.clip = PushClip(std::move(p), dc_.clip);
      break;
    }
    default:  // RGN_COPY; RGN_XOR is taken as a copy
      // Without a parent, the new clip drops the whole previous chain.
      dc_.clip = PushClip(*region, -1);
      break;
  }
}

void Gdi::SelectClipObject(uint32_t index) {
  const GdiObject* o = Object(index);
  if (!o || o->kind != GdiObject::kRegion) return;
  // The stored region stays in logical units, so selecting it again after a change of mapping
  // places it anew. Mode 5 replaces the clip.
  Path p = o->region;
  const Matrix m = LogicalToOutput();
  for (PathCommand& c : p.commands) {
    for (Point& q : c.p) q = m.Apply(q);
  }
  SelectClipRegion(&p, 5);
}

// ---------------------------------------------------------------- text

void Gdi::TextOut(LPoint at, const std::u16string& text, const std::vector<double>& dx,
                  const TextOptions& options) {
  if (in_path_) return;
  const bool update_cp = (dc_.text_align & 1) != 0;
  // With TA_UPDATECP the text starts at the current point and the position passed in is ignored.
  if (update_cp) at = dc_.cur;
  const Matrix m = LogicalToOutput();
  const LogFont& font = dc_.font;
  // A negative height is the em size itself, a positive one the taller cell height: -20 gives 20,
  // while 20 gives 17.2.
  double em = font.height < 0 ? -font.height : font.height * 0.86;
  const double sx = std::hypot(m.a, m.b);
  const double det = std::abs(m.Det());
  if (sx <= 0 || det <= 0) return;
  // sx is the length of the mapped x axis, and sy the height that remains at right angles to it,
  // so their product is the area scale even under shear.
  const double sy = det / sx;
  if (em == 0) em = 12 / sy;  // the device's default size

  // Opaque background rectangle first.
  if ((options.flags & 0x0002) && options.rect && options.rect->size() == 4) {
    const auto& r = *options.rect;
    Element e;
    e.clip = dc_.clip;
    e.path = Transform({{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}, true);
    e.fill.kind = Paint::kSolid;
    e.fill.color = dc_.bk_color;
    AddElement(std::move(e));
  }
  if (text.empty()) return;
  // Glyph indices name glyphs of a font we do not have; there is no text to show.
  if (options.flags & 0x0010) return;

  const std::u16string shown = IsSymbolFont(font.face, font.charset) ? MapSymbol(text) : text;
  TextRun run;
  std::vector<double> xs;
  double cum = 0;
  bool have_dx = !dx.empty();
  for (size_t i = 0; i < shown.size(); ++i) {
    char32_t c = shown[i];
    double adv = i < dx.size() ? dx[i] : 0;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < shown.size() && shown[i + 1] >= 0xDC00 &&
        shown[i + 1] <= 0xDFFF) {
      // A surrogate pair becomes one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. dx counts UTF-16 units, so the advances of both halves are added up.
      c = 0x10000 + ((c - 0xD800) << 10) + (shown[i + 1] - 0xDC00);
      ++i;
      if (i < dx.size()) adv += dx[i];
    }
    if (c < 0x20 || c == 0xFFFF || c == 0xFFFE) {
      // A control character is not written, but its advance counts, so the characters after it
      // keep their places.
      cum += adv;
      continue;
    }
    xs.push_back(cum);
    AppendUtf8(run.text, c);
    cum += adv;
  }
  if (run.text.empty()) return;
  const uint32_t h_align = dc_.text_align & 6;
  if (have_dx) {
    // Given advances, the total width is known and the positions themselves are shifted: 60 wide
    // and centred moves each by -30. Without them the anchor is passed on for whoever lays out the
    // text.
    double shift = 0;
    if (h_align == 6) shift = -cum / 2;
    if (h_align == 2) shift = -cum;
    for (double& x : xs) x += shift;
    run.xs = std::move(xs);
  } else {
    run.anchor = h_align == 6 ? TextRun::kMiddle : h_align == 2 ? TextRun::kEnd : TextRun::kStart;
  }
  const uint32_t v_align = dc_.text_align & 24;
  run.baseline = v_align == 24  ? TextRun::kAlphabetic
                 : v_align == 8 ? TextRun::kBottom
                                : TextRun::kTop;

  // Text stays upright on the output whatever the mapping's flips; the world transform's
  // rotation and the font's escapement turn it.
  const Point origin = m.Apply({at.x, at.y});
  double angle = std::atan2(m.b, m.a);
  // With a mirrored x axis, such as m.a = -2 and m.b = 0, atan2 gives pi and would turn the text
  // upside down.
  if (m.a * sx < 0 && std::abs(m.b) < 1e-9) angle = 0;
  // Escapement turns counter-clockwise on the output, and clockwise under a mapping that
  // flips one axis (as GDI draws a y-up page).
  const double esc = font.escapement / 10.0 * kPi / 180;
  angle += m.Det() < 0 ? esc : -esc;
  const double cs = std::cos(angle), sn = std::sin(angle);
  // A scale followed by a rotation, with determinant sx * sy. As that is positive, the text is
  // never mirrored.
  run.transform = {cs * sx, sn * sx, -sn * sy, cs * sy, origin.x, origin.y};
  run.size = em;
  run.font = Utf16ToUtf8(font.face);
  run.weight = std::clamp(font.weight == 0 ? 400 : font.weight, 100, 900);
  run.italic = font.italic;
  run.underline = font.underline;
  run.strike = font.strike;
  run.fill.kind = Paint::kSolid;
  run.fill.color = dc_.text_color;

  Element e;
  e.kind = Element::kText;
  e.clip = dc_.clip;
  if ((options.flags & 0x0004) && options.rect && options.rect->size() == 4) {
    const auto& r = *options.rect;
    // The rectangle limits this run only; dc_.clip stays as it was for later calls.
    e.clip = IntersectWith(
        dc_.clip, Transform({{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}, true));
  }
  // The width is known only from dx, and a rectangle painted for flag 0x0002 already serves as
  // background.
  if (dc_.bk_mode == 2 && have_dx && !(options.flags & 0x0002) && cum != 0) {
    // An opaque background behind the run's cell.
    const double top = run.baseline == TextRun::kTop      ? 0
                       : run.baseline == TextRun::kBottom ? -em * 1.15
                                                          : -em * 0.9;
    const double x0 = run.xs.empty() ? 0 : run.xs.front();
    Element bg;
    bg.clip = e.clip;
    const Matrix& t = run.transform;
    bg.path = RectPath(t.Apply({x0, top}), t.Apply({x0 + cum, top}),
                       t.Apply({x0 + cum, top + em * 1.15}), t.Apply({x0, top + em * 1.15}));
    bg.fill.kind = Paint::kSolid;
    bg.fill.color = dc_.bk_color;
    // Has to be added before the text, which would otherwise be covered.
    AddElement(std::move(bg));
  }
  e.text = std::move(run);
  AddElement(std::move(e));
  // Without advances the run's width is unknown, so the current point stays where it was.
  if (update_cp && have_dx) dc_.cur = {at.x + cum, at.y};
}

// ---------------------------------------------------------------- pictures

int Gdi::AddImage(Image image) {
  if (image.data.empty()) return -1;
  // The charge exceeds the raw size to allow for encoding: 300 bytes count as 464.
  if (!budget_.Spend(budget_.output_bytes, image.data.size() * 4 / 3 + 64)) {
    out_.truncated = true;
    return -1;
  }
  out_.images.push_back(std::move(image));
  return static_cast<int>(out_.images.size() - 1);
}

void Gdi::DrawBitmap(double x, double y, double w, double h, int image, double sx, double sy,
                     double sw, double sh, uint32_t rop) {
  if (in_path_ || image < 0 || static_cast<size_t>(image) >= out_.images.size()) return;
  if (rop == 0x00AA0029 || rop == 0x00550009 || rop == 0x005A0049)
    return;  // NOP, DSTINVERT, PATINVERT
  const Image& img = out_.images[static_cast<size_t>(image)];
  if (img.width <= 0 || img.height <= 0 || w == 0 || h == 0) return;
  // An empty source size selects the whole image, and also keeps the divisions below from dividing
  // by zero.
  if (sw == 0 || sh == 0) sx = 0, sy = 0, sw = img.width, sh = img.height;
  const Matrix m = LogicalToOutput();
  // The whole bitmap, placed so that its source part lands on the destination.
  const double kx = w / sw, ky = h / sh;
  // For an image 100 wide with source 50 to 100 drawn at x = 10 and 200 wide, kx is 4, the scale
  // 400 and the offset -190, so the image's middle lands on 10 and its right edge on 210. A
  // negative w or h mirrors it.
  const Matrix place{img.width * kx, 0, 0, img.height * ky, x - sx * kx, y - sy * ky};
  Element e;
  e.kind = Element::kImage;
  e.clip = dc_.clip;
  const bool whole = sx == 0 && sy == 0 && sw == img.width && sh == img.height;
  if (!whole) {
    // The full bitmap is always placed, so when only part is wanted the destination rectangle has
    // to hide the rest.
    e.clip =
        IntersectWith(dc_.clip, Transform({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true));
  }
  e.image.image = image;
  e.image.transform = m.After(place);
  AddElement(std::move(e));
}

void Gdi::GradientRect(const Vertex& a, const Vertex& b, bool vertical) {
  Element e;
  e.clip = dc_.clip;
  e.path = Transform({{a.p.x, a.p.y}, {b.p.x, a.p.y}, {b.p.x, b.p.y}, {a.p.x, b.p.y}}, true);
  e.fill.kind = Paint::kLinear;
  e.fill.from = Out(a.p);
  // The gradient runs along one edge from a's corner, so its axis follows the mapping when the
  // rectangle is rotated.
  e.fill.to = vertical ? Out({a.p.x, b.p.y}) : Out({b.p.x, a.p.y});
  e.fill.stops = {{0, a.c}, {1, b.c}};
  AddElement(std::move(e));
}

void Gdi::GradientTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
  Element e;
  e.clip = dc_.clip;
  e.path = Transform({a.p, b.p, c.p}, true);
  e.fill.kind = Paint::kSolid;
  // The triangle gets one flat colour, the mean of its corners. The cast comes after the division,
  // so 200, 250 and 255 add up to 705 and give 235 without wrapping.
  e.fill.color = {static_cast<uint8_t>((a.c.r + b.c.r + c.c.r) / 3),
                  static_cast<uint8_t>((a.c.g + b.c.g + c.c.g) / 3),
                  static_cast<uint8_t>((a.c.b + b.c.b + c.c.b) / 3), 255};
  AddElement(std::move(e));
}

}  // namespace velarix::metafile
