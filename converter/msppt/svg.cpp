// The model as SVG: one <svg class="pptjs-slide"> a slide; text frames are HTML inside
// foreignObject, so the browser wraps and aligns them as PowerPoint does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/fonts.h"
#include "common/markup.h"
#include "msppt/msppt.h"

namespace velarix::msppt {
namespace {

// Turns the presentation model into SVG markup one slide at a time, and separately into plain
// text. RenderSlideSvg makes a SlideWriter for one slide; it paints the background, then walks the
// shapes in stored order, so later ones lie on top. WriteShape sets up rotation and mirroring,
// hands over to Picture, Geometry or, for a group, itself, and writes the text last, above the
// shape's own paint. These methods append to one buffer, while gradients collect in a second that
// is spliced in at the end. SlideCss styles the class names written here, so a renamed class must
// change in both places.
constexpr double kPi = 3.14159265358979323846;

std::string Num(double v) {
  // NaN and infinity would print as words that are no SVG number, so they become 0. The clamp then
  // bounds the printed length, which keeps the text within the buffer.
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -1e7, 1e7);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The two trims work together: 12.50 becomes 12.5, and 100.00 loses its zeros up to the point
  // and then the point, giving 100. Zeros before the point stay because the loop stops there.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.001 prints as -0.00 and would otherwise end up as -0.
  if (s == "-0") s = "0";
  return s;
}

std::string Hex(uint32_t rgb) {
  // Exactly one hash sign, six digits and the terminator; the mask below drops the top byte so
  // that the number cannot need more digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

// Escaped text without control characters (the page splits the output on form feeds).
void Esc(std::string& out, std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed, so UTF-8 bytes from 0x80 up would compare as negative and be
    // dropped as control characters without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n' && c != '\t') continue;
    clean.push_back(c);
  }
  AppendEscaped(out, clean, false);
}

std::string FontFamilyCss(const std::string& raw) {
  const std::string name = CleanFontName(raw);
  // An empty result tells callers to leave font-family out, so the text inherits the stylesheet's
  // font.
  if (name.empty()) return {};
  // Presentations are mostly set in sans faces.
  return "'" + name + "'," + std::string(FontFallback(name, "'Noto Sans CJK SC',sans-serif"));
}

double Adj(const Shape& s, size_t i, double fallback) {
  // Files may store fewer adjust values than a shape has handles; each missing one takes the
  // default that its caller passes in.
  return i < s.adjust.size() ? s.adjust[i] : fallback;
}

// Builds a closed path from points given relative to the rectangle's corner. For a rectangle at
// (5, 5), the points (0, 0) and (10, 0) begin the path as M5 5 L15 5.
std::string Poly(const Rect& r, std::initializer_list<std::pair<double, double>> pts) {
  std::string d;
  for (const auto& [x, y] : pts) {
    d += d.empty() ? "M" : "L";
    d += Num(r.x + x) + " " + Num(r.y + y) + " ";
  }
  return d + "Z";
}

// The outline of a preset shape in slide pixels; empty for a plain rectangle.
std::string PresetPath(const Shape& s) {
  const Rect& r = s.rect;
  // The shorter side scales corner cuts, so they are equally deep horizontally and vertically
  // whatever the aspect ratio. Absolute values keep it positive for a rectangle with a negative
  // side.
  const double w = r.w, h = r.h, m = std::min(std::abs(w), std::abs(h));
  switch (s.type) {
    case 4:
    case 110:
      return Poly(r, {{w / 2, 0}, {w, h / 2}, {w / 2, h}, {0, h / 2}});
    case 5: {
      // Adjust values are fractions of 21600. The default 10800 is one half, which puts the apex
      // over the middle of the base.
      const double a = Adj(s, 0, 10800) / 21600 * w;
      return Poly(r, {{a, 0}, {w, h}, {0, h}});
    }
    case 6:
      return Poly(r, {{0, 0}, {w, h}, {0, h}});
    case 7: {
      // The default is a quarter of the width: at w = 200 the slant is 50, giving the corners (50,
      // 0), (200, 0), (150, h) and (0, h).
      const double a = Adj(s, 0, 5400) / 21600 * w;
      return Poly(r, {{a, 0}, {w, 0}, {w - a, h}, {0, h}});
    }
    case 8: {
      const double a = Adj(s, 0, 5400) / 21600 * w;
      return Poly(r, {{0, 0}, {w, 0}, {w - a, h}, {a, h}});
    }
    case 9: {
      const double a = Adj(s, 0, 5400) / 21600 * w;
      return Poly(r, {{a, 0}, {w - a, 0}, {w, h / 2}, {w - a, h}, {a, h}, {0, h / 2}});
    }
    case 10: {
      // 6326 / 21600 is about 0.293, the corner cut that makes a regular octagon out of a square.
      const double a = Adj(s, 0, 6326) / 21600 * m;
      return Poly(r,
                  {{a, 0}, {w - a, 0}, {w, a}, {w, h - a}, {w - a, h}, {a, h}, {0, h - a}, {0, a}});
    }
    case 11: {
      // The same depth is cut from all four corners, leaving a cross whose arms are m - 2a thick
      // across the shorter side.
      const double a = Adj(s, 0, 5400) / 21600 * m;
      return Poly(r, {{a, 0},
                      {w - a, 0},
                      {w - a, a},
                      {w, a},
                      {w, h - a},
                      {w - a, h - a},
                      {w - a, h},
                      {a, h},
                      {a, h - a},
                      {0, h - a},
                      {0, a},
                      {a, a}});
    }
    case 12: {
      std::string d;
      for (int i = 0; i < 10; ++i) {
        // Ten vertices, 36 degrees apart, alternate between outer and inner points. Since y grows
        // downwards, starting at minus 90 degrees puts the first outer point at the top.
        const double ang = -kPi / 2 + i * kPi / 5;
        const double rad = i % 2 ? 0.38 : 0.5;
        d += i == 0 ? "M" : "L";
        d += Num(r.x + w / 2 + std::cos(ang) * rad * w) + " " +
             Num(r.y + h / 2 + std::sin(ang) * rad * h) + " ";
      }
      return d + "Z";
    }
    case 13: {
      // The first value says where the head begins along the arrow, the second how far the shaft
      // is inset from both edges. At 200 by 100 the defaults give a shaft from y 25 to 75 and a
      // head from x 150 to 200.
      const double a1 = Adj(s, 0, 16200) / 21600 * w, a2 = Adj(s, 1, 5400) / 21600 * h;
      return Poly(r, {{0, a2}, {a1, a2}, {a1, 0}, {w, h / 2}, {a1, h}, {a1, h - a2}, {0, h - a2}});
    }
    case 66: {
      const double a1 = Adj(s, 0, 5400) / 21600 * w, a2 = Adj(s, 1, 5400) / 21600 * h;
      return Poly(r, {{w, a2}, {a1, a2}, {a1, 0}, {0, h / 2}, {a1, h}, {a1, h - a2}, {w, h - a2}});
    }
    case 67: {
      // For the vertical arrows the axes swap: the first value now scales with the height and the
      // second with the width.
      const double a1 = Adj(s, 0, 16200) / 21600 * h, a2 = Adj(s, 1, 5400) / 21600 * w;
      return Poly(r, {{a2, 0}, {w - a2, 0}, {w - a2, a1}, {w, a1}, {w / 2, h}, {0, a1}, {a2, a1}});
    }
    case 68: {
      const double a1 = Adj(s, 0, 5400) / 21600 * h, a2 = Adj(s, 1, 5400) / 21600 * w;
      return Poly(r, {{a2, h}, {a2, a1}, {0, a1}, {w / 2, 0}, {w, a1}, {w - a2, a1}, {w - a2, h}});
    }
    case 69: {
      const double a1 = Adj(s, 0, 4320) / 21600 * w, a2 = Adj(s, 1, 5400) / 21600 * h;
      return Poly(r, {{0, h / 2},
                      {a1, 0},
                      {a1, a2},
                      {w - a1, a2},
                      {w - a1, 0},
                      {w, h / 2},
                      {w - a1, h},
                      {w - a1, h - a2},
                      {a1, h - a2},
                      {a1, h}});
    }
    case 70: {
      // Unlike the single vertical arrows, here the first value is the shaft's inset across the
      // width and the second the length of the heads.
      const double a1 = Adj(s, 0, 5400) / 21600 * w, a2 = Adj(s, 1, 4320) / 21600 * h;
      return Poly(r, {{w / 2, 0},
                      {w, a2},
                      {w - a1, a2},
                      {w - a1, h - a2},
                      {w, h - a2},
                      {w / 2, h},
                      {0, h - a2},
                      {a1, h - a2},
                      {a1, a2},
                      {0, a2}});
    }
    case 15: {
      const double a = Adj(s, 0, 16200) / 21600 * w;
      return Poly(r, {{0, 0}, {a, 0}, {w, h / 2}, {a, h}, {0, h}});
    }
    case 55: {
      const double a = Adj(s, 0, 16200) / 21600 * w;
      // The notch on the left is w - a deep, the same as the point on the right, so that equal
      // shapes in a row fit into each other.
      return Poly(r, {{0, 0}, {a, 0}, {w, h / 2}, {a, h}, {0, h}, {w - a, h / 2}});
    }
    default:
      // An empty path makes Geometry fall back to a rectangle, so a type without an outline here
      // still shows at its place and size.
      return {};
  }
}

bool IsEllipse(int type) {
  return type == 3 || type == 23 || type == 120 || type == 63;
}
bool IsRoundRect(int type) {
  return type == 2 || type == 116 || type == 176 || type == 62;
}
// Lines are treated apart throughout: their flips choose which diagonal of the rectangle is drawn
// instead of becoming a mirror transform.
bool IsLine(int type) {
  return type == 20 || (type >= 32 && type <= 40);
}

class SlideWriter {
 public:
  // Keeps a reference to the presentation, which must outlive the writer. The index counts from 0,
  // while the numbers written to the markup count from 1.
  SlideWriter(const Presentation& p, size_t index, PictureMode mode)
      : p_(p), index_(index), mode_(mode) {}

