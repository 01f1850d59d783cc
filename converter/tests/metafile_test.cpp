// The metafile converter: the corpus files, one case per record family built here, and
// hostile inputs, each checked for the SVG it must (and must never) contain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "metafile/bitmap.h"
#include "metafile/metafile.h"
#include "metafile/wasm_api.h"
#include "tests/metafile_writer.h"

namespace velarix::metafile {
namespace {

using testing::EmfWriter;
using testing::PlusWriter;
using testing::Put16;
using testing::Put32;
using testing::PutF;
using testing::PutI16;
using testing::PutI32;
using testing::WmfWriter;

// Folds both outcomes into one string: a parse failure comes back as "ERROR: " plus its message,
// which the family test recognises by its first five letters. A drawing that parses begins with
// "<svg ", so the two cannot be confused.
std::string Svg(const std::vector<uint8_t>& bytes) {
  auto d = Parse(bytes);
  if (!d) return "ERROR: " + d.error().message;
  return RenderSvg(*d);
}

// Nothing in the document may run or fetch: no script, no event attribute, no foreign
// element, no reference that is not inline picture data or a fragment of the document.
void ExpectInert(const std::string& svg) {
  // Calling rfind with position 0 can match only at the very start, so this is a "starts with"
  // test that does not search the rest of a long document. On failure only the first 80 characters
  // are printed.
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u) << svg.substr(0, 80);
  // Characters drawn as text are written escaped ("<" as "&lt;"), so this finds real elements
  // only. A drawing whose text spells out a script tag still passes, which the markup row of the
  // hostile table relies on.
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("foreignObject"), std::string::npos);
  // Attribute names: each is a run of letters, '-' and ':' before '="' inside a tag.
  bool in_tag = false, in_value = false;
  // A small scanner with two states. Inside a quoted value everything up to the closing quote is
  // skipped, so a '>' or '=' within a value cannot end the tag or look like another attribute.
  // Only attributes written as name="value" with double quotes are recognised.
  for (size_t i = 0; i < svg.size(); ++i) {
    const char c = svg[i];
    if (in_value) {
      if (c == '"') in_value = false;
      continue;
    }
    if (c == '<') in_tag = true;
    if (c == '>') in_tag = false;
    // With i on the '=', k walks back over the name. For ' xlink:href="#a"' it stops just after
    // the space and the name is "xlink:href"; the ':' and '-' have to be accepted, or prefixed and
    // hyphenated names would be cut to their last part.
    if (in_tag && c == '=' && i + 1 < svg.size() && svg[i + 1] == '"') {
      size_t k = i;
      while (k > 0 && (std::isalnum(static_cast<unsigned char>(svg[k - 1])) || svg[k - 1] == '-' ||
                       svg[k - 1] == ':'))
        --k;
      const std::string name = svg.substr(k, i - k);
      // Event attributes such as onload begin with "on". The length test leaves an attribute named
      // just "on" alone.
      EXPECT_FALSE(name.size() > 2 && name.rfind("on", 0) == 0) << name;
      // The value is cut to 40 characters, which keeps failure messages short when it is megabytes
      // of base64 and still covers the longest prefix compared below, the 23 characters of
      // "data:image/jpeg;base64,". If the closing quote is absent, end is npos, the difference is
      // huge and the cut still gives at most 40.
      const size_t end = svg.find('"', i + 2);
      const std::string value = svg.substr(i + 2, std::min<size_t>(end - i - 2, 40));
      if (name == "href" || name == "xlink:href" || name == "src") {
        // The nearest '<' before the name opens the element that owns the attribute. Only a
        // pattern may point at a fragment, as one pattern borrowing another does; on other
        // elements a reference has to be inline PNG, JPEG or GIF data.
        const size_t tag = svg.rfind('<', k);
        const bool pattern = svg.compare(tag, 9, "<pattern ") == 0;
        EXPECT_TRUE((pattern && value.front() == '#') ||
                    value.rfind("data:image/png;base64,", 0) == 0 ||
                    value.rfind("data:image/jpeg;base64,", 0) == 0 ||
                    value.rfind("data:image/gif;base64,", 0) == 0)
            << value;
      }
      // A paint or clip reference has to be the whole start of the value and name an id in this
      // document, as in "url(#mc0)".
      if (value.find("url(") != std::string::npos) {
        EXPECT_EQ(value.rfind("url(#", 0), 0u) << value;
      }
      // The extra step puts i on the opening quote and the loop's own step moves past it. Without
      // it the opening quote would be taken for the closing one and the value would be scanned as
      // markup.
      in_value = true;
      ++i;
    }
  }
}

// Pixel rows of a uniform 24-bit DIB: blue, green, red per pixel, each row padded with zeros to a
// multiple of four bytes. A width of 2 needs 6 bytes and gets a stride of (6 + 3) / 4 * 4 = 8; a
// width of 4 needs exactly 12. The header is not included, so callers add one or hand the rows to
// StretchDib.
std::vector<uint8_t> Rgb(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      rows[y * stride + x * 3] = b, rows[y * stride + x * 3 + 1] = g,
                            rows[y * stride + x * 3 + 2] = r;
    }
  }
  return rows;
}

// ---------------------------------------------------------------- the corpus

struct CorpusCase {
  const char* file;
  Format format;
  bool emf_plus;
  // The counts are lower bounds, so a zero asks for nothing. Extra elements do not fail a row, and
  // a converter that learns to draw more records leaves the table valid.
  size_t shapes, texts, images;  // at least this many of each
  // Null when no text is checked.
  const char* text;              // a piece of text the drawing shows
};

// Format and the EMF+ flag are compared exactly, the counts as minimums. The Santa row, for
// example, wants a placeable WMF without EMF+ records and at least 80 shapes, and says nothing
// about texts or images.
const CorpusCase kCorpus[] = {
    {"poi_61338.wmf", Format::kWmf, false, 0, 1, 0, "testJPEG"},
    {"poi_64716_image2.wmf", Format::kPlaceableWmf, false, 3, 8, 0, "\xe5\x88\x86"},  // 分 (GBK)
    {"poi_santa.wmf", Format::kPlaceableWmf, false, 80, 0, 0, nullptr},
    {"poi_63327.emf", Format::kEmf, false, 0, 1, 0, "Hw.txt"},
    {"emf2svg_EA-test-file-020.emf", Format::kEmf, true, 10, 100, 0, nullptr},
    {"emf2svg_EA-test-file-101.emf", Format::kEmf, true, 20, 10, 0, nullptr},
    {"emf2svg_test-007.emf", Format::kEmf, false, 15, 0, 0, nullptr},
    {"emf2svg_test-038.emf", Format::kEmf, true, 500, 200, 20, "libUEMF"},
    {"emf2svg_test-039.emf", Format::kEmf, false, 200, 100, 100, nullptr},
    {"emf2svg_test-041.emf", Format::kEmf, false, 2, 3, 1, nullptr},
    {"emf2svg_test-069.emf", Format::kEmf, false, 1000, 50, 0, nullptr},
    {"emf2svg_test-118.emf", Format::kEmf, true, 5, 0, 2, nullptr},
    {"emf2svg_test-125.emf", Format::kEmf, false, 100, 20, 0, nullptr},
    {"emf2svg_test-130.emf", Format::kEmf, false, 1000, 20, 0, "Projection"},
    {"emf2svg_test-183.emf", Format::kEmf, true, 1, 1, 0, "Hebrew text below"},
    {"emf2svg_test-186.emf", Format::kEmf, false, 10, 0, 0, nullptr},
};

