// The drawing as one standalone SVG document. Only shapes, text, clip paths, paints and
// inline pictures: no script, no event attributes, no reference outside the document.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/fonts.h"
#include "common/markup.h"
#include "metafile/metafile.h"

namespace velarix::metafile {
namespace {

// Turns a Drawing into SVG text. Render counts how often each picture is used, then walks the
// elements in order, and each one appends its markup to body_. Clips, gradients, hatches and
// patterns an element needs are appended to defs_ on first use and referred to by id afterwards,
// with clip_ids_, paint_ids_ and picture_ids_ remembering what exists. All ids draw on next_id_,
// with a letter telling clips, paints and pictures apart. The final document is put together last,
// because defs_ is complete only once every element has been written. The Drawing is held by
// reference and must outlive the writer.
class Writer {
 public:
  Writer(const Drawing& d, std::string_view prefix) : d_(d), prefix_(prefix) {
    // The floor of 1e-6 keeps log10 away from zero when the view is empty.
    const double size = std::max({d.view_w, d.view_h, 1e-6});
    // Decimals follow the size of the view, so small views keep detail and large ones stay short:
    // a view 1000 units across gives 5 - 3 = 2 decimals, one 1 unit across gives 5. At least one
    // decimal is always printed.
    digits_ = std::clamp(5 - static_cast<int>(std::floor(std::log10(size))), 1, 6);
    // User units per CSS pixel: hatch and pattern tiles are sized in device pixels.
    px_ = d.width > 0 && d.view_w > 0 ? d.view_w / d.width : 1;
  }

  std::string Render();

 private:
  // Formats a number for an attribute. NaN and infinities become 0 and the rest is held within ten
  // million either way, which also bounds the text to far less than the buffer. With two decimals
  // 12.50 is written 12.5 and 3.00 is written 3.
  std::string Num(double v) const {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, -1e7, 1e7);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", digits_, v);
    std::string s = buf;
    // Zeros are stripped only after a decimal point; without this test 100 could shrink to 1.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    // A tiny negative value rounds to -0.00 and is trimmed to -0, so the sign is dropped here.
    if (s == "-0") s = "0";
    return s;
  }
  // Writes red, green and blue only; callers add alpha as a separate opacity attribute.
  static std::string Hex(Color c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
  }
  std::string MatrixAttr(const Matrix& m) const {
    return "matrix(" + Num(m.a) + " " + Num(m.b) + " " + Num(m.c) + " " + Num(m.d) + " " +
           Num(m.e) + " " + Num(m.f) + ")";
  }
  std::string PathData(const Path& p) const;
  std::string ClipRef(int clip);
  // fill="..." or stroke="..." with opacity, defining a paint server when needed.
  std::string PaintAttr(const Paint& p, const char* what);
  std::string PaintServer(const Paint& p);
  void Shape(const Element& e);
  void TextElement(const Element& e);
  void ImageElement(const Element& e);
  bool Shared(int image) const;
  std::string PicturePattern(int image);

