// The presentation model between the PowerPoint parser and the SVG renderer. Geometry is in
// slide pixels (96 per inch), already placed through every enclosing group; styles are
// resolved against the masters, so the renderer never sees a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "officeart/picture.h"

namespace velarix::msppt {

using Picture = officeart::Picture;

inline constexpr uint32_t kNoColor = 0xFFFFFFFF;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct GradientStop {
  uint32_t color = 0;  // 0xRRGGBB
  double opacity = 1;
};

struct Fill {
  enum class Kind { kNone, kSolid, kGradient, kPicture };
  Kind kind = Kind::kNone;
  uint32_t color = 0xFFFFFF;
  double opacity = 1;
  GradientStop from, to;  // kGradient
  double angle = 0;       // kGradient, degrees clockwise from left-to-right
  bool radial = false;
  int picture = -1;  // kPicture: index into Presentation::pictures
};

struct Line {
  bool visible = false;
  uint32_t color = 0;
  double opacity = 1;
  double width = 1;     // px
  int dash = 0;         // 0 solid, 1 dash, 2 dot, 3 dash-dot
  int start_arrow = 0;  // 0 none, 1 triangle, 2 stealth, 3 diamond, 4 oval, 5 open
  int end_arrow = 0;
};

struct TextRun {
  std::string text;  // UTF-8; '\n' is a line break inside the paragraph
  std::string font;
  double size_pt = 18;
  uint32_t color = 0;
  bool bold = false, italic = false, underline = false;
  int baseline = 0;  // percent: > 0 superscript, < 0 subscript
  std::string link;  // hyperlink target; empty: none
};

struct Paragraph {
  std::vector<TextRun> runs;
  char align = 'l';  // l, c, r, j
  int level = 0;
  double indent_left = 0;     // px, where the text starts
  double indent_first = 0;    // px, where the first line (bullet) starts
  double line_spacing = 1.0;  // multiple of single spacing; 0 when exact
  double line_exact_px = 0;
  double space_before_px = 0, space_after_px = 0;
  double space_before_lines = 0, space_after_lines = 0;
  std::string bullet;  // UTF-8; empty: none
  std::string bullet_font;
  uint32_t bullet_color = 0;
  double bullet_size_pt = 0;
};

struct TextFrame {
  std::vector<Paragraph> paragraphs;
  double inset_l = 9.6, inset_t = 4.8, inset_r = 9.6, inset_b = 4.8;  // px
  char anchor = 't';                                                  // t, m, b
  bool wrap = true;
  bool vertical = false;
};

struct Shape {
  enum class Kind { kGeometry, kGroup, kPicture };
  Kind kind = Kind::kGeometry;
  int type = 1;  // OfficeArt shape type (1 rectangle, 2 round rectangle, 3 ellipse, ...)
  Rect rect;
  double rotation = 0;  // degrees clockwise
  bool flip_h = false, flip_v = false;
  Fill fill;
  Line line;
  std::vector<int32_t> adjust;  // adjust values as stored; missing ones take the default
  // Freeform: path commands in slide pixels ("M x y L x y C ... Z").
  std::string path;
  int picture = -1;  // kPicture: index into Presentation::pictures; -1 a missing picture
  double crop_l = 0, crop_t = 0, crop_r = 0, crop_b = 0;  // fractions of the picture
  std::optional<TextFrame> text;
  std::string link;             // click target of the whole shape
  std::vector<Shape> children;  // kGroup
};

struct Slide {
  Fill background;
  std::vector<Shape> shapes;  // master objects first, then the slide's own
  std::string notes;          // not drawn; plain text
};

struct Presentation {
  double width = 960, height = 720;  // px
  std::vector<Slide> slides;
  std::vector<Picture> pictures;
  bool truncated = false;  // a budget ran out; later content is missing
};

}  // namespace velarix::msppt
