// The PowerPoint converter on presentations written here: structure, styles, geometry, the
// module interface, and hostile input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cfb_writer.h"
#include "msppt/msppt.h"
#include "msppt/wasm_api.h"
#include "ppt_writer.h"

namespace velarix::testing {
namespace {

using msppt::ParsePresentation;
using msppt::PictureMode;
using msppt::Presentation;
using msppt::RenderSlideSvg;
using msppt::Shape;

// Slide indexes count from 0, while ids in the markup count from 1, so index 1 yields ids starting
// with "pptjs-s2".
std::string Svg(const Presentation& p, size_t i) {
  return RenderSlideSvg(p, i, PictureMode::kReference);
}

// A StyleTextPropAtom: one paragraph run, then character runs of (count, bold).
Buf BoldStyle(uint32_t length, uint32_t bold_count) {
  Buf s;
  // Both run lists must cover the text plus its closing paragraph mark, hence length + 1.
  // BoldStyle(17, 4) writes a paragraph run of 18, then character runs of 4 and 14.
  Add32(s, length + 1);
  Add16(s, 0);
  Add32(s, 0);  // no paragraph properties
  Add32(s, bold_count);
  // The mask says which properties follow; bit 0x1 announces the 16-bit style flags, whose own bit
  // 0x1 is bold.
  Add32(s, 0x1);
  Add16(s, 0x1);
  Add32(s, length + 1 - bold_count);
  // The second run sets the same mask with a zero value, so bold is switched off explicitly and
  // not just left unsaid.
  Add32(s, 0x1);
  Add16(s, 0x0);
  return s;
}

// A 1 x 1 PNG blip in an FBSE whose store entry says `declared` bytes.
Buf PngEntry(uint32_t declared_blip_len) {
  // Only the signature and the IHDR chunk, 33 bytes with no pixel data, so this serves where the
  // picture is recognised and copied but not decoded.
  const Buf png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                   13,   'I', 'H', 'D', 'R',  0,    0,    0,    1,    0,    0,
                   0,    1,   8,   6,   0,    0,    0,    0x1F, 0x15, 0xC4, 0x89};
  // 16 bytes of UID and one tag byte come before the image, which makes a body of 17 + 33 = 50
  // bytes.
  Buf blip_body(17, 0);
  Append(blip_body, png);
  Buf blip = Rec(0xF01E, blip_body, 0x6E0);
  // The length field is the second half of the 8-byte record header. Passing 0 keeps the true
  // length; another value replaces it without changing the bytes that follow.
  Set32(blip, 4, declared_blip_len ? declared_blip_len : static_cast<uint32_t>(blip_body.size()));
  Buf fbse(36, 0);
  fbse[0] = 6;
  fbse[1] = 6;
  // This size is taken from the real buffer, 8 + 50 = 58 bytes, so a false `declared_blip_len`
  // shows only in the blip's own header.
  Set32(fbse, 20, static_cast<uint32_t>(blip.size()));
  Append(fbse, blip);
  return Rec(0xF007, fbse, 6, 2);
}

// One slide with four shapes in a fixed order: rectangle, ellipse, line, text box. Tests reach
// them by index, notably 0 and 3, so new shapes belong at the end.
TestDeck BasicDeck() {
  TestDeck d;
  TestSlide s;
  TestShape rect;
  rect.props = {{0x181, 0x000000FF}, {0x1C0, 0x00FF0000}};
  s.shapes.push_back(rect);
  TestShape ellipse;
  ellipse.type = 3;
  // Coordinates are in units of 1/576 inch, six to a pixel, so 1152 to 1728 covers pixels 192 to
  // 288.
  ellipse.left = 1152;
  ellipse.right = 1728;
  s.shapes.push_back(ellipse);
  TestShape line;
  line.type = 20;
  line.top = 2000;
  // Equal top and bottom give a horizontal line, a shape of zero height that must still be drawn.
  line.bottom = 2000;
  line.right = 3000;
  // This property puts an arrowhead on the line's end, which the markup test finds as a separate
  // path.
  line.props = {{0x1D1, 1}};
  s.shapes.push_back(line);
  TestShape text;
  text.type = 202;
  text.top = 3000;
  text.bottom = 3600;
  text.right = 5000;
  text.text = u"Bold plain\rSecond";
  // The text has 17 characters counting the \r between its paragraphs, and the first 4 of them are
  // the word "Bold".
  text.style = BoldStyle(17, 4);
  s.shapes.push_back(text);
  d.slides.push_back(s);
  return d;
}

TEST(MspptStructure, SizeShapesAndStyledText) {
  const Buf file = BuildDeck(BasicDeck()).File();
  auto p = ParsePresentation(file);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->width, 960);
  EXPECT_EQ(p->height, 720);
  ASSERT_EQ(p->slides.size(), 1u);
  const auto& shapes = p->slides[0].shapes;
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].rect.w, 96);
  // Fails if the red and blue bytes of the stored colour are not swapped.
  EXPECT_EQ(shapes[0].fill.color, 0xFF0000u);
  EXPECT_EQ(shapes[0].line.color, 0x0000FFu);
  ASSERT_TRUE(shapes[3].text);
  const auto& paras = shapes[3].text->paragraphs;
  ASSERT_EQ(paras.size(), 2u);
  // The style change after 4 characters splits the first paragraph into "Bold" and " plain"; the
  // \r ends the paragraph and is in neither run.
  ASSERT_EQ(paras[0].runs.size(), 2u);
  EXPECT_EQ(paras[0].runs[0].text, "Bold");
  EXPECT_TRUE(paras[0].runs[0].bold);
  EXPECT_FALSE(paras[0].runs[1].bold);
  EXPECT_EQ(paras[0].runs[0].font, "Arial");
  EXPECT_EQ(paras[1].runs[0].text, "Second");

  const std::string svg = Svg(*p, 0);
  EXPECT_EQ(
      svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"pptjs-slide\" width=\"960\" "
                "height=\"720\" viewBox=\"0 0 960 720\"",
                0),
      0u)
      << svg.substr(0, 200);
  // One fragment for each feature of the deck: red fill, ellipse, line, bold style, the run's text
  // and the frame that holds the text.
  for (const char* part : {"fill=\"#ff0000\"", "<ellipse", "<line", "font-weight:bold",
                           ">Bold</span>", "<foreignObject class=\"pptjs-text-frame\""}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }
  // The line's end arrow is a filled head.
  EXPECT_NE(svg.find("<path d=\"M"), std::string::npos);
  EXPECT_EQ(msppt::RenderText(*p), "Bold plain\nSecond\n");
}