  // Meant for one call per writer, since the buffer is moved out at the end and the gradient
  // definitions are not reset.
  std::string Write(const Slide& slide) {
    const std::string w = Num(p_.width), h = Num(p_.height);
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"pptjs-slide\" width=\"" + w +
            "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\" data-slide-number=\"" +
            std::to_string(index_ + 1) + "\">";
    Rect all{0, 0, p_.width, p_.height};
    // A picture background cannot be expressed as a fill attribute, so it is laid over the full
    // slide as an element of its own.
    if (slide.background.kind == Fill::Kind::kPicture) {
      Picture(all, slide.background.picture, 0, 0, 0, 0, "pptjs-background");
    } else {
      out_ += "<rect class=\"pptjs-background\" x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
              "\"" + FillAttrs(slide.background, all) + "/>";
    }
    for (const Shape& s : slide.shapes) WriteShape(s);
    out_ += "</svg>";
    if (!defs_.empty()) {
      // Gradients go first so that they are defined before use.
      const size_t at = out_.find('>') + 1;
      out_.insert(at, "<defs>" + defs_ + "</defs>");
    }
    // A member is not moved implicitly on return, so without std::move the whole markup, perhaps
    // with inline pictures, would be copied.
    return std::move(out_);
  }

 private:
  // Returns the fill attributes for one element. A gradient also adds a definition and uses up a
  // number, so callers take the string once and reuse it.
  std::string FillAttrs(const Fill& f, const Rect& r) {
    switch (f.kind) {
      case Fill::Kind::kNone:
      case Fill::Kind::kPicture:
        // Callers draw a picture fill through Picture; the outline that goes over it must stay
        // hollow or it would cover the picture.
        return " fill=\"none\"";
      case Fill::Kind::kSolid: {
        std::string a = " fill=\"" + Hex(f.color) + "\"";
        if (f.opacity < 1) a += " fill-opacity=\"" + Num(f.opacity) + "\"";
        return a;
      }
      case Fill::Kind::kGradient: {
        // The converter's own prefix: no id in the markup is a name the page also uses.
        const std::string id = "pptjs-s" + std::to_string(index_ + 1) + "-gradient-" +
                               std::to_string(++gradients_);
        auto stop = [](const char* at, const GradientStop& s) {
          return std::string("<stop offset=\"") + at + "\" stop-color=\"" + Hex(s.color) +
                 "\" stop-opacity=\"" + Num(s.opacity) + "\"/>";
        };
        if (f.radial) {
          // The stops are reversed compared with the linear case: the centre takes the second
          // colour and the rim the first.
          defs_ += "<radialGradient id=\"" + id + "\">" + stop("0", f.to) + stop("1", f.from) +
                   "</radialGradient>";
        } else {
          // The gradient line runs through the centre of the shape's box in box fractions, SVG's
          // default unit, so the rectangle's size plays no part. Angle 0 runs from (0, 0.5) to (1,
          // 0.5); 90 runs from top to bottom.
          const double a = f.angle * kPi / 180;
          const double dx = std::cos(a) / 2, dy = std::sin(a) / 2;
          defs_ += "<linearGradient id=\"" + id + "\" x1=\"" + Num(0.5 - dx) + "\" y1=\"" +
                   Num(0.5 - dy) + "\" x2=\"" + Num(0.5 + dx) + "\" y2=\"" + Num(0.5 + dy) + "\">" +
                   stop("0", f.from) + stop("1", f.to) + "</linearGradient>";
        }
        (void)r;
        return " fill=\"url(#" + id + ")\"";
      }
    }
    return {};
  }