TEST(MetafileCorpus, EveryFileOpensWithContent) {
  const std::filesystem::path dir =
      std::filesystem::path(VELARIX_SOURCE_DIR) / "../../shared/corpus/wmf";
  // Without this check a wrong source directory would show up only as a missing first file; here
  // the message gives the path that was tried.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  size_t files = 0;
  // The ASSERT macros return from the whole test, so the first file that is missing, misdetected
  // or unparsable ends the run and later rows are not tried. The EXPECT checks report and go on to
  // the next file.
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    std::ifstream in(dir / c.file, std::ios::binary);
    ASSERT_TRUE(in) << "missing corpus file";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    ASSERT_EQ(Detect(bytes), c.format);
    auto d = Parse(bytes);
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_TRUE(HasContent(*d));
    EXPECT_EQ(d->emf_plus, c.emf_plus);
    size_t shapes = 0, texts = 0, images = 0;
    // Texts are joined in drawing order before the search, because a metafile may split one
    // visible phrase over several records: "Hw" and ".txt" in two elements still give "Hw.txt".
    // The joining adds no separator.
    std::string all_text;
    for (const Element& e : d->elements) {
      shapes += e.kind == Element::kShape;
      texts += e.kind == Element::kText;
      images += e.kind == Element::kImage;
      if (e.kind == Element::kText) all_text += e.text.text;
    }
    EXPECT_GE(shapes, c.shapes);
    EXPECT_GE(texts, c.texts);
    EXPECT_GE(images, c.images);
    if (c.text) {
      EXPECT_NE(all_text.find(c.text), std::string::npos);
    }
    EXPECT_GT(d->width, 1);
    EXPECT_GT(d->view_w, 0);
    const std::string svg = RenderSvg(*d);
    ExpectInert(svg);
    ++files;
  }
  EXPECT_EQ(files, std::size(kCorpus));
}

// ---------------------------------------------------------------- record families

struct FamilyCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything. Each file is
  // built only when its row runs.
  std::vector<uint8_t> (*build)();
  // Every piece is searched for in the whole SVG on its own, so their order in this list does not
  // matter. They are exact substrings: a change in attribute order or number formatting breaks
  // them.
  std::vector<std::string> present;  // pieces the SVG holds
  std::vector<std::string> absent;   // pieces it must not
};

// Adds a rectangle record (43) with left, top, right and bottom, then finishes the file. It
// therefore has to come last, after the state the rectangle should be drawn with; its outline is
// "M10 10L50 10L50 40L10 40Z".
std::vector<uint8_t> Rect(EmfWriter& w) {
  return w.Ints(43, {10, 10, 50, 40}).Build();
}