TEST(MspptStructure, GroupChildrenAreMappedThroughTheGroupSpace) {
  TestDeck d;
  TestSlide s;
  TestShape group;
  // The group takes up 576 to 1152 on the slide, but its children are placed in a space of 0 to
  // 1000, so each child unit is 0.576 slide units.
  group.left = 576;
  group.top = 576;
  group.right = 1152;
  group.bottom = 1152;
  group.group_r = 1000;
  group.group_b = 1000;
  TestShape child;
  // Marks the coordinates below as belonging to the group's space and not to the slide.
  child.child = true;
  child.left = 500;
  child.top = 0;
  child.right = 1000;
  child.bottom = 250;
  group.children = {child};
  s.shapes.push_back(group);
  d.slides.push_back(s);
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  ASSERT_EQ(p->slides[0].shapes.size(), 1u);
  const Shape& g = p->slides[0].shapes[0];
  EXPECT_EQ(g.kind, Shape::Kind::kGroup);
  ASSERT_EQ(g.children.size(), 1u);
  // x is 576 + 500 * 0.576 = 864 units, or 144 px, and y is 576 units, or 96 px. The width of 500
  // becomes 288 units, or 48 px, and the height of 250 becomes 144 units, or 24 px.
  EXPECT_DOUBLE_EQ(g.children[0].rect.x, 144);
  EXPECT_DOUBLE_EQ(g.children[0].rect.y, 96);
  EXPECT_DOUBLE_EQ(g.children[0].rect.w, 48);
  EXPECT_DOUBLE_EQ(g.children[0].rect.h, 24);
}

TEST(MspptStructure, PlaceholderTextComesFromTheSlideList) {
  TestDeck d;
  TestSlide s;
  s.outline = {u"Title here", u"Body here"};
  TestShape title;
  title.placeholder = 13;
  // An index from 0 into the slide's outline texts, so 1 selects the second.
  title.outline = 1;
  s.shapes.push_back(title);
  d.slides.push_back(s);
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  // "Title here" must be absent, because no shape on the slide refers to the first outline text.
  EXPECT_EQ(msppt::RenderText(*p), "Body here\n");
  // An empty placeholder draws no box of its own.
  EXPECT_EQ(p->slides[0].shapes[0].fill.kind, msppt::Fill::Kind::kNone);
}