  std::string StrokeAttrs(const Line& l) {
    if (!l.visible || l.width <= 0) return " stroke=\"none\"";
    std::string a = " stroke=\"" + Hex(l.color) + "\" stroke-width=\"" + Num(l.width) + "\"";
    if (l.opacity < 1) a += " stroke-opacity=\"" + Num(l.opacity) + "\"";
    // Dash lengths are multiples of the line width, taken as at least 1 so that hairlines keep
    // visible gaps. Width 2 with dash 1 gives 8 on and 6 off; width 0.5 gives 4 and 3. Other dash
    // values draw a solid line.
    const double w = std::max(l.width, 1.0);
    if (l.dash == 1) a += " stroke-dasharray=\"" + Num(4 * w) + " " + Num(3 * w) + "\"";
    if (l.dash == 2) a += " stroke-dasharray=\"" + Num(w) + " " + Num(w) + "\"";
    if (l.dash == 3)
      a += " stroke-dasharray=\"" + Num(4 * w) + " " + Num(2 * w) + " " + Num(w) + " " +
           Num(2 * w) + "\"";
    return a;
  }

  // An arrowhead at (x, y) pointing along (dx, dy).
  void Arrow(int kind, double x, double y, double dx, double dy, const Line& l) {
    const double len = std::hypot(dx, dy);
    // A line of zero length has no direction, and dividing by its length below would give NaN.
    if (kind == 0 || len == 0) return;
    dx /= len;
    dy /= len;
    // The head grows with the line but stays at least 6 pixels long. At width 2, a tip at (100,
    // 50) pointing right has its base centre at (94, 50) and its corners at (94, 53) and (94, 47).
    const double size = std::max(l.width * 3, 6.0), half = size / 2;
    const double bx = x - dx * size, by = y - dy * size;
    const double px = -dy * half, py = dx * half;
    const std::string color = Hex(l.color);
    if (kind == 4) {
      // The centre sits half a size behind the end point, so the dot's edge just touches the end
      // of the line.
      out_ += "<circle cx=\"" + Num(x - dx * half) + "\" cy=\"" + Num(y - dy * half) + "\" r=\"" +
              Num(half) + "\" fill=\"" + color + "\"/>";
      return;
    }
    std::string d = "M" + Num(bx + px) + " " + Num(by + py) + " L" + Num(x) + " " + Num(y) + " L" +
                    Num(bx - px) + " " + Num(by - py);
    // An open head is stroked with the line's own width and left unclosed; the kinds below are
    // filled.
    if (kind == 5) {
      out_ += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + color + "\" stroke-width=\"" +
              Num(l.width) + "\"/>";
      return;
    }
    // A fourth point between the base and the tip notches the back: in the example above it lies
    // at x = 96.4, ahead of the base at 94.
    if (kind == 2) d += " L" + Num(x - dx * size * 0.6) + " " + Num(y - dy * size * 0.6);
    if (kind == 3) {
      // Replaces the triangle by a diamond with its side corners halfway back and its rear corner
      // at the base centre.
      d = "M" + Num(x) + " " + Num(y) + " L" + Num(x - dx * half + px) + " " +
          Num(y - dy * half + py) + " L" + Num(bx) + " " + Num(by) + " L" +
          Num(x - dx * half - px) + " " + Num(y - dy * half - py);
    }
    out_ += "<path d=\"" + d + " Z\" fill=\"" + color + "\"/>";
  }