// Numbers given to Rec and Ints are EMF record types, those in the WMF rows are WMF function
// codes, and those given to PlusWriter are EMF+ types. GDI colours are written 0x00BBGGRR, so
// 0x0000FF is red, while EMF+ colours are 0xAARRGGBB, so 0xFF0000FF is blue.
const FamilyCase kFamilies[] = {
    {"polygon, 32-bit",
     [] {
       // Nothing is selected here, so the white fill and black stroke that are expected come from
       // the default brush and pen of a fresh device context.
       return EmfWriter().Polygon({{10, 10}, {90, 10}, {50, 80}}).Build();
     },
     {"<path d=\"M10 10L90 10L50 80Z\"", "fill=\"#ffffff\"", "stroke=\"#000000\""},
     {}},
    {"polygon, 16-bit",
     [] {
       return EmfWriter().Polygon({{1, 2}, {30, 2}, {3, 40}}, 86).Build();
     },
     {"M1 2L30 2L3 40Z"},
     {}},
    {"polyline, 16-bit, no fill",
     [] {
       // Type 87 is an open polyline. The absent piece, a path ending in Z, would mean that the
       // figure had been closed like a polygon.
       return EmfWriter().Polygon({{0, 0}, {20, 20}, {40, 0}}, 87).Build();
     },
     {"M0 0L20 20L40 0\" fill=\"none\""},
     {"Z\""}},
    {"polypolygon: two closed figures in one path",
     [] {
       // After 16 bytes of bounds come the number of polygons (2), the total number of points (6)
       // and one point count per polygon (3 and 3), then all the points in one run. The counts
       // must add up to the total.
       std::vector<uint8_t> p(16, 0);
       Put32(p, 2), Put32(p, 6), Put32(p, 3), Put32(p, 3);
       for (int v : {0, 0, 10, 0, 0, 10, 50, 50, 60, 50, 50, 60}) PutI32(p, v);
       return EmfWriter().Rec(8, p).Build();
     },
     {"M0 0L10 0L0 10ZM50 50L60 50L50 60Z"},
     {}},
    {"rectangle with a solid brush and a null pen",
     [] {
       EmfWriter w;
       // Object 1 is the red brush. 0x80000008 has the stock-object bit set and names the null
       // pen, so no stroke colour may appear.
       w.Brush(1, 0, 0x0000FF).Select(1).Select(0x80000008);
       return Rect(w);
     },
     {"M10 10L50 10L50 40L10 40Z", "fill=\"#ff0000\""},
     {"stroke=\"#"}},
    {"round rectangle: corner arcs",
     [] {
       // The last two values are the full width and height of the corner ellipse, so the radius is
       // 10 and the outline starts where the top edge meets the right corner, at 80 - 10 = 70.
       return EmfWriter().Ints(44, {0, 0, 80, 60, 20, 20}).Build();
     },
     {"M70 0C", "Z\""},
     {}},
    {"ellipse: four curves",
     [] {
       return EmfWriter().Ints(42, {0, 0, 100, 50}).Build();
     },
     {"M100 25C"},
     {}},
    {"pie: centre, arc, closed",
     [] {
       return EmfWriter().Ints(47, {0, 0, 100, 100, 100, 50, 50, 0}).Build();
     },
     {"M50 50L100 50C"},
     {}},
    {"chord and arc",
     [] {
       return EmfWriter()
           .Ints(46, {0, 0, 100, 100, 100, 50, 0, 50})
           .Ints(45, {0, 0, 100, 100, 0, 50, 100, 50})
           .Build();
     },
     {"M100 50C", "M0 50C"},
     {}},
    {"dashed geometric pen",
     [] {
       EmfWriter w;
       // The style combines a geometric pen (0x00010000) with dashes (1). Dash lengths scale with
       // the width: at width 4 a dash of six widths and a gap of two give "24 8".
       w.Pen(1, 0x00010001, 4, 0x00FF00).Select(1);
       return w.Polygon({{0, 0}, {90, 90}}, 4).Build();
     },
     {"stroke=\"#00ff00\"", "stroke-width=\"4\"", "stroke-dasharray=\"24 8\""},
     {}},
    {"cosmetic pen: one pixel whatever the scale",
     [] {
       EmfWriter w;
       w.Pen(1, 0, 0, 0x000000).Select(1);
       return w.Polygon({{0, 0}, {90, 90}}, 4).Build();
     },
     {"vector-effect=\"non-scaling-stroke\""},
     {}},
    {"hatched brush: a pattern over the background colour",
     [] {
       EmfWriter w;
       // Record 25 sets the background colour, 0x00FFFF being yellow. The hatch lines take the
       // brush colour 0x000080, a dark red, and the tile behind them takes the background, so both
       // colours must be in the pattern.
       w.Ints(25, {0x00FFFF}).Brush(1, 2, 0x000080, 5).Select(1);
       return Rect(w);
     },
     {"<pattern id=", "patternUnits=\"userSpaceOnUse\"", "fill=\"#ffff00\"", "stroke=\"#800000\"",
      "fill=\"url(#m"},
     {}},
    {"gradient fill: a horizontal rectangle",
     [] {
       // The bounds are followed by two vertices, one rectangle and mode 0, a horizontal gradient.
       // Vertex colours have 16 bits a channel, so 0xFF00 becomes ff, and the closing pair 0, 1
       // names the two corner vertices. The gradient runs from x 0 to 100 with y fixed.
       std::vector<uint8_t> p(16, 0);
       Put32(p, 2), Put32(p, 1), Put32(p, 0);
       PutI32(p, 0), PutI32(p, 0), Put16(p, 0xFF00), Put16(p, 0), Put16(p, 0), Put16(p, 0);
       PutI32(p, 100), PutI32(p, 50), Put16(p, 0), Put16(p, 0), Put16(p, 0xFF00), Put16(p, 0);
       Put32(p, 0), Put32(p, 1);
       return EmfWriter().Rec(118, p).Build();
     },
     {"<linearGradient", "x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\"", "stop-color=\"#ff0000\"",
      "stop-color=\"#0000ff\""},
     {}},
    {"intersecting clip rectangles merge into one",
     [] {
       EmfWriter w;
       // The overlap of 0..50 and 20..80 is 20..50 on both axes. A second clip id would mean that
       // the rectangles had been kept as nested clips instead of being reduced to one.
       w.Ints(30, {0, 0, 50, 50}).Ints(30, {20, 20, 80, 80});
       return Rect(w);
     },
     {"<clipPath id=\"mc0\"><path d=\"M20 20L50 20L50 50L20 50Z\"/>", "clip-path=\"url(#mc0)\""},
     {"mc1"}},
    {"excluded clip rectangle: everything but it",
     [] {
       EmfWriter w;
       w.Ints(29, {20, 20, 40, 40});
       return Rect(w);
     },
     {"clip-rule=\"evenodd\"", "M20 20L40 20L40 40L20 40Z"},
     {}},
    {"clip path from a path bracket, then restored away",
     [] {
       EmfWriter w;
       // Save, open a path, draw the triangle into it, close the path and make it the clip by
       // copying (mode 5). The first rectangle is drawn under the clip; restoring by -1 drops it
       // again, which the expected second path proves by ending in "/>" with no clip reference.
       w.Ints(33, {}).Rec(59, {}).Polygon({{0, 0}, {60, 0}, {0, 60}}).Rec(60, {}).Ints(67, {5});
       w.Ints(43, {0, 0, 10, 10}).Ints(34, {-1});
       return w.Ints(43, {20, 20, 30, 30}).Build();
     },
     {"<clipPath id=\"mc0\"><path d=\"M0 0L60 0L0 60Z\"",
      "M0 0L10 0L10 10L0 10Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\"",
      "M20 20L30 20L30 30L20 30Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" "
      "stroke-width=\"1\" vector-effect=\"non-scaling-stroke\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\"/>"},
     {}},
    {"anisotropic mapping: window onto viewport",
     [] {
       EmfWriter w;
       // Mode 8 scales the two axes independently. The window of 1000 units maps onto a viewport
       // of 100, a factor of 0.1, so 1000 becomes 100 and 500 becomes 50.
       w.Ints(17, {8}).Ints(9, {1000, 1000}).Ints(11, {100, 100}).Ints(10, {0, 0});
       return w.Polygon({{0, 0}, {1000, 0}, {500, 500}}).Build();
     },
     {"M0 0L100 0L50 50Z"},
     {}},
    {"y-up mapping (MM_LOMETRIC)",
     [] {
       EmfWriter w;
       // In mode 2 a unit is a tenth of a millimetre and y grows upwards. 100 units are 10 mm,
       // which at 96 pixels per inch is 10 / 25.4 * 96 = 37.7953, and y = -100 lands at +37.7953.
       w.Ints(17, {2});
       return w.Polygon({{0, 0}, {100, 0}, {0, -100}}).Build();
     },
     {"M0 0L37.7953 0L0 37.7953Z"},
     {}},
    {"world transform: scaled and moved",
     [] {
       EmfWriter w;
       std::vector<uint8_t> x;
       // The six floats are the 2 by 2 matrix in row order, then the offset: x' = 2x + 10 and y' =
       // 2y + 5. So (10, 0) goes to (30, 5) and (0, 10) to (10, 25).
       for (float v : {2.f, 0.f, 0.f, 2.f, 10.f, 5.f}) PutF(x, v);
       w.Rec(35, x);
       return w.Polygon({{0, 0}, {10, 0}, {0, 10}}).Build();
     },
     {"M10 5L30 5L10 25Z"},
     {}},
    {"world transform multiplied on the left",
     [] {
       EmfWriter w;
       std::vector<uint8_t> x;
       for (float v : {1.f, 0.f, 0.f, 1.f, 10.f, 0.f}) PutF(x, v);
       w.Rec(35, x);
       std::vector<uint8_t> m;
       for (float v : {3.f, 0.f, 0.f, 3.f, 0.f, 0.f}) PutF(m, v);
       // Mode 2 multiplies on the left: the new scale by 3 applies before the existing shift by
       // 10, and x = 10 gives 3 * 10 + 10 = 40. Multiplying on the right would give (10 + 10) * 3
       // = 60, so the expected path tells the two orders apart.
       Put32(m, 2);
       w.Rec(36, m);
       return w.Polygon({{0, 0}, {10, 0}, {0, 10}}).Build();
     },
     {"M10 0L40 0L10 30Z"},
     {}},
    {"StretchDIBits: a 24-bit DIB becomes a PNG",
     [] { return EmfWriter().StretchDib(10, 10, 40, 20, 4, 2, Rgb(4, 2, 255, 0, 0)).Build(); },
     {"<image width=\"4\" height=\"2\"", "href=\"data:image/png;base64,iVBORw0KGgo",
      "matrix(10 0 0 10 10 10)"},
     {}},
    {"text: face, size, weight, italic and spacing",
     [] {
       EmfWriter w;
       // The negative height asks for a character height of 20, the alignment 24 puts the
       // reference point on the baseline, and the colour is red. The advances 10, 11, 12, 13
       // become the running positions 0, 10, 21, 33; the last one only moves the end of the text.
       w.Font(1, u"Arial", -20, 700, true).Select(1).Ints(22, {24}).Ints(24, {0x0000FF});
       return w.Text(10, 50, u"A<&>", {10, 11, 12, 13}).Build();
     },
     {"x=\"0 10 21 33\"", "font-family=\"&#39;Arial&#39;,sans-serif\"", "font-size=\"20\"",
      "font-weight=\"700\"", "font-style=\"italic\"", "fill=\"#ff0000\"", ">A&lt;&amp;&gt;</text>",
      "matrix(1 0 0 1 10 50)"},
     {"<&>"}},
    {"text: centred, rotated by its escapement",
     [] {
       EmfWriter w;
       // The escapement is in tenths of a degree, so 900 is a quarter turn counter-clockwise. With
       // y pointing down in SVG that is the matrix (0 -1 1 0). Alignment 6 | 24 is centred on the
       // baseline.
       w.Font(1, u"Times New Roman", -10, 400, false, 900).Select(1).Ints(22, {6 | 24});
       return w.Text(50, 50, u"Up").Build();
     },
     {"text-anchor=\"middle\"", "matrix(0 -1 1 0 50 50)", "serif"},
     {}},
    {"text: a Chinese face gets its stand-ins",
     [] {
       EmfWriter w;
       w.Font(1, u"宋体", -12).Select(1);
       return w.Text(0, 20, u"中文").Build();
     },
     {"&#39;宋体&#39;,&#39;Songti SC&#39;,&#39;Noto Serif CJK SC&#39;,serif", ">中文</text>"},
     {}},
    {"text: glyph indices are not characters",
     [] { return EmfWriter().Text(0, 20, u"\x0024\x0045", {}, 0x0010).Build(); },
     {},
     {"<text"}},
    {"WMF, placeable: bounds and size in inches",
     [] {
       WmfWriter w;
       // The frame is 2000 by 1000 units at 1000 units per inch, so the picture is 2 by 1 inches,
       // or 192 by 96 pixels, while the view box keeps the file's own units.
       w.Rec(0x0324, {3, 0, 0, 1000, 0, 500, 500});
       return w.Build(true, 0, 0, 2000, 1000, 1000);
     },
     {"width=\"192.00\" height=\"96.00\" viewBox=\"0 0 2000 1000\"", "M0 0L1000 0L500 500Z"},
     {}},
    {"WMF, standard: the window is the picture",
     [] {
       WmfWriter w;
       // WMF parameters are stored in reverse, y before x and bottom, right, top, left for the
       // rectangle. The origin is thus (-200, -100) and the extent 400 wide and 300 high. With no
       // placeable header, this window alone supplies the bounds.
       w.Rec(0x020B, {-100, -200}).Rec(0x020C, {300, 400}).Rec(0x041B, {0, 100, -100, -200});
       return w.Build(false);
     },
     {"viewBox=\"-200 -100 400 300\"", "M-200 -100L100 -100L100 0L-200 0Z"},
     {}},
    {"WMF, y-up window onto the placeable frame",
     [] {
       WmfWriter w;
       // The window starts at y = 100 and its height is -100, so y = 100 maps to 0 and y = 0 to
       // 100. The line from (0, 100) to (100, 0) therefore comes out running from the top left
       // down to the bottom right.
       w.Rec(0x0103, {8})
           .Rec(0x020B, {100, 0})
           .Rec(0x020C, {-100, 100})
           .Rec(0x0325, {2, 0, 100, 100, 0});
       return w.Build(true, 0, 0, 100, 100, 1440);
     },
     {"M0 0L100 100"},
     {}},
    {"WMF text in a Chinese code page",
     [] {
       WmfWriter w;
       // Character set 134 is simplified Chinese. It governs both the face name and the text
       // bytes, which are two bytes a character and have to become UTF-8 in the output.
       w.Font("\xcb\xce\xcc\xe5", -12, 134).Rec(0x012D, {0}).TextOut(0, 0, "\xd6\xd0\xce\xc4");
       return w.Build(true);
     },
     {">中文</text>", "&#39;宋体&#39;"},
     {}},
    {"WMF, Symbol font: its own encoding",
     [] {
       WmfWriter w;
       w.Font("Symbol", -12, 2).Rec(0x012D, {0}).TextOut(0, 0, "a\xb4\xb1");
       return w.Build(true);
     },
     {">α×±</text>"},
     {}},
    {"WMF: objects fill the lowest free slot",
     [] {
       WmfWriter w;
       std::vector<uint8_t> red, green;
       Put16(red, 0), Put32(red, 0x0000FF), Put16(red, 0);
       Put16(green, 0), Put32(green, 0x00FF00), Put16(green, 0);
       // Red takes slot 0 and green slot 1; deleting slot 0 frees it, and the next brush must go
       // there and not into slot 2. Selecting 1 and then 0 afterwards therefore gives a green
       // rectangle and a red one. WMF records do not name the slot they fill, so every later index
       // depends on this rule.
       w.RecBytes(0x02FC, red).RecBytes(0x02FC, green).Rec(0x01F0, {0}).RecBytes(0x02FC, red);
       w.Rec(0x012D, {1})
           .Rec(0x041B, {10, 10, 0, 0})
           .Rec(0x012D, {0})
           .Rec(0x041B, {30, 30, 20, 20});
       return w.Build(true, 0, 0, 100, 100);
     },
     {"M0 0L10 0L10 10L0 10Z\" fill=\"#00ff00\"", "M20 20L30 20L30 30L20 30Z\" fill=\"#ff0000\""},
     {}},
    {"EMF+ dual: the EMF+ drawing, not the GDI fallback",
     [] {
       EmfWriter w;
       // The same file holds an EMF+ drawing in green and a GDI rectangle in red, and only one of
       // them may be shown. The rectangle is given as x, y, width and height, so its far corner is
       // (1 + 30, 2 + 40) = (31, 42).
       w.Plus(PlusWriter().Header().FillRect(0xFF00FF00, 1, 2, 30, 40).bytes());
       w.Brush(1, 0, 0x0000FF).Select(1);
       return Rect(w);
     },
     {"M1 2L31 2L31 42L1 42Z\" fill=\"#00ff00\""},
     {"#ff0000"}},
    {"EMF+ that draws nothing: the GDI records are the picture",
     [] {
       EmfWriter w;
       // Only an EMF+ header and no drawing record, so preferring EMF+ here would leave an empty
       // picture.
       w.Plus(PlusWriter().Header().bytes());
       w.Brush(1, 0, 0x0000FF).Select(1);
       return Rect(w);
     },
     {"fill=\"#ff0000\""},
     {}},
    {"EMF+ GetDC: the GDI records after it are drawn",
     [] {
       EmfWriter w;
       w.Plus(PlusWriter().Header().FillRect(0xFF00FF00, 0, 0, 5, 5).GetDC().bytes());
       w.Brush(1, 0, 0x0000FF).Select(1);
       return Rect(w);
     },
     {"fill=\"#00ff00\"", "fill=\"#ff0000\""},
     {}},
    {"EMF+ DrawString with a world transform, translucent brush",
     [] {
       EmfWriter w;
       // The newline splits the string into two text elements. The colour's alpha of 0x80 becomes
       // 128 / 255 = 0.502 and is written apart from the RGB value; the scale by 2 stays in the
       // matrix, so the font size remains 12.
       w.Plus(PlusWriter()
                  .Header()
                  .Font(3, u"Calibri", 12)
                  .Transform(2, 0, 0, 2, 5, 5)
                  .String(3, 0x80112233, 1, 2, u"Hi\nthere")
                  .bytes());
       return w.Build();
     },
     {">Hi</text>", ">there</text>", "matrix(2 0 0 2 5 5)", "font-size=\"12\"",
      "fill=\"#112233\" fill-opacity=\"0.502\"", "&#39;Calibri&#39;,sans-serif"},
     {}},
    {"DIB pattern brush: a tile of the bitmap",
     [] {
       std::vector<uint8_t> p;
       // Offsets count from the start of the record, including its 8-byte type and size: 8 + 6
       // fields of 4 = 32 for the bitmap header, and 32 + 40 = 72 for the pixels.
       Put32(p, 1), Put32(p, 0), Put32(p, 32), Put32(p, 40), Put32(p, 72);
       const std::vector<uint8_t> rows = Rgb(2, 2, 9, 9, 9);
       Put32(p, static_cast<uint32_t>(rows.size()));
       testing::PutDibHeader24(p, 2, 2);
       p.insert(p.end(), rows.begin(), rows.end());
       EmfWriter w;
       w.Rec(94, p).Select(1);
       return Rect(w);
     },
     {"<pattern id=\"mp0\" patternUnits=\"userSpaceOnUse\" width=\"2\" height=\"2\"",
      "<image width=\"2\"", "fill=\"url(#mp0)\""},
     {}},
    {"BitBlt: with a DIB a picture, without one the brush",
     [] {
       // Builds a BitBlt record with or without a bitmap. The fixed part takes 100 bytes counted
       // from the record's start, so the header sits at 100 and the pixels at 140. Without a
       // bitmap all four offsets and sizes are zero and the operation is a pattern copy, which
       // fills the destination with the selected brush.
       auto blt = [](bool with_dib) {
         std::vector<uint8_t> p(16, 0);
         PutI32(p, 5), PutI32(p, 6), PutI32(p, 30), PutI32(p, 20);
         Put32(p, with_dib ? 0x00CC0020 : 0x00F00021);
         PutI32(p, 0), PutI32(p, 0);
         for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF(p, v);
         Put32(p, 0), Put32(p, 0);
         const std::vector<uint8_t> rows = Rgb(3, 2, 1, 2, 3);
         Put32(p, with_dib ? 100 : 0), Put32(p, with_dib ? 40 : 0);
         Put32(p, with_dib ? 140 : 0), Put32(p, with_dib ? static_cast<uint32_t>(rows.size()) : 0);
         if (with_dib) {
           testing::PutDibHeader24(p, 3, 2);
           p.insert(p.end(), rows.begin(), rows.end());
         }
         return p;
       };
       EmfWriter w;
       w.Brush(1, 0, 0x00FF00).Select(1).Rec(76, blt(true)).Rec(76, blt(false));
       return w.Build();
     },
     {"<image width=\"3\" height=\"2\"", "matrix(10 0 0 10 5 6)",
      "M5 6L35 6L35 26L5 26Z\" fill=\"#00ff00\""},
     {}},
    {"AlphaBlend: the picture under its constant alpha",
     [] {
       std::vector<uint8_t> p(16, 0);
       PutI32(p, 0), PutI32(p, 0), PutI32(p, 20), PutI32(p, 20);
       Put32(p, 0x00800000);  // blend function: constant alpha 0x80
       PutI32(p, 0), PutI32(p, 0);
       for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF(p, v);
       Put32(p, 0), Put32(p, 0);
       const std::vector<uint8_t> rows = Rgb(2, 2, 200, 0, 0);
       // Laid out like BitBlt, but the source width and height follow the offsets, so the header
       // moves from 100 to 108 and the pixels to 148.
       Put32(p, 108), Put32(p, 40), Put32(p, 148), Put32(p, static_cast<uint32_t>(rows.size()));
       PutI32(p, 2), PutI32(p, 2);
       testing::PutDibHeader24(p, 2, 2);
       p.insert(p.end(), rows.begin(), rows.end());
       return EmfWriter().Rec(114, p).Build();
     },
     {"<image width=\"2\" height=\"2\"", "opacity=\"0.502\""},
     {}},
    {"WMF StretchDIB: a packed DIB drawn over its destination",
     [] {
       std::vector<uint8_t> p;
       Put32(p, 0x00CC0020), Put16(p, 0);                       // raster operation, colour usage
       PutI16(p, 2), PutI16(p, 2), PutI16(p, 0), PutI16(p, 0);  // source height, width, y, x
       // The 2 by 2 bitmap is stretched to 100 by 50 at (20, 10), so a source pixel is 50 wide and
       // 25 high, as in the expected matrix.
       PutI16(p, 50), PutI16(p, 100), PutI16(p, 10), PutI16(p, 20);  // destination h, w, y, x
       testing::PutDibHeader24(p, 2, 2);
       const std::vector<uint8_t> rows = Rgb(2, 2, 0, 128, 0);
       p.insert(p.end(), rows.begin(), rows.end());
       WmfWriter w;
       w.RecBytes(0x0F43, p);
       return w.Build(true, 0, 0, 200, 200);
     },
     {"<image width=\"2\" height=\"2\"", "matrix(50 0 0 25 20 10)", "data:image/png;base64,"},
     {}},
    {"EMF+ bitmap object: its PNG kept as it is, drawn into a rectangle",
     [] {
       const std::vector<uint8_t> png = EncodePng(std::vector<uint8_t>(4 * 4 * 4, 200), 4, 4);
       std::vector<uint8_t> image;
       Put32(image, 0xDBC01002), Put32(image, 1);
       // Width, height, stride and pixel format come before the final 1, which marks the data as a
       // compressed picture file and not as raw pixels; this is why the PNG can pass through
       // unchanged.
       PutI32(image, 4), PutI32(image, 4), PutI32(image, 16), Put32(image, 0x0026200A),
           Put32(image, 1);
       image.insert(image.end(), png.begin(), png.end());
       std::vector<uint8_t> draw;
       Put32(draw, 0), Put32(draw, 2);
       for (float v : {0.f, 0.f, 4.f, 4.f, 10.f, 20.f, 40.f, 8.f}) PutF(draw, v);
       EmfWriter w;
       // An object record's flags hold the object type in the high byte and the slot in the low
       // byte: 0x0507 stores an image in slot 7, and the draw record's 0x0007 refers to it. The
       // source 4 by 4 onto 40 by 8 gives scales of 10 and 2.
       w.Plus(PlusWriter().Header().Rec(0x4008, 0x0507, image).Rec(0x401A, 0x0007, draw).bytes());
       return w.Build();
     },
     {"<image width=\"4\" height=\"4\"", "matrix(10 0 0 2 10 20)",
      "data:image/png;base64,iVBORw0KGgo"},
     {}},
    {"a picture drawn twice is written once",
     [] {
       const std::vector<uint8_t> png = EncodePng(std::vector<uint8_t>(4 * 4 * 4, 90), 4, 4);
       std::vector<uint8_t> image;
       Put32(image, 0xDBC01002), Put32(image, 1);
       PutI32(image, 4), PutI32(image, 4), PutI32(image, 16), Put32(image, 0x0026200A),
           Put32(image, 1);
       image.insert(image.end(), png.begin(), png.end());
       std::vector<uint8_t> draw;
       Put32(draw, 0), Put32(draw, 2);
       for (float v : {0.f, 0.f, 4.f, 4.f, 10.f, 20.f, 40.f, 8.f}) PutF(draw, v);
       EmfWriter w;
       // The second use must not repeat the base64 data: the picture is defined once as the
       // pattern mi0 and each use is a rectangle filled with it. The absent piece is the form a
       // directly placed image would have.
       w.Plus(PlusWriter()
                  .Header()
                  .Rec(0x4008, 0x0501, image)
                  .Rec(0x401A, 0x0001, draw)
                  .Rec(0x401A, 0x0001, draw)
                  .bytes());
       return w.Build();
     },
     {"<pattern id=\"mi0\" patternUnits=\"userSpaceOnUse\" width=\"4\" height=\"4\"><image",
      "<rect width=\"4\" height=\"4\" transform=\"matrix(10 0 0 2 10 20)\" fill=\"url(#mi0)\"/>"},
     {"<image width=\"4\" height=\"4\" preserveAspectRatio=\"none\" transform"}},
    {"EMF+ path object filled with a linear gradient",
     [] {
       std::vector<uint8_t> path;
       Put32(path, 0xDBC01002), Put32(path, 3), Put32(path, 0);
       for (float v : {0.f, 0.f, 40.f, 0.f, 0.f, 30.f}) PutF(path, v);
       // One type byte per point: 0 starts a figure, 1 is a line, and 0x81 is a line that also
       // closes the figure, hence the Z in the path.
       path.insert(path.end(), {0, 1, 0x81});
       std::vector<uint8_t> brush;
       Put32(brush, 0xDBC01002), Put32(brush, 4), Put32(brush, 0), Put32(brush, 0);
       for (float v : {0.f, 0.f, 40.f, 30.f}) PutF(brush, v);
       Put32(brush, 0xFFFF0000), Put32(brush, 0xFF0000FF), Put32(brush, 0), Put32(brush, 0);
       std::vector<uint8_t> fill;
       Put32(fill, 1);
       EmfWriter w;
       // The path goes into slot 2 and the brush into slot 1. The fill record names the path in
       // its flags and the brush in its data; with the top flag bit clear, that data is a slot
       // number and not a colour.
       w.Plus(PlusWriter()
                  .Header()
                  .Rec(0x4008, 0x0302, path)
                  .Rec(0x4008, 0x0101, brush)
                  .Rec(0x4014, 0x0002, fill)
                  .bytes());
       return w.Build();
     },
     {"M0 0L40 0L0 30Z\" fill=\"url(#m", "<linearGradient", "x2=\"40\"", "stop-color=\"#ff0000\"",
      "stop-color=\"#0000ff\""},
     {}},
    {"EMF+ DrawDriverString: characters at their own positions; glyph indices left out",
     [] {
       // With option 1 the 16-bit values are characters, with 0 they are glyph indices of the
       // font, which cannot be turned back into text without it. Both records are drawn, so the
       // absent "</text><text" shows that the second one added nothing.
       auto driver = [](uint32_t options) {
         std::vector<uint8_t> d;
         Put32(d, 0xFF000000), Put32(d, options), Put32(d, 0), Put32(d, 2);
         Put16(d, u'O'), Put16(d, u'K');
         for (float v : {10.f, 20.f, 17.f, 20.f}) PutF(d, v);
         return d;
       };
       EmfWriter w;
       w.Plus(PlusWriter()
                  .Header()
                  .Font(2, u"Arial", 9)
                  .Rec(0x4036, 0x8002, driver(1))
                  .Rec(0x4036, 0x8002, driver(0))
                  .bytes());
       return w.Build();
     },
     {"x=\"10 17\" y=\"20\"", ">OK</text>"},
     {"</text><text"}},
    {"EMF+ object in pieces: a brush assembled from two records",
     [] {
       std::vector<uint8_t> brush;
       Put32(brush, 0xDBC01002), Put32(brush, 0), Put32(brush, 0xFF0000FF);
       std::vector<uint8_t> first, second;
       // A piece with the continuation bit (0x8000) starts with the size of the whole object, here
       // 12; the last piece has neither. The first carries 8 bytes of the brush and the second the
       // remaining 4, which hold its colour, so a blue fill proves that the two were joined.
       Put32(first, 12);
       first.insert(first.end(), brush.begin(), brush.begin() + 8);
       second.assign(brush.begin() + 8, brush.end());
       std::vector<uint8_t> fill;
       Put32(fill, 5), Put32(fill, 1);
       for (float v : {0.f, 0.f, 10.f, 10.f}) PutF(fill, v);
       EmfWriter w;
       w.Plus(PlusWriter()
                  .Header()
                  .Rec(0x4008, 0x8105, first)
                  .Rec(0x4008, 0x0105, second)
                  .Rec(0x400A, 0, fill)
                  .bytes());
       return w.Build();
     },
     {"M0 0L10 0L10 10L0 10Z\" fill=\"#0000ff\""},
     {}},
};