// Records after the slide-list reference in the same text box (a ruler here) still apply;
// reading them once walked freed memory, because the referred text was appended to the very
// list being walked.
TEST(MspptStructure, RecordsAfterAnOutlineReferenceStillApply) {
  TestDeck d;
  TestSlide s;
  s.outline = {u"Indented"};
  TestShape body;
  body.placeholder = 14;
  body.outline = 0;
  Buf ruler;
  // The ruler starts with a mask of the fields present, followed by the values of those fields
  // alone.
  Add32(ruler, 0x8);  // level 1 left margin
  Add16(ruler, 576);
  body.text_extra = Rec(0x0FA6, ruler);
  // A second ruler makes the walk go on after one record has been applied behind the reference.
  Append(body.text_extra, Rec(0x0FA6, ruler));
  s.shapes.push_back(body);
  d.slides.push_back(s);
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  ASSERT_EQ(p->slides[0].shapes.size(), 1u);
  ASSERT_TRUE(p->slides[0].shapes[0].text);
  const auto& paras = p->slides[0].shapes[0].text->paragraphs;
  ASSERT_EQ(paras.size(), 1u);
  EXPECT_EQ(paras[0].runs[0].text, "Indented");
  // The margin of 576 units is one inch, 96 px. It reaches the paragraph only if the ruler is read
  // after the outline text has been fetched.
  EXPECT_DOUBLE_EQ(paras[0].indent_left, 96);
}

// A slide-number field shows the slide's number; a plain "*" stays as it is.
TEST(MspptStructure, SlideNumberFieldsShowTheNumber) {
  TestDeck d;
  // Two identical slides show that the number comes from the slide's position and not from its
  // contents.
  for (int i = 0; i < 2; ++i) {
    TestSlide s;
    TestShape box;
    box.type = 202;
    box.text = u"Slide * of *";
    Buf at;
    // The field's character position counts from 0: "Slide " takes 0 to 5, so 6 is the first
    // asterisk. The second, at 11, has no field record and stays.
    Add32(at, 6);
    box.text_extra = Rec(0x0FD8, at);
    s.shapes.push_back(box);
    d.slides.push_back(s);
  }
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  // Each paragraph ends with a newline, and one more newline separates the slides.
  EXPECT_EQ(msppt::RenderText(*p), "Slide 1 of *\n\nSlide 2 of *\n");
}

TEST(MspptStructure, PlaceholdersTakeTheirFrameFromTheMaster) {
  TestDeck d;
  TestShape master_title;
  // The master marks its title as 0x01 and the slide marks its own as 0x0D, so the two must be
  // matched by role and not by equal numbers.
  master_title.placeholder = 0x01;
  master_title.top = 576;
  master_title.bottom = 1152;
  master_title.left = 288;
  master_title.right = 5472;
  // Property 0x87 with value 1 anchors the text in the middle, and 0x81 sets the left inset to 0.
  // Neither is repeated on the slide, so finding them there proves they were inherited.
  master_title.props = {{0x87, 1}, {0x81, 0}};
  d.master_shapes = {master_title};
  TestSlide s;
  s.outline = {u"Centred"};
  TestShape title;
  title.placeholder = 0x0D;
  title.outline = 0;
  // Without an anchor of its own the title has no position until the master's frame is applied.
  title.anchored = false;
  s.shapes.push_back(title);
  d.slides.push_back(s);
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  // The master's own placeholder is not drawn on the slide.
  ASSERT_EQ(p->slides[0].shapes.size(), 1u);
  const Shape& shape = p->slides[0].shapes[0];
  ASSERT_TRUE(shape.text);
  EXPECT_EQ(shape.text->anchor, 'm');
  EXPECT_EQ(shape.text->inset_l, 0);
  // The master's frame in pixels: 288 / 6 = 48, 576 / 6 = 96 and (5472 - 288) / 6 = 864.
  EXPECT_DOUBLE_EQ(shape.rect.x, 48);
  EXPECT_DOUBLE_EQ(shape.rect.y, 96);
  EXPECT_DOUBLE_EQ(shape.rect.w, 864);
}