  void Picture(const Rect& r, int index, double cl, double ct, double cr, double cb,
               const char* cls) {
    // A reference outside the picture list, including a negative one, draws a placeholder of the
    // same size, so the gap is visible and the list is not read out of bounds.
    if (index < 0 || static_cast<size_t>(index) >= p_.pictures.size()) {
      out_ += "<rect class=\"pptjs-missing-picture\" x=\"" + Num(r.x) + "\" y=\"" + Num(r.y) +
              "\" width=\"" + Num(std::abs(r.w)) + "\" height=\"" + Num(std::abs(r.h)) + "\"/>";
      return;
    }
    // The crops are fractions of the whole picture. With w = 100 and a quarter cut from left and
    // right, half remains visible, so the image is laid out 200 wide and shifted by -50 while the
    // frame hides the overflow. The floor of 0.01 avoids division by zero when the crops use up
    // the picture.
    const double fw = std::max(1 - cl - cr, 0.01), fh = std::max(1 - ct - cb, 0.01);
    const double iw = r.w / fw, ih = r.h / fh;
    out_ += "<foreignObject class=\"" + std::string(cls) + "\" x=\"" + Num(r.x) + "\" y=\"" +
            Num(r.y) + "\" width=\"" + Num(std::abs(r.w)) + "\" height=\"" + Num(std::abs(r.h)) +
            "\"><div xmlns=\"http://www.w3.org/1999/xhtml\" class=\"pptjs-picture\"><img alt=\"\" "
            "style=\"left:" +
            Num(-cl * iw) + "px;top:" + Num(-ct * ih) + "px;width:" + Num(iw) +
            "px;height:" + Num(ih) + "px\" ";
    if (mode_ == PictureMode::kInline) {
      const officeart::Picture& pic = p_.pictures[index];
      out_ += "src=\"data:" + pic.mime + ";base64,";
      AppendBase64(out_, pic.data);
      out_ += "\"";
    } else {
      // Outside inline mode the image gets no source, just its index into the picture list, for
      // whoever displays the markup to fill in.
      out_ += "data-msppt-picture=\"" + std::to_string(index) + "\"";
    }
    out_ += "/></div></foreignObject>";
  }

