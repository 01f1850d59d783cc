// The drawing a metafile describes, in output coordinates (the SVG's user units): what the
// renderer writes, with every GDI / GDI+ state already applied. The renderer never sees a
// record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velarix::metafile {

struct Point {
  double x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f (the SVG matrix order).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // this after `first`.
  Matrix After(const Matrix& first) const {
    return {a * first.a + c * first.b,     b * first.a + d * first.b,
            a * first.c + c * first.d,     b * first.c + d * first.d,
            a * first.e + c * first.f + e, b * first.e + d * first.f + f};
  }
  double Det() const { return a * d - b * c; }
};

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct PathCommand {
  enum Op : uint8_t { kMove, kLine, kCubic, kClose } op;
  Point p[3];  // kLine/kMove: p[0]; kCubic: two controls, then the end
};

struct Path {
  std::vector<PathCommand> commands;
  bool even_odd = false;

  bool empty() const { return commands.empty(); }
  void MoveTo(Point p) { commands.push_back({PathCommand::kMove, {p, {}, {}}}); }
  void LineTo(Point p) { commands.push_back({PathCommand::kLine, {p, {}, {}}}); }
  void CubicTo(Point c1, Point c2, Point p) {
    commands.push_back({PathCommand::kCubic, {c1, c2, p}});
  }
  void Close() { commands.push_back({PathCommand::kClose, {}}); }
};

struct GradientStop {
  double offset = 0;
  Color color;
};

// A picture held by the drawing: PNG or JPEG bytes as they will be embedded.
struct Image {
  std::string mime;  // image/png or image/jpeg
  std::vector<uint8_t> data;
  int width = 0, height = 0;
};

struct Paint {
  enum Kind : uint8_t { kNone, kSolid, kHatch, kPattern, kLinear, kRadial } kind = kNone;
  Color color;  // solid colour; hatch lines
  Color back;   // hatch background when opaque
  bool opaque_back = false;
  int hatch = 0;                  // GDI hatch style 0-5; GDI+ hatch styles are mapped onto them
  int image = -1;                 // kPattern: index into Drawing::images
  Matrix pattern;                 // kPattern / gradients: pattern or gradient space to output space
  double tile_w = 8, tile_h = 8;  // kPattern: one tile, in pattern space
  Point from, to;                 // kLinear: the gradient line in pattern space
  Point center;                   // kRadial
  double radius = 0;
  std::vector<GradientStop> stops;
};

struct Stroke {
  Paint paint;  // kNone: no outline
  double width = 1;
  bool hairline = false;       // one output pixel wide whatever the scale
  std::vector<double> dashes;  // output units; empty: solid
  enum Cap : uint8_t { kButt, kRound, kSquare } cap = kRound;
  enum Join : uint8_t { kMiter, kRoundJoin, kBevel } join = kRoundJoin;
  double miter = 10;
};

// One clip region: `path` (output coordinates) intersected with its parent's region.
struct Clip {
  int parent = -1;
  Path path;      // its fill rule decides inside
  int depth = 1;  // clips in the chain, this one included
};

struct TextRun {
  std::string text;        // UTF-8
  std::vector<double> xs;  // per code point, in text space; empty: the font's advance
  Point origin;            // first baseline point, text space
  Matrix transform;        // text space to output space
  std::string font;        // face name as the file gives it
  double size = 12;        // em height, text space
  int weight = 400;
  bool italic = false, underline = false, strike = false;
  enum Anchor : uint8_t { kStart, kMiddle, kEnd } anchor = kStart;
  enum Baseline : uint8_t { kAlphabetic, kTop, kBottom } baseline = kAlphabetic;
  Paint fill;
};

struct ImageDraw {
  int image = -1;
  Matrix transform;  // the unit square [0,1]^2 to output space
};

struct Element {
  enum Kind : uint8_t { kShape, kText, kImage } kind = kShape;
  int clip = -1;
  double opacity = 1;
  Path path;        // kShape
  Paint fill;       // kShape
  Stroke stroke;    // kShape
  TextRun text;     // kText
  ImageDraw image;  // kImage
};

struct Drawing {
  // Output size in CSS pixels and the user-unit rectangle it shows.
  double width = 0, height = 0;
  double view_x = 0, view_y = 0, view_w = 0, view_h = 0;
  std::vector<Element> elements;
  std::vector<Clip> clips;
  std::vector<Image> images;
  bool emf_plus = false;   // drawn from the EMF+ records
  bool truncated = false;  // a damaged record or the budget ended the drawing early
};

}  // namespace velarix::metafile