// Every id in a slide is one of the converter's own (gradients, here), never a bare name.
TEST(MspptStructure, IdsCarryTheConvertersPrefix) {
  TestDeck d;
  TestSlide s;
  TestShape shaded;
  // Fill type 7 is a gradient, here between the two colours given after it.
  shaded.props = {{0x180, 7}, {0x181, 0x0000FF}, {0x183, 0xFF0000}};
  // Two gradients on a slide and two slides make both numbers in the id matter: the second shape
  // of the second slide gets "pptjs-s2-gradient-2".
  s.shapes = {shaded, shaded};
  d.slides = {s, s};
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  const std::string svg = Svg(*p, 1);
  EXPECT_NE(svg.find("id=\"pptjs-s2-gradient-2\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("fill=\"url(#pptjs-s2-gradient-1)\""), std::string::npos) << svg;
  // The leading space keeps attributes that merely end in "id" out of the search. The value begins
  // 5 characters after the match.
  for (size_t at = svg.find(" id=\""); at != std::string::npos; at = svg.find(" id=\"", at + 1)) {
    EXPECT_EQ(svg.compare(at + 5, 6, "pptjs-"), 0) << svg.substr(at, 40);
  }
}

TEST(MspptStructure, TheNewestSaveWins) {
  TestDeck d = BasicDeck();
  // The second slide is left out of the later save, so it shows that unchanged slides are still
  // found through the earlier one.
  d.slides.push_back(BasicDeck().slides[0]);
  d.second_save = true;
  d.second_text = u"Edited later";
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  ASSERT_EQ(p->slides.size(), 2u);
  // The first slide has only its new text, with nothing left of the old, and the order of the
  // slides is unchanged.
  EXPECT_EQ(msppt::RenderText(*p), "Edited later\n\nBold plain\nSecond\n");
}