  // Needs s.text to be set; WriteShape checks this before the call.
  void Text(const Shape& s) {
    const TextFrame& t = *s.text;
    const Rect& r = s.rect;
    // SVG does not render a foreignObject of zero width or height, hence the minimum of 1. Text
    // larger than the frame still shows because the stylesheet leaves overflow visible.
    out_ += "<foreignObject class=\"pptjs-text-frame\" x=\"" + Num(r.x) + "\" y=\"" + Num(r.y) +
            "\" width=\"" + Num(std::max(std::abs(r.w), 1.0)) + "\" height=\"" +
            Num(std::max(std::abs(r.h), 1.0)) + "\">";
    out_ += "<div xmlns=\"http://www.w3.org/1999/xhtml\" class=\"pptjs-text pptjs-anchor-";
    // The anchor letter completes the class name. Letters m and b have rules in SlideCss; t relies
    // on the default alignment at the top.
    out_ += t.anchor;
    out_ += "\" style=\"padding:" + Num(t.inset_t) + "px " + Num(t.inset_r) + "px " +
            Num(t.inset_b) + "px " + Num(t.inset_l) + "px";
    // Overrides the stylesheet's pre-wrap: spaces and breaks are kept, but long lines no longer
    // wrap.
    if (!t.wrap) out_ += ";white-space:pre";
    if (t.vertical) out_ += ";writing-mode:vertical-rl";
    out_ += "\">";
    for (const Paragraph& p : t.paragraphs) {
      // Points become CSS pixels by 4 / 3, so 18 pt is 24 px, which is also the assumed size when
      // a paragraph has no runs.
      const double first_px = p.runs.empty() ? 24 : p.runs.front().size_pt * 4 / 3;
      out_ += "<p style=\"text-align:";
      out_ += p.align == 'c'   ? "center"
              : p.align == 'r' ? "right"
              : p.align == 'j' ? "justify"
                               : "left";
      if (p.indent_left > 0) out_ += ";padding-left:" + Num(p.indent_left) + "px";
      // Both indents are measured from the frame, but CSS counts text-indent from the padding.
      // Left 36 and first 0 give a padding of 36 and a text-indent of -36, a hanging first line.
      if (p.indent_first != p.indent_left)
        out_ += ";text-indent:" + Num(p.indent_first - p.indent_left) + "px";
      // A positive factor has priority over an exact height; one line is taken as 1.2 times the
      // font size, so 0.9 becomes 1.08.
      if (p.line_spacing > 0) {
        out_ += ";line-height:" + Num(1.2 * p.line_spacing);
      } else if (p.line_exact_px > 0) {
        out_ += ";line-height:" + Num(p.line_exact_px) + "px";
      }
      // Spacing given in lines is measured by the first run: half a line at 18 pt is 0.5 * 1.2 *
      // 24 = 14.4 px.
      const double before = p.space_before_px + p.space_before_lines * 1.2 * first_px;
      const double after = p.space_after_px + p.space_after_lines * 1.2 * first_px;
      if (before > 0) out_ += ";margin-top:" + Num(before) + "px";
      if (after > 0) out_ += ";margin-bottom:" + Num(after) + "px";
      out_ += "\">";
      if (!p.bullet.empty()) {
        out_ += "<span class=\"pptjs-bullet\" style=\"color:" + Hex(p.bullet_color) +
                ";font-size:" + Num(p.bullet_size_pt * 4 / 3) + "px";
        // The bullet fills the hanging part of the first line, so the text after it starts at the
        // same left edge as the wrapped lines.
        if (p.indent_left > p.indent_first)
          out_ += ";width:" + Num(p.indent_left - p.indent_first) + "px";
        const std::string family = FontFamilyCss(p.bullet_font);
        if (!family.empty()) out_ += ";font-family:" + family;
        out_ += "\">";
        Esc(out_, p.bullet);
        out_ += "</span>";
      }
      for (const TextRun& run : p.runs) {
        std::string style = "font-size:" + Num(run.size_pt * 4 / 3) + "px;color:" + Hex(run.color);
        const std::string family = FontFamilyCss(run.font);
        if (!family.empty()) style += ";font-family:" + family;
        if (run.bold) style += ";font-weight:bold";
        if (run.italic) style += ";font-style:italic";
        if (run.underline) style += ";text-decoration:underline";
        // The second font-size wins over the one already in the style, shrinking the run to 70
        // percent. The sign of the baseline decides; its amount is not used.
        if (run.baseline > 0)
          style += ";vertical-align:super;font-size:" + Num(run.size_pt * 4 / 3 * 0.7) + "px";
        if (run.baseline < 0)
          style += ";vertical-align:sub;font-size:" + Num(run.size_pt * 4 / 3 * 0.7) + "px";
        out_ += "<span style=\"";
        Esc(out_, style);
        out_ += "\">";
        if (!run.link.empty()) {
          out_ += "<a href=\"";
          Esc(out_, run.link);
          out_ += "\">";
        }
        if (run.text.empty()) {
          // Without a break an empty paragraph would collapse to no height; this keeps a line of
          // the run's size.
          out_ += "<br/>";
        } else {
          // Line breaks inside a paragraph.
          size_t at = 0;
          while (true) {
            const size_t nl = run.text.find('\n', at);
            Esc(out_, std::string_view(run.text).substr(
                          at, nl == std::string::npos ? std::string::npos : nl - at));
            // The piece after the last newline is written before leaving, so text without newlines
            // goes out in one pass.
            if (nl == std::string::npos) break;
            out_ += "<br/>";
            at = nl + 1;
          }
        }
        if (!run.link.empty()) out_ += "</a>";
        out_ += "</span>";
      }
      out_ += "</p>";
    }
    out_ += "</div></foreignObject>";
  }