  const Drawing& d_;
  std::string prefix_;
  int digits_ = 2;
  double px_ = 1;
  std::string defs_, body_;
  std::map<int, std::string> clip_ids_;
  std::map<std::string, std::string> paint_ids_;
  std::map<int, std::string> picture_ids_;
  std::vector<uint32_t> uses_;
  int next_id_ = 0;
};

// Each command becomes an absolute SVG command, with points in drawing units. A cubic carries both
// control points and then the end point.
std::string Writer::PathData(const Path& p) const {
  std::string s;
  s.reserve(p.commands.size() * 16);
  for (const PathCommand& c : p.commands) {
    switch (c.op) {
      case PathCommand::kMove:
        s += 'M' + Num(c.p[0].x) + ' ' + Num(c.p[0].y);
        break;
      case PathCommand::kLine:
        s += 'L' + Num(c.p[0].x) + ' ' + Num(c.p[0].y);
        break;
      case PathCommand::kCubic:
        s += 'C' + Num(c.p[0].x) + ' ' + Num(c.p[0].y) + ' ' + Num(c.p[1].x) + ' ' + Num(c.p[1].y) +
             ' ' + Num(c.p[2].x) + ' ' + Num(c.p[2].y);
        break;
      case PathCommand::kClose:
        s += 'Z';
        break;
    }
  }
  return s;
}

// Returns the id of a clip, writing its definition the first time. An index outside the clip list
// gives an empty string, which callers take as no clipping.
std::string Writer::ClipRef(int clip) {
  if (clip < 0 || static_cast<size_t>(clip) >= d_.clips.size()) return {};
  auto it = clip_ids_.find(clip);
  if (it != clip_ids_.end()) return it->second;
  // A parent is followed only when its index is lower than the clip's own, so the recursion must
  // end even if the links form a loop. Any other parent is ignored and the clip stands alone.
  const Clip& c = d_.clips[static_cast<size_t>(clip)];
  // The parent first (chains are shallow: the player bounds their depth).
  const std::string parent = c.parent >= 0 && c.parent < clip ? ClipRef(c.parent) : std::string();
  const std::string id = prefix_ + "c" + std::to_string(next_id_++);
  defs_ += "<clipPath id=\"" + id + "\"";
  // A clip-path on the clipPath element itself intersects the two areas, so a nested clip can only
  // narrow its parent.
  if (!parent.empty()) defs_ += " clip-path=\"url(#" + parent + ")\"";
  // An empty clip path means nothing is visible. It is written as a path without area, which hides
  // everything, while leaving the clip out would show everything.
  defs_ += "><path d=\"" + (c.path.empty() ? std::string("M0 0Z") : PathData(c.path)) + "\"";
  if (c.path.even_odd) defs_ += " clip-rule=\"evenodd\"";
  defs_ += "/></clipPath>";
  clip_ids_[clip] = id;
  return id;
}

// Defines a hatch, pattern or gradient and returns its id, or an empty string when there is
// nothing to paint with. Each case builds a definition and a key describing it; an equal key seen
// earlier returns the earlier id and the new definition is dropped.
std::string Writer::PaintServer(const Paint& p) {
  std::string key;
  std::string def;
  // The number is only borrowed here. It is used up further down, once the paint proves to be new,
  // so repeated paints leave no definition behind.
  const std::string id = prefix_ + "p" + std::to_string(next_id_);
  switch (p.kind) {
    case Paint::kHatch: {
      const double t = 8 * px_;
      std::string lines;
      const std::string T = Num(t), H = Num(t / 2), W = Num(std::max(px_, 1e-6));
      auto line = [&](const std::string& x1, const std::string& y1, const std::string& x2,
                      const std::string& y2) {
        lines += "<path d=\"M" + x1 + " " + y1 + "L" + x2 + " " + y2 + "\"/>";
      };
      // Styles 0 to 3 are horizontal, vertical, falling and rising lines; 4 joins the first two
      // and 5 the two diagonals. Other values are clamped to the nearest style.
      const int h = std::clamp(p.hatch, 0, 5);
      if (h == 0 || h == 4) line("0", H, T, H);
      if (h == 1 || h == 4) line(H, "0", H, T);
      if (h == 2 || h == 5) line("0", "0", T, T);
      if (h == 3 || h == 5) line("0", T, T, "0");
      def = "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" width=\"" + T +
            "\" height=\"" + T + "\">";
      if (p.opaque_back) {
        def += "<rect width=\"" + T + "\" height=\"" + T + "\" fill=\"" + Hex(p.back) + "\"";
        if (p.back.a < 255) def += " fill-opacity=\"" + Num(p.back.a / 255.0) + "\"";
        def += "/>";
      }
      def += "<g stroke=\"" + Hex(p.color) + "\" stroke-width=\"" + W + "\"";
      if (p.color.a < 255) def += " stroke-opacity=\"" + Num(p.color.a / 255.0) + "\"";
      def += ">" + lines + "</g></pattern>";
      // The tile size is left out of the key because px_ is the same for the whole drawing. The
      // back colour enters only when it is painted, so a transparent hatch does not share with an
      // opaque one.
      key = "h" + std::to_string(h) + Hex(p.color) + std::to_string(p.color.a) +
            (p.opaque_back ? Hex(p.back) : "") + std::to_string(p.back.a);
      break;
    }
    case Paint::kPattern: {
      if (p.image < 0 || static_cast<size_t>(p.image) >= d_.images.size()) return {};
      const Image& img = d_.images[static_cast<size_t>(p.image)];
      // GDI patterns are device-aligned tiles; EMF+ textures carry their own transform.
      const bool identity = p.pattern.a == 1 && p.pattern.b == 0 && p.pattern.c == 0 &&
                            p.pattern.d == 1 && p.pattern.e == 0 && p.pattern.f == 0;
      // An identity transform is replaced by a scale of px_, so one tile unit covers one device
      // pixel.
      const Matrix m = identity ? Matrix{px_, 0, 0, px_, 0, 0} : p.pattern;
      const std::string w = Num(std::max(1.0, p.tile_w)), h = Num(std::max(1.0, p.tile_h));
      key = "i" + std::to_string(p.image) + MatrixAttr(m);
      // Leaving early spares encoding the picture again. The empty definition is never written,
      // since the lookup below finds this key.
      if (paint_ids_.count(key)) break;
      def = "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" width=\"" + w +
            "\" height=\"" + h + "\" patternTransform=\"" + MatrixAttr(m) + "\"";
      // A pattern without children takes its content from the pattern its href names, while its
      // own size and transform still apply.
      if (Shared(p.image)) {
        // The picture's bytes are written once; every tiling refers to them.
        def += " href=\"#" + PicturePattern(p.image) + "\"/>";
      } else {
        def += "><image width=\"" + w + "\" height=\"" + h +
               "\" preserveAspectRatio=\"none\" href=\"data:" + img.mime + ";base64,";
        AppendBase64(def, Bytes(img.data.data(), img.data.size()));
        def += "\"/></pattern>";
      }
      break;
    }
    case Paint::kLinear:
    case Paint::kRadial: {
      std::string stops;
      for (const GradientStop& s : p.stops) {
        stops += "<stop offset=\"" + Num(std::clamp(s.offset, 0.0, 1.0)) + "\" stop-color=\"" +
                 Hex(s.color) + "\"";
        if (s.color.a < 255) stops += " stop-opacity=\"" + Num(s.color.a / 255.0) + "\"";
        stops += "/>";
      }
      if (p.kind == Paint::kLinear) {
        def = "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
              Num(p.from.x) + "\" y1=\"" + Num(p.from.y) + "\" x2=\"" + Num(p.to.x) + "\" y2=\"" +
              Num(p.to.y) + "\">" + stops + "</linearGradient>";
      } else {
        def = "<radialGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" cx=\"" +
              Num(p.center.x) + "\" cy=\"" + Num(p.center.y) + "\" r=\"" +
              Num(std::max(p.radius, 1e-6)) + "\">" + stops + "</radialGradient>";
      }
      // The key is the text after the id attribute, since the id differs each time: for an id of
      // mp3 it starts at the space before gradientUnits. This relies on ids holding no spaces,
      // which RenderSvg ensures. Linear and radial gradients stay apart because their coordinate
      // attributes have different names.
      key = def.substr(def.find(' ', def.find(" id=") + 1));
      break;
    }
    default:
      return {};
  }
  auto it = paint_ids_.find(key);
  if (it != paint_ids_.end()) return it->second;
  ++next_id_;
  defs_ += def;
  paint_ids_[key] = id;
  return id;
}

// Writes the paint for fill or stroke, as named by `what`.
std::string Writer::PaintAttr(const Paint& p, const char* what) {
  const std::string w = what;
  switch (p.kind) {
    case Paint::kNone:
      return " " + w + "=\"none\"";
    case Paint::kSolid: {
      std::string s = " " + w + "=\"" + Hex(p.color) + "\"";
      if (p.color.a < 255) s += " " + w + "-opacity=\"" + Num(p.color.a / 255.0) + "\"";
      return s;
    }
    default: {
      const std::string id = PaintServer(p);
      // A paint that cannot be defined, such as a pattern with a bad image index, must say none: a
      // missing fill attribute would mean black in SVG.
      if (id.empty()) return " " + w + "=\"none\"";
      return " " + w + "=\"url(#" + id + ")\"";
    }
  }
}

// Writes one path with its fill, stroke, clip and opacity. The points are already in drawing
// units, so the path has no transform and can carry its clip directly.
void Writer::Shape(const Element& e) {
  if (e.path.empty()) return;
  std::string s = "<path d=\"" + PathData(e.path) + "\"";
  s += PaintAttr(e.fill, "fill");
  if (e.fill.kind != Paint::kNone && e.path.even_odd) s += " fill-rule=\"evenodd\"";
  if (e.stroke.paint.kind != Paint::kNone) {
    s += PaintAttr(e.stroke.paint, "stroke");
    // GDI never draws a line thinner than one pixel: thinner ones stay one pixel wide.
    if (e.stroke.hairline || e.stroke.width < px_) {
      // A non-scaling stroke is measured in screen pixels, not user units. With px_ at 2.5, a
      // width of 2 ends up here while 5 is written as it is.
      s += " stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"";
    } else {
      s += " stroke-width=\"" + Num(e.stroke.width) + "\"";
    }
    // Both tables are indexed by the stroke's cap and join values, so their order must match those
    // enumerations.
    static constexpr const char* kCaps[] = {"butt", "round", "square"};
    static constexpr const char* kJoins[] = {"miter", "round", "bevel"};
    s += std::string(" stroke-linecap=\"") + kCaps[e.stroke.cap] + "\" stroke-linejoin=\"" +
         kJoins[e.stroke.join] + "\"";
    // SVG does not accept a miter limit below 1.
    if (e.stroke.join == Stroke::kMiter)
      s += " stroke-miterlimit=\"" + Num(std::max(1.0, e.stroke.miter)) + "\"";
    bool dashed = false;
    // A dash list without a positive entry is left out, giving a solid line. Otherwise zeros are
    // kept, so that dashes and gaps keep their places.
    for (double d : e.stroke.dashes) dashed = dashed || d > 0;
    if (dashed) {
      s += " stroke-dasharray=\"";
      for (size_t i = 0; i < e.stroke.dashes.size(); ++i)
        s += (i ? " " : "") + Num(e.stroke.dashes[i]);
      s += "\"";
    }
  }
  const std::string clip = ClipRef(e.clip);
  if (!clip.empty()) s += " clip-path=\"url(#" + clip + ")\"";
  if (e.opacity < 1) s += " opacity=\"" + Num(e.opacity) + "\"";
  body_ += s + "/>";
}

// Builds the font-family value: the cleaned face in single quotes, as the attribute uses double
// ones, then a generic family. The caller still has to escape it.
std::string FontList(const std::string& face) {
  const std::string name = CleanFontName(face);
  std::string_view fallback = FontFallback(name, "");
  if (fallback.empty()) {
    // Without a known fallback the family is guessed from parts of the name, and Sans has the last
    // word: a name with both Roman and Sans gives sans-serif.
    fallback = "sans-serif";
    for (std::string_view serif :
         {"Times", "Roman", "Georgia", "Garamond", "Cambria", "Book", "Serif"}) {
      if (name.find(serif) != std::string::npos) fallback = "serif";
    }
    if (name.find("Sans") != std::string::npos) fallback = "sans-serif";
  }
  if (name.empty()) return std::string(fallback);
  return "'" + name + "'," + std::string(fallback);
}

void Writer::TextElement(const Element& e) {
  const TextRun& t = e.text;
  // Written as a negated comparison so that a NaN size is refused too.
  if (t.text.empty() || !(t.size > 0)) return;
  const std::string clip = ClipRef(e.clip);
  // The clip goes on a surrounding group because the text has a transform of its own, which would
  // otherwise move the clip as well.
  if (!clip.empty()) body_ += "<g clip-path=\"url(#" + clip + ")\">";
  double y = t.origin.y;
  // SVG places text by its baseline, so other alignments are shifted by a share of the size. At
  // size 20 and y 100, top-aligned text is written at 118 and bottom-aligned text at 95.8.
  if (t.baseline == TextRun::kTop) y += t.size * 0.9;
  if (t.baseline == TextRun::kBottom) y -= t.size * 0.21;
  std::string s = "<text transform=\"" + MatrixAttr(t.transform) + "\" x=\"";
  if (t.xs.empty()) {
    s += Num(t.origin.x);
  } else {
    // A list of x values places characters one by one; the stored values are offsets from the
    // origin.
    for (size_t i = 0; i < t.xs.size(); ++i) s += (i ? " " : "") + Num(t.origin.x + t.xs[i]);
  }
  s += "\" y=\"" + Num(y) + "\" font-family=\"";
  AppendEscaped(s, FontList(t.font), false);
  s += "\" font-size=\"" + Num(t.size) + "\"";
  // Weights are rounded down to whole hundreds, so 750 is written as 700.
  if (t.weight != 400) s += " font-weight=\"" + std::to_string(t.weight / 100 * 100) + "\"";
  if (t.italic) s += " font-style=\"italic\"";
  if (t.underline || t.strike) {
    s += std::string(" text-decoration=\"") + (t.underline ? "underline" : "") +
         (t.underline && t.strike ? " " : "") + (t.strike ? "line-through" : "") + "\"";
  }
  if (t.anchor == TextRun::kMiddle) s += " text-anchor=\"middle\"";
  if (t.anchor == TextRun::kEnd) s += " text-anchor=\"end\"";
  s += PaintAttr(t.fill, "fill");
  // Without this, runs of spaces in the text would collapse into one.
  s += " xml:space=\"preserve\">";
  AppendEscaped(s, t.text, false);
  s += "</text>";
  body_ += s;
  if (!clip.empty()) body_ += "</g>";
}

void Writer::ImageElement(const Element& e) {
  const ImageDraw& im = e.image;
  if (im.image < 0 || static_cast<size_t>(im.image) >= d_.images.size()) return;
  const Image& img = d_.images[static_cast<size_t>(im.image)];
  // An empty dimension counts as 1, which keeps the divisions below defined.
  const double w = std::max(1, img.width), h = std::max(1, img.height);
  const std::string clip = ClipRef(e.clip);
  // As with text, the clip sits outside the element's own transform.
  if (!clip.empty()) body_ += "<g clip-path=\"url(#" + clip + ")\">";
  // Drawn at its pixel size and scaled onto the unit square's image.
  const Matrix m = im.transform.After(Matrix{1 / w, 0, 0, 1 / h, 0, 0});
  const std::string opacity =
      e.opacity < 1 ? " opacity=\"" + Num(std::max(0.0, e.opacity)) + "\"" : "";
  if (Shared(im.image)) {
    // A picture drawn more than once: a rectangle filled with its one copy.
    body_ += "<rect width=\"" + Num(w) + "\" height=\"" + Num(h) + "\" transform=\"" +
             MatrixAttr(m) + "\"" + opacity + " fill=\"url(#" + PicturePattern(im.image) + ")\"/>";
  } else {
    body_ += "<image width=\"" + Num(w) + "\" height=\"" + Num(h) +
             "\" preserveAspectRatio=\"none\" transform=\"" + MatrixAttr(m) + "\"" + opacity +
             " href=\"data:" + img.mime + ";base64,";
    AppendBase64(body_, Bytes(img.data.data(), img.data.size()));
    body_ += "\"/>";
  }
  if (!clip.empty()) body_ += "</g>";
}

// Depends on the counts Render makes before any element is written; with no counts, nothing is
// shared.
bool Writer::Shared(int image) const {
  return image >= 0 && static_cast<size_t>(image) < uses_.size() &&
         uses_[static_cast<size_t>(image)] > 1;
}

// Writes a picture once, as a pattern tile of its own pixel size, and returns that id from then
// on. A rectangle of the same size at the origin therefore shows exactly one copy. The index is
// not checked here, so callers must have done so.
std::string Writer::PicturePattern(int image) {
  auto it = picture_ids_.find(image);
  if (it != picture_ids_.end()) return it->second;
  const Image& img = d_.images[static_cast<size_t>(image)];
  const std::string id = prefix_ + "i" + std::to_string(next_id_++);
  const std::string w = Num(std::max(1, img.width)), h = Num(std::max(1, img.height));
  defs_ += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" width=\"" + w +
           "\" height=\"" + h + "\"><image width=\"" + w + "\" height=\"" + h +
           "\" preserveAspectRatio=\"none\" href=\"data:" + img.mime + ";base64,";
  AppendBase64(defs_, Bytes(img.data.data(), img.data.size()));
  defs_ += "\"/></pattern>";
  picture_ids_[image] = id;
  return id;
}

std::string Writer::Render() {
  // How often each picture is drawn or tiled: one used more than once is written once.
  uses_.assign(d_.images.size(), 0);
  // Counting has to finish before the first element is written, because that element must already
  // know whether to embed the picture or refer to it. A picture drawn once and tiled once counts
  // as two uses.
  auto use = [&](int i) {
    if (i >= 0 && static_cast<size_t>(i) < uses_.size()) ++uses_[static_cast<size_t>(i)];
  };
  for (const Element& e : d_.elements) {
    if (e.kind == Element::kImage) use(e.image.image);
    if (e.fill.kind == Paint::kPattern) use(e.fill.image);
    if (e.stroke.paint.kind == Paint::kPattern) use(e.stroke.paint.image);
  }
  // Elements are written in list order, since later SVG elements paint over earlier ones.
  for (const Element& e : d_.elements) {
    switch (e.kind) {
      case Element::kShape:
        Shape(e);
        break;
      case Element::kText:
        TextElement(e);
        break;
      case Element::kImage:
        ImageElement(e);
        break;
    }
  }
  // A missing view size becomes 1 and a missing output size takes the view's, so the document has
  // a non-empty viewBox.
  const double vw = d_.view_w > 0 ? d_.view_w : 1, vh = d_.view_h > 0 ? d_.view_h : 1;
  double width = d_.width > 0 ? d_.width : vw, height = d_.height > 0 ? d_.height : vh;
  width = std::clamp(width, 1.0, 20000.0), height = std::clamp(height, 1.0, 20000.0);
  auto size = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::string(buf);
  };
  // With preserveAspectRatio none the view is stretched to the output size on each axis
  // separately.
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size(width) +
                    "\" height=\"" + size(height) + "\" viewBox=\"" + Num(d_.view_x) + " " +
                    Num(d_.view_y) + " " + Num(vw) + " " + Num(vh) +
                    "\" preserveAspectRatio=\"none\" overflow=\"hidden\">";
  if (!defs_.empty()) out += "<defs>" + defs_ + "</defs>";
  out += body_;
  out += "</svg>";
  return out;
}

}  // namespace

// Entry point. The prefix starts every id, so drawings inlined in the same page need different
// prefixes, or references such as mc0 would meet the wrong definition.
std::string RenderSvg(const Drawing& drawing, std::string_view id_prefix) {
  // Ids are names: only letters, digits, '-' and '_' of the prefix are kept.
  std::string prefix;
  for (char c : id_prefix) {
    // The cast matters: passing a negative char to isalnum is undefined.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') prefix.push_back(c);
  }
  // An id may not start with a digit in XML, so 7a becomes m7a; an empty prefix becomes m.
  if (prefix.empty() || std::isdigit(static_cast<unsigned char>(prefix[0])))
    prefix.insert(prefix.begin(), 'm');
  Writer w(drawing, prefix);
  return w.Render();
}

}  // namespace velarix::metafile