TEST(MspptStructure, LinksAndPicturesReachTheMarkup) {
  TestDeck d;
  d.links = {{7, u"javascript:alert(1)"}};
  d.blips = {PngEntry(0)};
  TestSlide s;
  TestShape text;
  text.type = 202;
  text.text = u"click";
  // Refers to the link by its id, 7, and not by its place in the list.
  text.link = 7;
  s.shapes.push_back(text);
  TestShape pic;
  pic.type = 75;
  // Picture references count from 1 and 0 means none, while the parsed list and the markup's
  // data-msppt-picture count from 0.
  pic.props = {{0x104, 1}};
  s.shapes.push_back(pic);
  d.slides.push_back(s);
  auto p = ParsePresentation(BuildDeck(d).File());
  ASSERT_TRUE(p.ok()) << p.error().message;
  ASSERT_EQ(p->pictures.size(), 1u);
  EXPECT_EQ(p->pictures[0].mime, "image/png");
  const std::string svg = Svg(*p, 0);
  // The converter keeps links as written; the page's sanitiser decides which survive.
  EXPECT_NE(svg.find("<a href=\"javascript:alert(1)\">click</a>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("data-msppt-picture=\"0\""), std::string::npos);
  // Inline mode embeds the bytes as base64; the expected text starts with the encoded PNG
  // signature.
  const std::string inline_svg = RenderSlideSvg(*p, 0, PictureMode::kInline);
  EXPECT_NE(inline_svg.find("src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
}

TEST(MspptModule, ConvertGivesSizeSlidesAndPictures) {
  TestDeck d = BasicDeck();
  d.blips = {PngEntry(0)};
  d.slides.push_back(d.slides[0]);
  // Only the second slide shows the picture, so the module has to collect attachments beyond the
  // first slide.
  d.slides[1].shapes[0].props.push_back({0x104, 1});
  d.slides[1].shapes[0].type = 75;
  const Buf file = BuildDeck(d).File();
  // The module reads its input from a buffer it allocated itself, so the file is copied in before
  // the call.
  uint8_t* in = msppt_alloc(static_cast<uint32_t>(file.size()));
  ASSERT_NE(in, nullptr);
  std::copy(file.begin(), file.end(), in);
  // The result is 0 on success and 1 on failure; on failure the reason is read through
  // msppt_error.
  ASSERT_EQ(msppt_convert(in, static_cast<uint32_t>(file.size())), 0);
  // The accessors return a pointer and a length. Copying into a string keeps the text usable after
  // msppt_free_result.
  const std::string html(msppt_html(), msppt_html_len());
  EXPECT_EQ(html.rfind("960.000 720.000\f<svg", 0), 0u);
  // A form feed stands before each slide, after the line with the size, so two slides give exactly
  // two.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\f'), 2);
  EXPECT_NE(std::string(msppt_css(), msppt_css_len()).find(".pptjs-slide"), std::string::npos);
  ASSERT_EQ(msppt_attachment_count(), 1u);
  EXPECT_EQ(std::string(msppt_attachment_name(0), msppt_attachment_name_len(0)), "image/png");
  msppt_free_result();

  const Buf word = [] {
    CfbWriter w;
    w.AddStream("WordDocument", std::string(1024, '\0'));
    return w.Build().bytes;
  }();
  in = msppt_alloc(static_cast<uint32_t>(word.size()));
  std::copy(word.begin(), word.end(), in);
  // The second conversion follows msppt_free_result in the same process, so it also checks that
  // the module can be used again after a success.
  EXPECT_EQ(msppt_convert(in, static_cast<uint32_t>(word.size())), 1);
  EXPECT_NE(std::string(msppt_error(), msppt_error_len()).find("not a PowerPoint"),
            std::string::npos);
  msppt_free_result();
}

// A group nested `depth` deep around one rectangle, written without copying each level.
Buf DeepGroups(size_t depth) {
  TestShape leaf;
  leaf.child = true;
  const Buf inner = ShapeRecord(leaf);
  TestShape head;
  head.child = true;
  head.flags = 0xA01;
  head.group_r = 576;
  head.group_b = 576;
  Buf g;
  {
    Buf fspgr;
    // The group's own coordinate space. It equals the anchor written below, so each level maps
    // onto itself and the leaf keeps its size at any depth.
    for (int32_t v : {0, 0, 576, 576}) Add32(fspgr, static_cast<uint32_t>(v));
    Buf sp = Rec(0xF009, fspgr, 0, 1);
    Buf fsp;
    Add32(fsp, 1024);
    Add32(fsp, 0xA01);
    Append(sp, Rec(0xF00A, fsp, 0, 2));
    Buf anchor;
    for (int32_t v : {0, 0, 576, 576}) Add32(anchor, static_cast<uint32_t>(v));
    Append(sp, Rec(0xF00F, anchor));
    g = Rec(0xF004, sp, 0, 0xF);
  }
  Buf out;
  // Each level adds one 8-byte container header and one copy of `g`, so the size grows in step
  // with the depth and the buffer is not reallocated.
  out.reserve(depth * (g.size() + 8) + inner.size());
  for (size_t k = 0; k < depth; ++k) {
    // The length of level k covers all that is inside it: its own `g`, the headers and `g` of the
    // deeper levels, and the leaf. For a depth of 2 that is 2g + 8 + leaf, then g + leaf.
    const size_t len = (depth - k) * g.size() + (depth - k - 1) * 8 + inner.size();
    Append(out, Rec(0xF003, {}, 0, 0xF));
    // The empty record just added is a bare header at the end of the buffer, so its last four
    // bytes are the length field.
    Set32(out, out.size() - 4, static_cast<uint32_t>(len));
    Append(out, g);
  }
  Append(out, inner);
  return out;
}

struct HostileCase {
  const char* name;
  // Must leave the finished bytes in `file`. A case either patches the streams in `built`, changes
  // `deck` and builds again, or writes another file altogether.
  void (*damage)(TestDeck& deck, BuiltDeck& built, Buf& file);
  bool parses;  // false: an error result is expected
  // Compared only when `parses` is true.
  size_t slides;
};

const HostileCase kHostile[] = {
    {"persist offset past the end",
     [](TestDeck&, BuiltDeck& b, Buf& f) {
       // Skips the record header and two 8-byte entries, then the id word of the third entry, to
       // reach its offset. Only that slide is lost, so one of the two remains.
       Set32(b.stream, b.persist_dir_at + 8 + 8 * 2 + 4, 0xFFFFFF00);  // slide 1 (persist 3)
       f = b.File();
     },
     true, 1},
    {"persist directory that loops",
     [](TestDeck&, BuiltDeck& b, Buf& f) {
       // The field naming the previous edit now names this same edit, so following the chain must
       // stop at an edit already seen. Both slides are still found.
       Set32(b.stream, b.user_edit_at + 8 + 8, static_cast<uint32_t>(b.user_edit_at));
       f = b.File();
     },
     true, 2},
    {"current edit past the end",
     [](TestDeck&, BuiltDeck& b, Buf& f) {
       Set32(b.current_user, 8 + 8, 0x7FFFFFF0);
       f = b.File();
     },
     false, 0},
    {"persist directory pointing into itself",
     [](TestDeck&, BuiltDeck& b, Buf& f) {
       // The next field gives the place of the persist directory. It now leads to the edit record,
       // so the document cannot be located and an error is expected.
       Set32(b.stream, b.user_edit_at + 8 + 12, static_cast<uint32_t>(b.user_edit_at));
       f = b.File();
     },
     false, 0},
    {"text runs longer than their text",
     [](TestDeck& d, BuiltDeck& b, Buf& f) {
       // The runs claim a million characters over a text of 17, so they have to be clipped to the
       // text.
       d.slides[0].shapes[3].style = BoldStyle(1000000, 999999);
       b = BuildDeck(d);
       f = b.File();
     },
     true, 2},
    {"shapes nested 10,000 deep",
     [](TestDeck& d, BuiltDeck& b, Buf& f) {
       d.slides[0].raw_shapes = DeepGroups(10000);
       b = BuildDeck(d);
       f = b.File();
     },
     true, 2},
    {"picture whose declared size lies",
     [](TestDeck& d, BuiltDeck& b, Buf& f) {
       d.blips = {PngEntry(0x7FFFFFFF)};
       d.slides[0].shapes[0].type = 75;
       d.slides[0].shapes[0].props = {{0x104, 1}};
       b = BuildDeck(d);
       f = b.File();
     },
     true, 2},
    {"encrypted (current user token)",
     [](TestDeck& d, BuiltDeck& b, Buf& f) {
       d.header_token = 0xF3D1C4DF;
       b = BuildDeck(d);
       f = b.File();
     },
     false, 0},
    {"a Word file named .ppt",
     [](TestDeck&, BuiltDeck&, Buf& f) {
       CfbWriter w;
       w.AddStream("WordDocument", std::string(2048, '\x01'));
       w.AddStream("1Table", std::string(512, '\0'));
       f = w.Build().bytes;
     },
     false, 0},
    {"an Excel file named .ppt",
     [](TestDeck&, BuiltDeck&, Buf& f) {
       CfbWriter w;
       w.AddStream("Workbook", std::string(4096, '\x09'));
       f = w.Build().bytes;
     },
     false, 0},
    {"document container cut short",
     [](TestDeck&, BuiltDeck& b, Buf& f) {
       // The first record of the stream is the document container, and its length now runs far
       // past the end. What is really there is still read.
       Set32(b.stream, 4, 0x7FFFFFFF);
       f = b.File();
     },
     true, 2},
};

TEST(MspptHostile, ErrorsOrReadableSlidesNeverACrash) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    TestDeck deck = BasicDeck();
    // Two slides let the expected counts tell a lost slide from a whole deck.
    deck.slides.push_back(deck.slides[0]);
    BuiltDeck built = BuildDeck(deck);
    Buf file;
    c.damage(deck, built, file);
    auto p = ParsePresentation(file);
    ASSERT_EQ(p.ok(), c.parses) << (p.ok() ? "" : p.error().message);
    if (!p.ok()) continue;
    EXPECT_EQ(p->slides.size(), c.slides);
    size_t total = 0;
    for (size_t i = 0; i < p->slides.size(); ++i) {
      const std::string svg = Svg(*p, i);
      // The module separates slides with form feeds, so one inside the markup would be taken for
      // the start of another slide.
      EXPECT_EQ(svg.find('\f'), std::string::npos);
      total += svg.size();
    }
    // Output stays within a small multiple of the input.
    EXPECT_LT(total, file.size() * 64 + (1 << 20));
  }
}