TEST(MetafileFamilies, EachRecordFamilyDraws) {
  for (const FamilyCase& c : kFamilies) {
    SCOPED_TRACE(c.name);
    const std::string svg = Svg(c.build());
    // An error is stopped here, since its text would satisfy any list of absent pieces.
    ASSERT_EQ(svg.rfind("ERROR", 0), std::string::npos) << svg;
    for (const std::string& piece : c.present)
      EXPECT_NE(svg.find(piece), std::string::npos) << piece << "\n" << svg;
    for (const std::string& piece : c.absent)
      EXPECT_EQ(svg.find(piece), std::string::npos) << piece << "\n" << svg;
    ExpectInert(svg);
  }
}

// Reads back the size and the type of the encoded picture; the pixels are not compared. The sides
// differ, so a width and height written in the wrong order would be noticed.
TEST(MetafileFamilies, PngEncoderRoundTripsThroughItsOwnHeader) {
  std::vector<uint8_t> rgba(7 * 5 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> png = EncodePng(rgba, 7, 5);
  int w = 0, h = 0;
  ASSERT_TRUE(PictureSize(Bytes(png.data(), png.size()), w, h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_STREQ(SniffPicture(Bytes(png.data(), png.size())), "image/png");
}

TEST(MetafileFamilies, IdsCarryTheCallersPrefix) {
  EmfWriter w;
  w.Ints(30, {0, 0, 50, 50});
  const std::vector<uint8_t> file = Rect(w);
  // The prefix takes the place of the "m" seen in the other tests, so ids of several pictures on
  // one page do not collide: "mc0" becomes "pic3-c0". In the second call only the letter x is left
  // of the prefix, giving "xc0".
  auto svg = ConvertToSvg(file, "pic3-");
  ASSERT_TRUE(svg.ok());
  EXPECT_NE(svg->find("<clipPath id=\"pic3-c0\""), std::string::npos);
  // What could end the attribute or start markup never reaches the ids.
  auto odd = ConvertToSvg(file, "\"><x");
  ASSERT_TRUE(odd.ok());
  EXPECT_NE(odd->find("<clipPath id=\"xc0\""), std::string::npos);
}

TEST(MetafileFamilies, ASingleBitmapIsTheSolePicture) {
  auto d = Parse(EmfWriter().StretchDib(0, 0, 100, 100, 2, 2, Rgb(2, 2, 0, 0, 255)).Build());
  ASSERT_TRUE(d.ok());
  const Image* img = SolePicture(*d);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->mime, "image/png");
  // A drawing of a polygon and a text has no picture to stand for it, so the result is null.
  auto two = Parse(EmfWriter().Polygon({{0, 0}, {5, 5}, {0, 5}}).Text(0, 0, u"x").Build());
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(SolePicture(*two), nullptr);
}

TEST(MetafileFamilies, WebAssemblyInterfaceGivesSizeThenSvg) {
  const std::vector<uint8_t> file = EmfWriter(240, 96).Polygon({{0, 0}, {10, 0}, {0, 10}}).Build();
  // The order is allocate, copy the file in, convert, read the result, free it. The result is
  // copied into a string before it is freed, and the second round shows that the interface can be
  // used again afterwards. Conversion returns 0 on success and 1 on failure, when the message is
  // read in place of the SVG.
  uint8_t* at = metafile_alloc(static_cast<uint32_t>(file.size()));
  std::copy(file.begin(), file.end(), at);
  ASSERT_EQ(metafile_convert(at, static_cast<uint32_t>(file.size())), 0);
  const std::string html(metafile_html(), metafile_html_len());
  EXPECT_EQ(html.rfind("240.00 96.00\f<svg ", 0), 0u) << html.substr(0, 40);
  metafile_free_result();
  const std::vector<uint8_t> junk = {1, 2, 3, 4};
  at = metafile_alloc(4);
  std::copy(junk.begin(), junk.end(), at);
  EXPECT_EQ(metafile_convert(at, 4), 1);
  EXPECT_EQ(std::string(metafile_error(), metafile_error_len()), "not a Windows metafile");
  metafile_free_result();
}

// ---------------------------------------------------------------- hostile inputs

struct HostileCase {
  const char* name;
  std::vector<uint8_t> (*build)();
  bool parses;     // an error result is the other acceptable end
  bool truncated;  // the drawing says it was cut short
  // Not consulted when the file is expected to fail, so those rows give 0.
  size_t max_svg;  // output bound in bytes
};

std::vector<uint8_t> NestedRegion(int depth) {
  // EMF+ region: `depth` intersections, each with a rectangle, ending in an infinite node.
  std::vector<uint8_t> d;
  Put32(d, 0xDBC01002), Put32(d, static_cast<uint32_t>(depth));
  // The tree is written node first: each intersection has the rectangle as its first child and the
  // next round's intersection as its second. Depth 2 gives intersect, rectangle, intersect,
  // rectangle, infinite, so a reader that recurses goes one level deeper with every round.
  for (int i = 0; i < depth; ++i) {
    Put32(d, 1);
    Put32(d, 0x10000000);
    for (float v : {0.f, 0.f, 10.f, 10.f}) PutF(d, v);
  }
  Put32(d, 0x10000003);
  return d;
}

std::vector<uint8_t> SelfNesting(int depth) {
  // An EMF whose EMF+ image object is an EMF whose image object is an EMF... `depth` deep.
  std::vector<uint8_t> inner = EmfWriter().Polygon({{0, 0}, {9, 0}, {0, 9}}).Build();
  // Each round wraps the file built so far as an image object and draws it once, so the next file
  // contains the previous one whole.
  for (int i = 0; i < depth; ++i) {
    std::vector<uint8_t> image;
    Put32(image, 0xDBC01002), Put32(image, 2), Put32(image, 3),
        Put32(image, static_cast<uint32_t>(inner.size()));
    image.insert(image.end(), inner.begin(), inner.end());
    std::vector<uint8_t> draw;
    Put32(draw, 0), Put32(draw, 2);
    for (float v : {0.f, 0.f, 100.f, 100.f, 0.f, 0.f, 50.f, 50.f}) PutF(draw, v);
    EmfWriter w;
    PlusWriter p;
    // Pieces of 4000 bytes at most, as GDI+ writes large objects.
    p.Header();
    if (image.size() <= 4000) {
      p.Rec(0x4008, 0x0500, image);
    } else {
      // An image of 9000 bytes goes out as 4000, 4000 and 1000. All but the last piece carry the
      // continuation bit and repeat the total size; the last is recognised by having neither.
      for (size_t at = 0; at < image.size(); at += 4000) {
        const bool last = at + 4000 >= image.size();
        std::vector<uint8_t> piece;
        if (!last) Put32(piece, static_cast<uint32_t>(image.size()));
        piece.insert(piece.end(), image.begin() + at,
                     image.begin() + std::min(image.size(), at + 4000));
        p.Rec(0x4008, last ? 0x0500 : 0x8500, piece);
      }
    }
    p.Rec(0x401A, 0x0000, draw);
    w.Plus(p.bytes());
    inner = w.Build();
  }
  return inner;
}

const HostileCase kHostile[] = {
    {"record size beyond the end of the file",
     [] {
       std::vector<uint8_t> bad;
       Put32(bad, 43), Put32(bad, 0x7FFFFFF0);
       return EmfWriter().Polygon({{0, 0}, {5, 0}, {0, 5}}).Raw(bad).Build();
     },
     true, true, 4000},
    {"record size below its header",
     [] {
       std::vector<uint8_t> bad;
       // Type and size alone take 8 bytes, so a reader that trusted a size of 4 would go on from
       // the middle of this header.
       Put32(bad, 43), Put32(bad, 4);
       return EmfWriter().Raw(bad).Build();
     },
     true, true, 4000},
    {"point count larger than the record",
     [] {
       std::vector<uint8_t> p(16, 0);
       // At 8 bytes a point this count is 2^33 bytes, which wraps to 0 in 32-bit arithmetic and
       // would pass a careless length check. The record really holds one point.
       Put32(p, 0x40000000);
       PutI32(p, 1), PutI32(p, 2);
       return EmfWriter().Rec(3, p).Polygon({{0, 0}, {5, 0}, {0, 5}}).Build();
     },
     true, true, 4000},
    {"WMF record of zero words",
     [] {
       WmfWriter w;
       std::vector<uint8_t> zero;
       // WMF sizes count 16-bit words including the header, so a size of zero would leave a reader
       // at the same record for ever.
       Put32(zero, 0), Put16(zero, 0x041B);
       w.Raw(zero).Rec(0x041B, {1, 1, 0, 0});
       return w.Build(true);
     },
     true, true, 4000},
    {"huge declared bitmap with a few bytes of pixels",
     [] {
       // The pixels supplied are 16 bytes, while the declared size would take 30000 * 30000 * 4 =
       // 3.6 billion bytes as RGBA. The data has to be measured before memory is set aside.
       return EmfWriter().StretchDib(0, 0, 10, 10, 30000, 30000, Rgb(2, 2, 1, 2, 3), 30000).Build();
     },
     true, true, 4000},
    {"bitmap taller than its bits",
     [] { return EmfWriter().StretchDib(0, 0, 10, 10, 4, 2, Rgb(4, 1, 1, 2, 3)).Build(); }, true,
     true, 4000},
    {"clip path nested 10,000 deep",
     [] {
       EmfWriter w;
       for (int i = 0; i < 10000; ++i) {
         // Each round intersects the clip with another triangle (mode 1) and none is restored. The
         // widths run from 100 down to 51, so neighbouring clips differ and cannot be dropped as
         // repeats.
         w.Ints(33, {})
             .Rec(59, {})
             .Polygon({{0, 0}, {100 - i % 50, 0}, {0, 100}})
             .Rec(60, {})
             .Ints(67, {1});
       }
       return w.Polygon({{0, 0}, {50, 0}, {0, 50}}).Build();
     },
     true, true, 20000},
    {"10,000 saves without a restore, then restores past the first",
     [] {
       EmfWriter w;
       for (int i = 0; i < 10000; ++i) w.Ints(33, {});
       // Restores further back than the stack goes, to an absolute level and to the invalid level
       // 0, three times over. None of it may mark the drawing as cut short, and the triangle that
       // follows must still parse.
       for (int i = 0; i < 3; ++i) w.Ints(34, {-20000}).Ints(34, {5}).Ints(34, {0});
       return w.Polygon({{0, 0}, {5, 0}, {0, 5}}).Build();
     },
     true, false, 4000},
    {"EMF+ region nested 10,000 deep",
     [] {
       std::vector<uint8_t> fill;
       Put32(fill, 0xFF000000);
       EmfWriter w;
       w.Plus(PlusWriter()
                  .Header()
                  .Rec(0x4008, 0x0401, NestedRegion(10000))
                  .Rec(0x4013, 0x8001, fill)
                  .FillRect(0xFF0000FF, 0, 0, 5, 5)
                  .bytes());
       return w.Build();
     },
     true, true, 4000},
    {"EMF+ pictures nested inside themselves 12 deep", [] { return SelfNesting(12); }, true, true,
     20000},
    {"one nested picture drawn 5,000 times",
     [] {
       // A picture of 2,000 triangles, then 5,000 EMF+ DrawImage records of it.
       EmfWriter inner_w;
       // Drawn in full every time, 2,000 triangles by 5,000 uses would be 10 million shapes from a
       // small file. The drawing must stop early and stay under 60 MB.
       for (int i = 0; i < 2000; ++i) inner_w.Polygon({{0, 0}, {i % 90, 0}, {0, 9}});
       const std::vector<uint8_t> inner = inner_w.Build();
       std::vector<uint8_t> image;
       Put32(image, 0xDBC01002), Put32(image, 2), Put32(image, 3),
           Put32(image, static_cast<uint32_t>(inner.size()));
       image.insert(image.end(), inner.begin(), inner.end());
       PlusWriter p;
       p.Header();
       for (size_t at = 0; at < image.size(); at += 30000) {
         const bool last = at + 30000 >= image.size();
         std::vector<uint8_t> piece;
         if (!last) Put32(piece, static_cast<uint32_t>(image.size()));
         piece.insert(piece.end(), image.begin() + at,
                      image.begin() + std::min(image.size(), at + 30000));
         p.Rec(0x4008, last ? 0x0500 : 0x8500, piece);
       }
       std::vector<uint8_t> draw;
       Put32(draw, 0), Put32(draw, 2);
       for (float v : {0.f, 0.f, 100.f, 100.f, 0.f, 0.f, 50.f, 50.f}) PutF(draw, v);
       for (int i = 0; i < 5000; ++i) p.Rec(0x401A, 0x0000, draw);
       EmfWriter w;
       w.Plus(p.bytes());
       return w.Build();
     },
     true, true, 60'000'000},
    {"singular world transforms, GDI and GDI+",
     [] {
       EmfWriter w;
       std::vector<uint8_t> x;
       // The matrix collapses everything to a point and the offsets are huge. The next record sets
       // a matrix holding NaN (mode 4), and the EMF+ one of all ones has determinant 0, so no
       // inverse exists for any of them. GetDC lets the last GDI polygon count too.
       for (float v : {0.f, 0.f, 0.f, 0.f, 1e30f, 1e30f}) PutF(x, v);
       w.Rec(35, x);
       std::vector<uint8_t> nan;
       for (float v : {NAN, 1.f, 1.f, 1.f, 0.f, 0.f}) PutF(nan, v);
       w.Rec(36, [&] {
         auto m = nan;
         Put32(m, 4);
         return m;
       }());
       w.Plus(PlusWriter()
                  .Header()
                  .Transform(1, 1, 1, 1, 0, 0)
                  .FillRect(0xFF00FF00, 0, 0, 5, 5)
                  .GetDC()
                  .bytes());
       return w.Polygon({{0, 0}, {5, 0}, {0, 5}}).Build();
     },
     true, false, 4000},
    {"object indexes out of range",
     [] {
       EmfWriter w(100, 100, 4);
       // The first index is far beyond any table, the second has the stock-object bit but names no
       // stock object, and -1 is then deleted. The EMF+ part does the same with slot 255, where
       // the format has 64 slots.
       w.Brush(0x7FFFFFFF, 0, 0x0000FF).Select(0x7FFFFFFF).Select(0xFFFFFFFF).Ints(40, {-1});
       std::vector<uint8_t> fill;
       Put32(fill, 200);
       w.Plus(PlusWriter()
                  .Header()
                  .Rec(0x4014, 0x00FF, fill)
                  .Rec(0x4008, 0x01FF, {1, 2, 3, 4})
                  .bytes());
       return w.Polygon({{0, 0}, {5, 0}, {0, 5}}).Build();
     },
     true, true, 4000},
    {"EMF+ record size beyond its comment",
     [] {
       std::vector<uint8_t> bad;
       // An EMF+ record has type, flags, total size and data size; both sizes here reach far
       // beyond the comment that holds the record. The rectangle before it is well formed.
       Put16(bad, 0x400A), Put16(bad, 0x8000), Put32(bad, 0x7FFFFFFF), Put32(bad, 0x7FFFFFF0);
       EmfWriter w;
       w.Plus(PlusWriter().Header().FillRect(0xFF00FF00, 0, 0, 5, 5).Raw(bad).bytes());
       return w.Build();
     },
     true, true, 4000},
    {"text carrying markup and controls",
     [] { return EmfWriter().Text(0, 10, u"</text><script>alert(1)</script>\x01\x1b\"'").Build(); },
     true, false, 4000},
    {"a million tiny records against the budget",
     [] {
       EmfWriter w;
       // Record 54 draws a line to a point, and the two remainders make successive points differ.
       // The row expects no truncation, so the default budget has to admit a million segments; 60
       // MB allows about 60 bytes for each.
       for (int i = 0; i < 1'000'000; ++i) w.Ints(54, {i % 97, i % 89});
       return w.Build();
     },
     true, false, 60'000'000},
    {"not a metafile", [] { return std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1', '.', '4'}; },
     false, false, 0},
    {"EMF header cut short",
     [] {
       auto v = EmfWriter().Build();
       // An EMF header takes at least 88 bytes, so 60 cut it off before its fields are complete,
       // and this is an error and not a partial drawing.
       v.resize(60);
       return v;
     },
     false, false, 0},
};

TEST(MetafileHostile, EndsWithAnErrorOrAPartialDrawing) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.build();
    auto d = Parse(bytes);
    ASSERT_EQ(d.ok(), c.parses) << (d.ok() ? "" : d.error().message);
    if (!d.ok()) continue;
    // Compared exactly, in both directions: a file that was cut short must say so, and one that
    // merely holds odd values must not.
    EXPECT_EQ(d->truncated, c.truncated);
    for (const Clip& clip : d->clips) EXPECT_LE(clip.depth, 16);
    const std::string svg = RenderSvg(*d);
    EXPECT_LE(svg.size(), c.max_svg);
    ExpectInert(svg);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    // These look for numbers that were printed from NaN or infinity. They search the whole
    // document, so a new row must not have those letters in its own text or encoded picture data.
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
  }
}

TEST(MetafileHostile, BudgetStopsTheDrawing) {
  EmfWriter w;
  for (int i = 0; i < 2000; ++i) w.Polygon({{0, 0}, {i, 0}, {0, i}});
  Budget tight;
  // Far fewer than the 2,000 polygons in the file. The upper check shows that the limit holds, the
  // lower one that what was drawn before the limit is kept and not thrown away.
  tight.elements = 100;
  auto d = Parse(w.Build(), tight);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->truncated);
  EXPECT_LE(d->elements.size(), 100u);
  EXPECT_GT(d->elements.size(), 50u);
}

}  // namespace
}  // namespace velarix::metafile