  // Writes one shape, and for a group its children inside the same g element, so that they inherit
  // the group's turn and flip.
  void WriteShape(const Shape& s) {
    const Rect& r = s.rect;
    const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    std::string turn;
    if (s.rotation != 0) turn = "rotate(" + Num(s.rotation) + " " + Num(cx) + " " + Num(cy) + ")";
    std::string flip;
    if ((s.flip_h || s.flip_v) && !IsLine(s.type)) {
      // Mirrors about the shape's centre: with cx = 100, a point at x = 80 lands at 120. In the
      // combined transform the flip stands to the right of the turn, so SVG applies it first and
      // then rotates.
      flip = "translate(" + Num(cx) + " " + Num(cy) + ") scale(" + (s.flip_h ? "-1" : "1") + " " +
             (s.flip_v ? "-1" : "1") + ") translate(" + Num(-cx) + " " + Num(-cy) + ")";
    }
    // A whole shape's click target is not drawn as a link: an SVG link has no new-context
    // rule and would take the page away. Text links are HTML anchors.
    const bool wrap = !turn.empty() || !flip.empty();
    if (wrap)
      out_ += "<g transform=\"" + turn + (turn.empty() || flip.empty() ? "" : " ") + flip + "\">";
    if (s.kind == Shape::Kind::kGroup) {
      for (const Shape& c : s.children) WriteShape(c);
    } else if (s.kind == Shape::Kind::kPicture) {
      Picture(r, s.picture, s.crop_l, s.crop_t, s.crop_r, s.crop_b, "pptjs-picture-frame");
      // The outline comes after the picture, which would otherwise cover its inner half.
      if (s.line.visible) {
        out_ += "<rect x=\"" + Num(r.x) + "\" y=\"" + Num(r.y) + "\" width=\"" + Num(r.w) +
                "\" height=\"" + Num(r.h) + "\" fill=\"none\"" + StrokeAttrs(s.line) + "/>";
      }
    } else {
      Geometry(s);
    }
    if (wrap) out_ += "</g>";
    if (s.text && !s.text->paragraphs.empty()) {
      // Text turns with its shape but is never mirrored.
      std::string text_turn = turn;
      if (s.flip_v && !IsLine(s.type)) {
        // A vertical flip turns the text upside down by half a turn instead of mirroring it, so a
        // rotation of 30 becomes 210.
        text_turn = "rotate(" + Num(s.rotation + 180) + " " + Num(cx) + " " + Num(cy) + ")";
      }
      if (!text_turn.empty()) out_ += "<g transform=\"" + text_turn + "\">";
      Text(s);
      if (!text_turn.empty()) out_ += "</g>";
    }
  }