TEST(MspptHostile, EncryptedAndLyingPicturesSayWhy) {
  TestDeck d = BasicDeck();
  d.header_token = 0xF3D1C4DF;
  auto enc = ParsePresentation(BuildDeck(d).File());
  ASSERT_FALSE(enc.ok());
  EXPECT_EQ(enc.error().message, "encrypted");

  TestDeck lie = BasicDeck();
  lie.blips = {PngEntry(0x7FFFFFFF)};
  lie.slides[0].shapes[0].type = 75;
  lie.slides[0].shapes[0].props = {{0x104, 1}};
  auto p = ParsePresentation(BuildDeck(lie).File());
  ASSERT_TRUE(p.ok());
  // The picture is dropped but its shape stays and draws a marker, so the reader can see that
  // something was there.
  EXPECT_TRUE(p->pictures.empty());
  EXPECT_NE(Svg(*p, 0).find("pptjs-missing-picture"), std::string::npos);
}

// Real presentations whose text boxes refer to the slide list and carry records after the
// reference: each once read freed memory (found by the sanitizers, silent in WebAssembly).
TEST(MspptCorpus, TextBoxesWithOutlineReferencesReadCleanly) {
  const struct {
    const char* file;
    size_t slides;
  } cases[] = {
      {"poi_42486.ppt", 33},
      {"poi_23884_defense_FINAL_OOimport_edit.ppt", 30},
      {"poi_ParagraphStylesShorterThanCharStyles.ppt", 14},
      {"poi_br.com.diversas.palestras_Nelson_20-_20Temas_20Diversos_20XXXVI_pmrg_462538ba7a204-"
       "programa_alianca_12-04-2007.ppt",
       91},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = std::filesystem::path(VELARIX_CORPUS_DIR) / "ppt" / c.file;
    std::ifstream in(path, std::ios::binary);
    // An absent corpus file fails the test and does not skip it.
    ASSERT_TRUE(in) << path;
    // The extra parentheses keep this from being parsed as a function declaration.
    const Buf bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto p = ParsePresentation(bytes);
    ASSERT_TRUE(p.ok()) << p.error().message;
    EXPECT_EQ(p->slides.size(), c.slides);
    // Rendering goes over the parsed text again, which gives the sanitizers a second chance to see
    // a bad read.
    for (size_t i = 0; i < p->slides.size(); ++i) EXPECT_FALSE(Svg(*p, i).empty());
    EXPECT_FALSE(msppt::RenderText(*p).empty());
  }
}