  void Geometry(const Shape& s) {
    const Rect& r = s.rect;
    if (IsLine(s.type)) {
      // Flips swap the end points. A rectangle at (10, 20) of 100 by 50 with a horizontal flip
      // gives a line from (110, 20) to (10, 70), and the arrowheads follow their ends.
      const double x1 = s.flip_h ? r.x + r.w : r.x, y1 = s.flip_v ? r.y + r.h : r.y;
      const double x2 = s.flip_h ? r.x : r.x + r.w, y2 = s.flip_v ? r.y : r.y + r.h;
      if (!s.line.visible) return;
      out_ += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
              Num(y2) + "\"" + StrokeAttrs(s.line) + "/>";
      // Each head points outwards, away from the opposite end of the line.
      Arrow(s.line.end_arrow, x2, y2, x2 - x1, y2 - y1, s.line);
      Arrow(s.line.start_arrow, x1, y1, x1 - x2, y1 - y2, s.line);
      return;
    }
    const bool filled = s.fill.kind != Fill::Kind::kNone;
    if (!filled && !s.line.visible) return;
    // Taken once and before the outline is chosen, so that the branches below share one gradient
    // definition.
    const std::string paint = FillAttrs(s.fill, r) + StrokeAttrs(s.line);
    if (s.fill.kind == Fill::Kind::kPicture) {
      Picture(r, s.fill.picture, 0, 0, 0, 0, "pptjs-picture-fill");
    }
    // Outlines are tried from specific to general: a stored path, an ellipse, a preset and finally
    // a rectangle. Type 0 without a path also ends as a rectangle.
    if (s.type == 0 && !s.path.empty()) {
      out_ += "<path d=\"" + s.path + "\"" + paint + "/>";
      return;
    }
    if (IsEllipse(s.type)) {
      out_ += "<ellipse cx=\"" + Num(r.x + r.w / 2) + "\" cy=\"" + Num(r.y + r.h / 2) + "\" rx=\"" +
              Num(std::abs(r.w) / 2) + "\" ry=\"" + Num(std::abs(r.h) / 2) + "\"" + paint + "/>";
      return;
    }
    const std::string d = PresetPath(s);
    if (!d.empty()) {
      out_ += "<path d=\"" + d + "\"" + paint + "/>";
      return;
    }
    // SVG does not accept negative sizes, so the corner is normalised: x = 100 with w = -40
    // becomes x = 60 with width 40.
    out_ += "<rect x=\"" + Num(std::min(r.x, r.x + r.w)) + "\" y=\"" +
            Num(std::min(r.y, r.y + r.h)) + "\" width=\"" + Num(std::abs(r.w)) + "\" height=\"" +
            Num(std::abs(r.h)) + "\"";
    if (IsRoundRect(s.type)) {
      // Type 2 takes its radius from the adjust value, by default a sixth of the shorter side: 10
      // at 120 by 60. The other types use half, here 30, which gives fully round ends. SVG uses rx
      // for ry when ry is absent.
      const double rad =
          (s.type == 2 ? Adj(s, 0, 3600) / 21600 : 0.5) * std::min(std::abs(r.w), std::abs(r.h));
      out_ += " rx=\"" + Num(rad) + "\"";
    }
    out_ += paint + "/>";
  }

  const Presentation& p_;
  size_t index_;
  PictureMode mode_;
  std::string out_;
  std::string defs_;
  // Restarts for each slide; the slide number in the gradient id keeps ids apart when several
  // slides share a page.
  int gradients_ = 0;
};

// Appends one line per non-empty paragraph, the children's text before the shape's own.
void ShapeText(const Shape& s, std::string& out) {
  for (const Shape& c : s.children) ShapeText(c, out);
  if (!s.text) return;
  for (const Paragraph& p : s.text->paragraphs) {
    std::string line;
    for (const TextRun& r : p.runs) line += r.text;
    for (char& c : line) {
      // Breaks inside a paragraph become spaces so that a newline in the output marks the end of a
      // paragraph.
      if (c == '\n') c = ' ';
    }
    if (line.empty()) continue;
    out += line;
    out += '\n';
  }
}

}  // namespace

std::string RenderSlideSvg(const Presentation& p, size_t index, PictureMode mode) {
  // An index past the last slide gives an empty string, not an empty svg element.
  if (index >= p.slides.size()) return {};
  return SlideWriter(p, index, mode).Write(p.slides[index]);
}

std::string SlideCss() {
  // The flex column lets the anchor classes move the paragraphs vertically. The bullet resets
  // text-indent, which it would inherit from its paragraph and be shifted by, and max-width:none
  // lets a cropped image be wider than its frame.
  return ".pptjs-slide{display:block;overflow:hidden;background:#fff;}\n"
         ".pptjs-slide foreignObject{overflow:visible;}\n"
         ".pptjs-text{box-sizing:border-box;width:100%;height:100%;display:flex;"
         "flex-direction:column;justify-content:flex-start;white-space:pre-wrap;"
         "overflow-wrap:break-word;font-family:Arial,'Noto Sans CJK SC',sans-serif;"
         "color:#000;line-height:1.2;}\n"
         ".pptjs-anchor-m{justify-content:center;}\n"
         ".pptjs-anchor-b{justify-content:flex-end;}\n"
         ".pptjs-text p{margin:0;}\n"
         ".pptjs-text a{color:inherit;}\n"
         ".pptjs-bullet{display:inline-block;text-indent:0;padding-right:0.25em;"
         "box-sizing:border-box;}\n"
         ".pptjs-picture{position:relative;width:100%;height:100%;overflow:hidden;}\n"
         ".pptjs-picture img{position:absolute;max-width:none;}\n"
         ".pptjs-missing-picture{fill:#eeeeee;stroke:#999999;stroke-dasharray:4 3;}\n";
}

std::string RenderText(const Presentation& p) {
  std::string out;
  for (size_t i = 0; i < p.slides.size(); ++i) {
    // Slides are separated by an empty line: texts A and B on two slides give A, an empty line,
    // then B. A slide without text still adds its newline.
    if (i) out += '\n';
    for (const Shape& s : p.slides[i].shapes) ShapeText(s, out);
  }
  return out;
}

}  // namespace velarix::msppt