// Files that are no PowerPoint 97-2003 presentation say what they are.
TEST(MspptHostile, OtherFilesSayWhatTheyAre) {
  auto compound = [](std::initializer_list<std::pair<const char*, std::string>> streams) {
    CfbWriter w;
    for (const auto& [name, data] : streams) w.AddStream(name, data);
    return w.Build().bytes;
  };
  // The length is given because the literal contains zero bytes: a 4-byte count of 11, then 11
  // characters. This is a plain counted string where a newer file has a record.
  const std::string older_user("\x0b\0\0\0Daniel Noll", 15);
  // The first two cases differ only in the Header stream, which is what turns the general message
  // into the one about PowerPoint 95.
  const struct {
    const char* name;
    Buf file;
    const char* message;
  } cases[] = {
      {"PowerPoint 95",
       compound({{"PowerPoint Document", std::string(600, '\0')},
                 {"Current User", older_user},
                 {"Header", std::string("Microsoft (R) PowerPoint (R) Windows  \0\x07", 40)}}),
       "PowerPoint 95 presentation: versions before PowerPoint 97 are not read"},
      {"no current user record",
       compound({{"PowerPoint Document", std::string(600, '\0')}, {"Current User", older_user}}),
       "no current user record"},
      {"a Word document",
       compound({{"WordDocument", std::string(1024, '\0')}}),
       "not a PowerPoint presentation (no PowerPoint Document stream)"},
  };
  for (const auto& c : cases) {
    auto p = ParsePresentation(c.file);
    ASSERT_FALSE(p.ok()) << c.name;
    EXPECT_EQ(p.error().message, c.message) << c.name;
  }
}

TEST(MspptHostile, TruncatedFilesNeverCrash) {
  const Buf file = BuildDeck(BasicDeck()).File();
  // The cuts leave nothing, part of the signature, only the 512-byte compound file header, half
  // the file, and all but the last byte.
  for (size_t cut : {size_t{0}, size_t{7}, size_t{512}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(cut);
    auto p = ParsePresentation(Bytes(file.data(), cut));
    // Either result is accepted here; if a cut file does parse, its slides must also render.
    if (p.ok()) {
      for (size_t i = 0; i < p->slides.size(); ++i) (void)Svg(*p, i);
    }
  }
}

}  // namespace
}  // namespace velarix::testing
