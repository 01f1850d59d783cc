// PowerPoint 97-2003: current user -> user edits and persist directory -> document
// container -> slide list, masters and their drawings -> the model.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "cfb/compound_file.h"
#include "common/utf.h"
#include "msppt/msppt.h"
#include "msppt/records.h"
#include "officeart/officeart.h"

namespace velarix::msppt {
namespace {

using officeart::NextRecord;
using officeart::Record;

// Dividing a length in master units by this gives pixels, so a 5760-unit slide width becomes 960.
constexpr double kMasterPerPx = 6.0;  // master units (576 per inch) per pixel (96 per inch)
// EMUs run 914400 to the inch, and 914400 / 96 = 9525. Line widths and text insets are stored in
// EMUs, while anchors use master units, so the two constants must not be mixed.
constexpr double kEmuPerPx = 9525.0;
// Bounds the mutual recursion of ReadGroup and ReadShape, which would otherwise go as deep as the
// file nests its groups.
constexpr int kMaxGroupDepth = 64;
constexpr size_t kMaxSlides = 100000;
// Compared with the size of the list ReadGroup is filling, so the children of a nested group are
// counted apart from the shapes around that group.
constexpr size_t kMaxShapesPerDrawing = 20000;
constexpr size_t kMaxPathPoints = 65536;
// Counted in characters: ReadText allows twice as many bytes for a 16-bit text atom as for an
// 8-bit one.
constexpr size_t kMaxTextChars = 1 << 20;

using Scheme = std::array<uint32_t, 8>;
// Stands in for a scheme the file does not give. The parser itself relies on three positions: 0 is
// the background of last resort, 1 the default text colour and 6 the colour of linked text.
constexpr Scheme kDefaultScheme = {0xFFFFFF, 0x000000, 0x808080, 0x000000,
                                   0xBBE0E3, 0x333399, 0x009999, 0x99CC00};

// Work bounded by the input: every shape, run and picture costs from one budget.
class Budget {
 public:
  // The allowance grows with the input and has a floor of 4194304 units, so small files are not
  // starved. A file of 1048576 bytes gets 67108864 + 4194304 = 71303168 units.
  explicit Budget(size_t file_size) : left_(file_size * 64 + (1 << 22)) {}
  // A refused request also empties the budget, so each later non-zero request fails too and
  // exhausted() turns true. Run depends on this: code deep in a shape or text just gives up, and
  // Run marks the result as truncated after the slide.
  bool Spend(size_t n) {
    if (n > left_) {
      left_ = 0;
      return false;
    }
    left_ -= n;
    return true;
  }
  bool exhausted() const { return left_ == 0; }

 private:
  size_t left_;
};

// The offset stays 64-bit until it has been checked, so Run can pass UINT64_MAX for "no such
// record" and get nullopt even where size_t is 32 bits wide.
std::optional<Record> RecordAt(Bytes stream, uint64_t offset) {
  if (offset >= stream.size()) return std::nullopt;
  size_t pos = static_cast<size_t>(offset);
  return NextRecord(stream, pos);
}

// Children of a container body, in order.
std::vector<Record> Children(Bytes body) {
  // The records keep views into `body` and copy nothing, so the underlying stream must outlive
  // them. Reading ends at the first record that NextRecord cannot deliver; the ones before it are
  // still returned.
  std::vector<Record> out;
  size_t pos = 0;
  while (auto r = NextRecord(body, pos)) out.push_back(*r);
  return out;
}

// Looks at direct children only. A deeper record takes one call per level, as with drawing, then
// drawing container, then shape tree.
std::optional<Record> FirstChild(Bytes body, uint16_t type) {
  size_t pos = 0;
  while (auto r = NextRecord(body, pos)) {
    if (r->type == type) return r;
  }
  return std::nullopt;
}

// An odd last byte is dropped: 5 bytes give 2 code units.
std::u16string ReadUtf16(Bytes b) {
  std::u16string s;
  s.reserve(b.size() / 2);
  for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(LoadU16(b.data() + i));
  return s;
}

// Only zeros at the end are trimmed; one in the middle of the string stays. Font names, by
// contrast, are cut at their first zero in ReadEnvironment.
std::string CString(Bytes b) {
  std::u16string s = ReadUtf16(b);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return Utf16ToUtf8(s);
}

// Each entry takes four bytes, red first, and the fourth is ignored: 33 66 99 00 becomes 0x336699.
// A short body replaces only the entries it fully covers, and the others keep their defaults.
Scheme ReadScheme(Bytes body) {
  Scheme s = kDefaultScheme;
  for (size_t i = 0; i < 8 && InRange(i * 4, 4, body.size()); ++i) {
    const uint8_t* p = body.data() + i * 4;
    s[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return s;
}

// An OfficeArt colour (RGB, scheme index or system colour) as 0xRRGGBB.
uint32_t ArtColor(uint32_t v, const Scheme& scheme, uint32_t fallback) {
  // The top byte says how to read the rest, and red sits in the lowest byte. 0x000000FF is
  // therefore pure red and returns 0xFF0000, while 0x08000004 returns scheme entry 4. The scheme
  // bit is tested first, so it wins when both bits are set.
  const uint8_t flags = static_cast<uint8_t>(v >> 24);
  const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
  if (flags & 0x08) return r < 8 ? scheme[r] : fallback;
  if (flags & 0x10) return fallback;  // a colour derived from another property
  return (r << 16) | (g << 8) | b;
}

// A text colour (ColorIndexStruct): RGB when its index is 0xFE, else a scheme entry.
uint32_t TextColor(uint32_t v, const Scheme& scheme) {
  // 0xFE0000FF returns 0xFF0000, since red is stored lowest here too. An index that is neither
  // 0xFE nor below 8 gives the scheme's text colour, entry 1.
  const uint8_t index = static_cast<uint8_t>(v >> 24);
  if (index == 0xFE) return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
  return index < 8 ? scheme[index] : scheme[1];
}

// Signed 16.16 fixed point: 0x10000 is 1.0, 0x8000 is 0.5 and 0xFFFF8000 is -0.5. The cast to
// int32_t has to come before the division, or negative values would turn into large positive ones.
double Fixed(uint32_t v) {
  return static_cast<int32_t>(v) / 65536.0;
}

struct Hyperlink {
  std::string target;
};

// A master (main or title): what its slides inherit.
struct Master {
  // A view into the document stream, kept so that Run can read the master's drawing again for each
  // slide that uses it.
  Bytes container;
  // Followed only when title_master is set; for a main master the stored value is ignored.
  uint32_t parent_id = 0;  // a title master's main master
  bool title_master = false;
  Scheme scheme = kDefaultScheme;
  // Indexed by text type. An empty vector means that this master says nothing about the type, and
  // StyleFor then looks further.
  std::array<std::vector<LevelStyle>, 9> styles;
  std::map<uint8_t, Bytes> placeholders;  // placement id -> the placeholder's SpContainer body
};

// The placeholder of a master that a slide's placeholder of `placement` takes its frame from.
uint8_t MasterPlacement(uint8_t placement) {
  // 0 means there is no counterpart and MasterPlaceholder then finds nothing. The slide number (8)
  // and the footer (9) end up here, so on a slide they inherit no frame.
  switch (placement) {
    case 0x0D:  // title
    case 0x11:  // vertical title
      return 0x01;
    case 0x0E:  // body
    case 0x12:  // vertical body
      return 0x02;
    case 0x0F:  // centred title
      return 0x03;
    case 0x10:  // subtitle
      return 0x04;
    default:
      return 0;
  }
}

// The placement id is byte 4 of the placeholder atom, hence the minimum of 5 bytes. nullopt means
// "not a placeholder", which differs from a placement id of 0.
std::optional<uint8_t> PlacementOf(Bytes sp) {
  const auto client = FirstChild(sp, rt::kClientData);
  if (!client) return std::nullopt;
  const auto ph = FirstChild(client->body, rt::kPlaceholderAtom);
  if (!ph || ph->body.size() < 5) return std::nullopt;
  return ph->body[4];
}

struct Placement {
  std::optional<uint8_t> placeholder;  // placement id when a placeholder
};

class Parser {
 public:
  Parser(Bytes doc_stream, Bytes pictures, Budget& budget)
      : stream_(doc_stream), pictures_stream_(pictures), budget_(budget) {}

  Result<Presentation> Run(uint32_t current_edit);

 private:
  struct Context {
    Scheme scheme = kDefaultScheme;
    // Null when the slide names a master that was not read. Styles then come from the environment,
    // and no frame is inherited.
    const Master* master = nullptr;
    const std::vector<Bytes>* outline = nullptr;  // the slide's placeholder texts
    // Set only while a master's shapes are drawn for a slide. It makes ReadShape drop the master's
    // placeholders, and keeps those that remain from looking for a master placeholder themselves.
    bool master_drawing = false;
    int slide_number = 0;
  };
  // A coordinate v becomes ox + (v - cx) * sx, and likewise for y. With the defaults 576 master
  // units land at pixel 96; ReadShape builds a new frame for each group it enters.
  struct Frame {  // a group's child space mapped into slide pixels
    double ox = 0, oy = 0, sx = 1 / kMasterPerPx, sy = 1 / kMasterPerPx;
    double cx = 0, cy = 0;  // child-space origin
  };

  std::optional<Bytes> Persist(uint32_t id) const;
  void ReadEnvironment(Bytes env);
  void ReadExObjects(Bytes list);
  void ReadMaster(uint32_t id, uint32_t persist, bool main);
  const std::vector<LevelStyle>* StyleFor(const Master* m, int type, int level_count_hint) const;
  enum class Pass { kBackground, kShapes };
  void ReadDrawing(Bytes container, const Context& ctx, Slide& slide, Pass pass);
  void ReadGroup(Bytes spgr, const Context& ctx, const Frame& frame, int depth,
                 std::vector<Shape>& out, bool skip_placeholders, bool top);
  std::optional<Shape> ReadShape(Bytes sp, const Context& ctx, const Frame& frame, int depth,
                                 bool skip_placeholders, bool top, Bytes group_body);
  Fill ReadFill(const ShapeProps& props, const Scheme& scheme, bool default_filled);
  void ReadLine(const ShapeProps& props, const Scheme& scheme, Line& line);
  std::string FreeformPath(const ShapeProps& props, const Rect& r);
  std::optional<TextFrame> ReadText(Bytes textbox, const Context& ctx, const ShapeProps& props,
                                    int placeholder);
  std::vector<Paragraph> BuildParagraphs(
      const std::u16string& text, int type, const std::vector<PropRun>& pruns,
      const std::vector<PropRun>& cruns, const Ruler& ruler,
      const std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>>& links,
      const std::map<size_t, std::string>& fields, const Context& ctx);
  int AddPicture(uint32_t pib);
  Bytes MasterPlaceholder(const Master* m, uint8_t slide_placement) const;
  std::string FontName(std::optional<uint16_t> ref) const;

  Bytes stream_;
  Bytes pictures_stream_;
  // Shared by everything the parser reads, so an expensive slide leaves less for the slides after
  // it.
  Budget& budget_;
  PersistDirectory dir_;
  Presentation out_;
  std::vector<std::string> fonts_;
  std::array<std::vector<LevelStyle>, 9> env_styles_;
  CharProps env_chars_;
  ParaProps env_para_;
  std::map<uint32_t, Hyperlink> links_;
  std::map<uint32_t, Master> masters_;
  officeart::BlipStore blips_;
  std::map<uint32_t, int> picture_index_;  // pib -> index in out_.pictures, -1: not showable
  // The document-wide shape defaults. ReadFill and ReadLine consult them for properties that a
  // shape does not set.
  ShapeProps default_props_;
  // Slide headers and footers.
  bool show_footer_ = false, show_number_ = false;
  // While this is empty, a footer placeholder keeps the text stored in its own shape.
  std::string footer_text_;
};

// An unknown id and an unreadable offset both give nullopt. The record's type is lost here, so
// callers that depend on it read the header again through RecordAt.
std::optional<Bytes> Parser::Persist(uint32_t id) const {
  const auto it = dir_.offsets.find(id);
  if (it == dir_.offsets.end()) return std::nullopt;
  const auto r = RecordAt(stream_, it->second);
  if (!r) return std::nullopt;
  return r->body;
}

// Font 0 is the presentation's default font.
std::string Parser::FontName(std::optional<uint16_t> ref) const {
  // An empty name for a missing or out-of-range reference lets the caller try another one, as the
  // run builder does with the East Asian font.
  if (!ref || *ref >= fonts_.size()) return {};
  return fonts_[*ref];
}

void Parser::ReadEnvironment(Bytes env) {
  for (const Record& r : Children(env)) {
    if (r.type == rt::kFontCollection) {
      for (const Record& f : Children(r.body)) {
        if (f.type != rt::kFontEntity || f.body.size() < 64) continue;
        std::u16string name = ReadUtf16(f.body.subspan(0, 64));
        // The name field is 64 bytes, or 32 code units. Whatever follows the first zero is left
        // over and must not reach the name; without a zero all 32 units are kept.
        name.resize(std::find(name.begin(), name.end(), u'\0') - name.begin());
        fonts_.push_back(Utf16ToUtf8(name));
      }
    } else if (r.type == rt::kTextMasterStyle && r.instance < 9) {
      env_styles_[r.instance] = ReadMasterStyle(r.body, r.instance);
    } else if (r.type == 0x0FA4) {  // TextCFExceptionAtom
      size_t pos = 0;
      if (auto c = ReadCharProps(r.body, pos)) env_chars_ = *c;
    } else if (r.type == 0x0FA5) {  // TextPFExceptionAtom
      // The paragraph properties begin after two leading bytes, unlike the character atom above,
      // which is read from its start.
      size_t pos = 2;
      if (auto p = ReadParaProps(r.body, pos)) env_para_ = *p;
    }
  }
}

void Parser::ReadExObjects(Bytes list) {
  for (const Record& r : Children(list)) {
    if (r.type != rt::kExHyperlink) continue;
    std::optional<uint32_t> id;
    std::string target, location;
    for (const Record& c : Children(r.body)) {
      if (c.type == rt::kExHyperlinkAtom) {
        if (auto v = ReadU32(c.body, 0)) id = *v;
      } else if (c.type == rt::kCString && c.instance == 1) {
        target = CString(c.body);
      } else if (c.type == rt::kCString && c.instance == 3) {
        location = CString(c.body);
      }
    }
    // Shapes and text refer to links by id, so an entry without one could not be reached.
    if (!id) continue;
    // A link that has only a location points inside the document and becomes a fragment such as
    // "#x". When there is a target, the location is not used.
    if (target.empty() && !location.empty()) target = "#" + location;
    links_[*id] = {target};
  }
}

void Parser::ReadMaster(uint32_t id, uint32_t persist, bool main) {
  // A master whose record cannot be read is not stored, and its slides then go on without a
  // master.
  const auto body = Persist(persist);
  if (!body) return;
  Master m;
  m.container = *body;
  m.title_master = !main;
  for (const Record& r : Children(*body)) {
    if (r.type == rt::kSlideAtom && r.body.size() >= 16) {
      m.parent_id = LoadU32(r.body.data() + 12);
    } else if (r.type == rt::kColorScheme && r.instance == 1) {
      m.scheme = ReadScheme(r.body);
    } else if (r.type == rt::kTextMasterStyle && r.instance < 9) {
      m.styles[r.instance] = ReadMasterStyle(r.body, r.instance);
    }
  }
  // Its placeholders, which the slides' placeholders take their frames from.
  if (const auto drawing = FirstChild(*body, rt::kDrawing)) {
    if (const auto dg = FirstChild(drawing->body, rt::kDgContainer)) {
      if (const auto tree = FirstChild(dg->body, rt::kSpgrContainer)) {
        // Only shapes directly in the tree are considered, so a placeholder inside a nested group
        // is not offered for inheritance.
        for (const Record& r : Children(tree->body)) {
          if (r.type != rt::kSpContainer) continue;
          // emplace keeps the first entry, so when two shapes have the same placement id the
          // earlier one provides the frame.
          if (const auto placement = PlacementOf(r.body))
            m.placeholders.emplace(*placement, r.body);
        }
      }
    }
  }
  masters_[id] = std::move(m);
}

// The master styles that apply to text of `type`, from the nearest master that has them.
const std::vector<LevelStyle>* Parser::StyleFor(const Master* m, int type, int) const {
  // A title master hands over to its parent, while a main master ends the search. The hop limit
  // keeps title masters that name each other in a circle from looping forever. The environment's
  // styles are the last resort, and null means that nobody defines the type.
  for (int hop = 0; m && hop < 4; ++hop) {
    if (type >= 0 && type < 9 && !m->styles[type].empty()) return &m->styles[type];
    if (!m->title_master) break;
    const auto it = masters_.find(m->parent_id);
    m = it == masters_.end() ? nullptr : &it->second;
  }
  if (type >= 0 && type < 9 && !env_styles_[type].empty()) return &env_styles_[type];
  return nullptr;
}

// The master placeholder behind a slide placeholder, from the slide's master or its main master.
Bytes Parser::MasterPlaceholder(const Master* m, uint8_t slide_placement) const {
  // The wanted placement is looked for in both masters before the second choice is tried in
  // either. A centred title (0x0F) asks for 0x03 in the title master and then its main master, and
  // after that for 0x01 in the same order. An empty view means nothing was found.
  const uint8_t want = MasterPlacement(slide_placement);
  // A centred title or subtitle falls back to the main master's title or body.
  const uint8_t second = want == 0x03 ? 0x01 : want == 0x04 ? 0x02 : 0;
  for (uint8_t placement : {want, second}) {
    const Master* at = m;
    for (int hop = 0; at && placement && hop < 2; ++hop) {
      const auto it = at->placeholders.find(placement);
      if (it != at->placeholders.end()) return it->second;
      if (!at->title_master) break;
      const auto p = masters_.find(at->parent_id);
      at = p == masters_.end() ? nullptr : &p->second;
    }
  }
  return {};
}

int Parser::AddPicture(uint32_t pib) {
  // Zero means that the shape names no picture.
  if (pib == 0) return -1;
  const auto it = picture_index_.find(pib);
  if (it != picture_index_.end()) return it->second;
  // Failure is remembered as -1 just like success, so a picture that is broken or over budget is
  // not decoded again for each shape that uses it. A shared picture is stored and paid for once.
  int index = -1;
  if (auto pic = blips_.Read(pib, pictures_stream_); pic && budget_.Spend(pic->data.size())) {
    index = static_cast<int>(out_.pictures.size());
    out_.pictures.push_back(std::move(*pic));
  }
  picture_index_[pib] = index;
  return index;
}

// Most properties are taken from the shape, then from the document defaults, then from a constant.
// A shape that sets nothing, in a document without defaults, is filled with solid opaque white.
// `default_filled` only decides what happens when the shape does not say whether it is filled.
Fill Parser::ReadFill(const ShapeProps& p, const Scheme& scheme, bool default_filled) {
  Fill f;
  // Placeholders fill only where they say so; other shapes start from the document's
  // default shape properties.
  const bool filled = p.Flag(0x1BF, 4).value_or(
      default_filled ? default_props_.Flag(0x1BF, 4).value_or(true) : false);
  if (!filled) return f;
  const uint32_t type = p.Get(0x180, default_props_.Get(0x180, 0));
  const uint32_t color =
      ArtColor(p.Get(0x181, default_props_.Get(0x181, 0xFFFFFF)), scheme, 0xFFFFFF);
  const uint32_t back =
      ArtColor(p.Get(0x183, default_props_.Get(0x183, 0xFFFFFF)), scheme, 0xFFFFFF);
  f.opacity = std::clamp(Fixed(p.Get(0x182, 0x10000)), 0.0, 1.0);
  f.color = color;
  // Solid is set first and stays when a picture cannot be loaded or the type is not handled below,
  // so the shape still gets its foreground colour.
  f.kind = Fill::Kind::kSolid;
  if (type == 2 || type == 3 || type == 9) {
    const int pic = AddPicture(p.Get(0x186, 0));
    if (pic >= 0) {
      f.kind = Fill::Kind::kPicture;
      f.picture = pic;
    }
  } else if (type >= 4 && type <= 8) {
    f.kind = Fill::Kind::kGradient;
    // f.opacity must already be set here, since the first stop takes it over; the second stop has
    // an opacity property of its own.
    f.from = {color, f.opacity};
    f.to = {back, std::clamp(Fixed(p.Get(0x184, 0x10000)), 0.0, 1.0)};
    const int32_t focus = static_cast<int32_t>(p.Get(0x18C, 0));
    // A focus of 100 in either direction puts the foreground colour at the far end, so the stops
    // change places. Values in between leave them as they are.
    if (focus >= 100 || focus <= -100) std::swap(f.from, f.to);
    // With no stored angle this gives 90, which in the model's terms runs from top to bottom.
    f.angle = 90 + Fixed(p.Get(0x18B, 0));
    f.radial = type == 5 || type == 6;
  }
  return f;
}

// `line.visible` is input as well as output: the caller sets it to whether this kind of shape has
// an outline by default. The document's default is asked only when that is true, so a placeholder
// or text box gets a line only if it sets one itself.
void Parser::ReadLine(const ShapeProps& p, const Scheme& scheme, Line& line) {
  line.visible = p.Flag(0x1FF, 3).value_or(
      line.visible ? default_props_.Flag(0x1FF, 3).value_or(true) : false);
  line.color = ArtColor(p.Get(0x1C0, default_props_.Get(0x1C0, 0)), scheme, 0);
  line.opacity = std::clamp(Fixed(p.Get(0x1C1, 0x10000)), 0.0, 1.0);
  // The default of 9525 EMU is exactly 1 px, and a 12700 EMU line (one point) comes out at about
  // 1.33 px.
  line.width = std::clamp(p.Get(0x1CB, default_props_.Get(0x1CB, 9525)) / kEmuPerPx, 0.0, 200.0);
  const uint32_t dash = p.Get(0x1CE, 0);
  line.dash = dash == 0                               ? 0
              : (dash == 2 || dash == 5 || dash == 6) ? 2
              : (dash == 3 || dash == 4)              ? 3
                                                      : 1;
  line.start_arrow = static_cast<int>(std::min<uint32_t>(p.Get(0x1D0, 0), 6));
  line.end_arrow = static_cast<int>(std::min<uint32_t>(p.Get(0x1D1, 0), 6));
}

// A freeform's vertices and segments as an SVG path in slide pixels.
std::string Parser::FreeformPath(const ShapeProps& p, const Rect& r) {
  const Bytes verts = p.Complex(0x145);
  // Six header bytes come before the vertices: the count at offset 0 and the bytes per vertex at
  // offset 4.
  if (verts.size() < 6) return {};
  const uint16_t n = LoadU16(verts.data());
  uint16_t cb = LoadU16(verts.data() + 4);
  // 0xFFF0 stands for vertices of two 16-bit numbers, 4 bytes in all. The other size accepted
  // below is 8 bytes, two 32-bit numbers.
  if (cb == 0xFFF0) cb = 4;
  if (cb != 4 && cb != 8) return {};
  std::vector<std::pair<double, double>> pts;
  for (size_t i = 0; i < n && pts.size() < kMaxPathPoints; ++i) {
    const size_t at = 6 + i * cb;
    // The stored count is not relied on: reading stops where the data ends and the path uses the
    // vertices found so far.
    if (!InRange(at, cb, verts.size())) break;
    if (cb == 4) {
      pts.push_back({static_cast<int16_t>(LoadU16(verts.data() + at)),
                     static_cast<int16_t>(LoadU16(verts.data() + at + 2))});
    } else {
      pts.push_back({static_cast<int32_t>(LoadU32(verts.data() + at)),
                     static_cast<int32_t>(LoadU32(verts.data() + at + 4))});
    }
  }
  if (pts.empty() || !budget_.Spend(pts.size() * 16)) return {};
  // The shape's own coordinate space, 0 to 21600 on both axes unless it says otherwise. A vertex
  // at x = 10800 in a rectangle with x = 100 and w = 200 lands at 100 + 10800 / 21600 * 200 = 200.
  const double gl = static_cast<int32_t>(p.Get(0x140, 0));
  const double gt = static_cast<int32_t>(p.Get(0x141, 0));
  double gw = static_cast<int32_t>(p.Get(0x142, 21600)) - gl;
  double gh = static_cast<int32_t>(p.Get(0x143, 21600)) - gt;
  // `point` divides by both extents, so an empty one is replaced by 1.
  if (gw == 0) gw = 1;
  if (gh == 0) gh = 1;
  std::string d;
  size_t next = 0;
  auto point = [&](size_t k) {
    const auto [x, y] = pts[k];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f ", r.x + (x - gl) / gw * r.w,
                  r.y + (y - gt) / gh * r.h);
    d += buf;
  };
  const Bytes segs = p.Complex(0x146);
  // Without a segment list the vertices form one open line through all the points.
  if (segs.size() < 6) {
    for (size_t k = 0; k < pts.size(); ++k) {
      d += k == 0 ? "M " : "L ";
      point(k);
    }
    return d;
  }
  const uint16_t ns = LoadU16(segs.data());
  for (size_t i = 0; i < ns && InRange(6 + i * 2, 2, segs.size()); ++i) {
    const uint16_t s = LoadU16(segs.data() + 6 + i * 2);
    // The top three bits hold the operation and the low 13 the repeat count. 0x2002 is thus two
    // curves and 0x4000 a move. A count of 0 is treated as 1.
    const int type = s >> 13;
    const size_t count = std::max<size_t>(s & 0x1FFF, 1);
    switch (type) {
      case 0:  // line to
        for (size_t k = 0; k < count && next < pts.size(); ++k) {
          // An SVG path has to begin with a move, so a line that comes first is written as "M".
          d += d.empty() ? "M " : "L ";
          point(next++);
        }
        break;
      case 1:  // curve to: three points a segment
        for (size_t k = 0; k < count && next + 2 < pts.size(); ++k) {
          // A curve needs a current point. The move goes to the next vertex without consuming it,
          // so the curve that follows still gets its three points.
          if (d.empty()) {
            d += "M ";
            point(next);
          }
          d += "C ";
          point(next++);
          point(next++);
          point(next++);
        }
        break;
      case 2:  // move to
        if (next < pts.size()) {
          d += "M ";
          point(next++);
        }
        break;
      case 3:
        d += "Z ";
        break;
      case 4:
        return d;
      default:  // escapes carry vertices of their own
        // The low byte is the number of vertices to pass over. `next` may run beyond the last
        // vertex here; the other cases test it against the size before they use it.
        next += s & 0xFF;
        break;
    }
  }
  return d;
}

// Bullet characters of the symbol fonts, as the Unicode characters they look like.
std::string BulletText(uint16_t c, const std::string& font) {
  // Symbol fonts may store their characters at 0xF000 and up. 0xF0A7 becomes 0xA7, which under
  // Wingdings turns into a black square.
  if (c >= 0xF000 && c <= 0xF0FF) c -= 0xF000;
  std::u16string s;
  if (font.find("Wingdings") != std::string::npos) {
    switch (c) {
      case 0x6C:
        s = u"\u25CF";
        break;
      case 0x6E:
      case 0xA7:
        s = u"\u25A0";
        break;
      case 0x71:
      case 0x72:
        s = u"\u25A1";
        break;
      case 0x75:
      case 0x76:
        s = u"\u2756";
        break;
      case 0xD8:
      case 0xE0:
        s = u"\u27A2";
        break;
      case 0xFC:
        s = u"\u2714";
        break;
      case 0x9F:
      case 0xA1:
        s = u"\u25CB";
        break;
      default:
        s = u"\u2022";
    }
  } else if (font.find("Symbol") != std::string::npos) {
    // Symbol characters other than these two are passed on with their own code, and control codes
    // become a plain bullet, as they do for ordinary fonts.
    s = c == 0xB7 ? u"\u2022" : c == 0x2D ? u"\u2013" : std::u16string(1, c < 0x20 ? u'\u2022' : c);
  } else {
    s = std::u16string(1, c < 0x20 ? u'\u2022' : static_cast<char16_t>(c));
  }
  return Utf16ToUtf8(s);
}

std::vector<Paragraph> Parser::BuildParagraphs(
    const std::u16string& text, int type, const std::vector<PropRun>& pruns,
    const std::vector<PropRun>& cruns, const Ruler& ruler,
    const std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>>& links,
    const std::map<size_t, std::string>& fields, const Context& ctx) {
  std::vector<Paragraph> paras;
  const std::vector<LevelStyle>* styles = StyleFor(ctx.master, type, 0);
  // Derived types take their base type's styles first.
  const int base = type == 5 || type == 7 || type == 8 ? 1 : type == 6 ? 0 : -1;
  const std::vector<LevelStyle>* base_styles = base >= 0 ? StyleFor(ctx.master, base, 0) : nullptr;
  const std::vector<LevelStyle>* other = StyleFor(ctx.master, 4, 0);
  auto level_style = [&](int level, ParaProps& pp, CharProps& cp) {
    pp = env_para_;
    cp = env_chars_;
    for (const auto* s : {other, base_styles, styles}) {
      if (!s || s->empty()) continue;
      if (s == other && (base_styles || styles) && type != 4) continue;
      const LevelStyle& ls = (*s)[std::min<size_t>(level, s->size() - 1)];
      pp.Over(ls.para);
      cp.Over(ls.chars);
    }
  };

  size_t prun = 0, crun = 0;
  uint64_t prun_end = pruns.empty() ? UINT64_MAX : pruns[0].count;
  uint64_t crun_end = cruns.empty() ? UINT64_MAX : cruns[0].count;
  auto para_at = [&](size_t i) -> const PropRun* {
    while (prun < pruns.size() && i >= prun_end) {
      ++prun;
      if (prun < pruns.size()) prun_end += pruns[prun].count;
    }
    return prun < pruns.size() ? &pruns[prun] : nullptr;
  };
  auto char_at = [&](size_t i) -> const PropRun* {
    while (crun < cruns.size() && i >= crun_end) {
      ++crun;
      if (crun < cruns.size()) crun_end += cruns[crun].count;
    }
    return crun < cruns.size() ? &cruns[crun] : nullptr;
  };
  auto link_at = [&](size_t i) -> std::string {
    for (const auto& [range, target] : links) {
      if (i >= range.first && i < range.second) return target;
    }
    return {};
  };

  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\r', start);
    if (end == std::u16string::npos) end = text.size();
    const PropRun* pr = para_at(start);
    const int level = pr ? std::min<int>(pr->level, 4) : 0;
    ParaProps pp;
    CharProps base_chars;
    level_style(level, pp, base_chars);
    if (pr) pp.Over(pr->para);
    if (ruler.left_margin[level]) pp.left_margin = ruler.left_margin[level];
    if (ruler.indent[level]) pp.indent = ruler.indent[level];
    if (pr) {
      if (pr->para.left_margin) pp.left_margin = pr->para.left_margin;
      if (pr->para.indent) pp.indent = pr->para.indent;
    }
    Paragraph para;
    para.level = level;
    const uint16_t align = pp.align.value_or(0);
    para.align = align == 1 ? 'c' : align == 2 ? 'r' : (align == 3 || align == 4) ? 'j' : 'l';
    para.indent_left = pp.left_margin.value_or(0) / kMasterPerPx;
    para.indent_first = pp.indent.value_or(0) / kMasterPerPx;
    const int16_t ls = pp.line_spacing.value_or(100);
    if (ls >= 0) {
      para.line_spacing = std::clamp(ls / 100.0, 0.1, 10.0);
    } else {
      para.line_spacing = 0;
      para.line_exact_px = -ls / kMasterPerPx;
    }
    auto spacing = [](int16_t v, double& px, double& lines) {
      if (v >= 0) {
        lines = std::min(v / 100.0, 10.0);
      } else {
        px = -v / kMasterPerPx;
      }
    };
    spacing(pp.space_before.value_or(0), para.space_before_px, para.space_before_lines);
    spacing(pp.space_after.value_or(0), para.space_after_px, para.space_after_lines);

    // Runs: character properties over the level's.
    std::string chunk;  // UTF-8
    CharProps cur_props;
    std::string cur_link;
    bool open = false;
    auto flush = [&]() {
      if (!open) return;
      CharProps cp = base_chars;
      cp.Over(cur_props);
      TextRun run;
      run.text = std::move(chunk);
      run.font = FontName(cp.font.value_or(0));
      if (run.font.empty()) run.font = FontName(cp.ea_font);
      run.size_pt = std::clamp<double>(cp.size.value_or(18), 1, 4000);
      run.color = cp.color ? TextColor(*cp.color, ctx.scheme) : ctx.scheme[1];
      run.bold = cp.bold.value_or(false);
      run.italic = cp.italic.value_or(false);
      run.underline = cp.underline.value_or(false);
      run.baseline = cp.position.value_or(0);
      run.link = cur_link;
      // Linked text takes the scheme's hyperlink colour, underlined, as PowerPoint draws it.
      if (!run.link.empty()) {
        run.color = ctx.scheme[6];
        run.underline = true;
      }
      para.runs.push_back(std::move(run));
      chunk.clear();
      open = false;
    };
    for (size_t i = start; i < end; ++i) {
      const PropRun* cr = char_at(i);
      const CharProps props = cr ? cr->chars : CharProps{};
      std::string link = link_at(i);
      const bool same = open && link == cur_link && props.bold == cur_props.bold &&
                        props.italic == cur_props.italic &&
                        props.underline == cur_props.underline && props.font == cur_props.font &&
                        props.size == cur_props.size && props.color == cur_props.color &&
                        props.position == cur_props.position;
      if (!same) {
        flush();
        cur_props = props;
        cur_link = std::move(link);
        open = true;
      }
      // A field's character stands for its value (the slide number).
      if (const auto field = fields.find(i); field != fields.end()) {
        chunk += field->second;
        continue;
      }
      char32_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (c == 0x0B) {
        c = U'\n';
      } else if (c < 0x20 && c != U'\t') {
        c = U' ';
      }
      AppendUtf8(chunk, c);
    }
    flush();
    if (para.runs.empty()) {
      // An empty paragraph still takes its line at the size of its mark.
      const PropRun* cr = char_at(start);
      CharProps cp = base_chars;
      if (cr) cp.Over(cr->chars);
      TextRun run;
      run.size_pt = std::clamp<double>(cp.size.value_or(18), 1, 4000);
      run.font = FontName(cp.font.value_or(0));
      para.runs.push_back(std::move(run));
    }
    if (pp.has_bullet.value_or(false) && end > start) {
      const TextRun& first = para.runs.front();
      std::string font = pp.bullet_has_font.value_or(false) ? FontName(pp.bullet_font) : first.font;
      para.bullet = BulletText(pp.bullet_char.value_or(0x2022), font);
      para.bullet_font =
          font.find("Wingdings") != std::string::npos || font.find("Symbol") != std::string::npos
              ? std::string()
              : font;
      para.bullet_color = pp.bullet_has_color.value_or(false) && pp.bullet_color
                              ? TextColor(*pp.bullet_color, ctx.scheme)
                              : first.color;
      const int16_t size = pp.bullet_has_size.value_or(false) ? pp.bullet_size.value_or(100) : 100;
      para.bullet_size_pt = size > 0 ? first.size_pt * std::clamp<int>(size, 25, 400) / 100.0
                                     : std::clamp<double>(-size, 1, 4000);
    }
    paras.push_back(std::move(para));
    if (!budget_.Spend(64 + (end - start) * 8)) break;
    if (end == text.size()) break;
    start = end + 1;
  }
  return paras;
}

std::optional<TextFrame> Parser::ReadText(Bytes box, const Context& ctx, const ShapeProps& props,
                                          int placeholder) {
  // The text's own records, then the slide list's texts that the shape refers to. The
  // referred records are gathered apart: appending to `own` while walking it would leave the
  // walk on freed memory.
  const std::vector<Record> own = Children(box);
  std::vector<Record> recs = own;
  for (const Record& r : own) {
    if (r.type == rt::kOutlineTextRef && ctx.outline) {
      const auto index = ReadU32(r.body, 0);
      if (index && *index < ctx.outline->size()) {
        const std::vector<Record> more = Children((*ctx.outline)[*index]);
        recs.insert(recs.end(), more.begin(), more.end());
      }
    }
  }
  int type = 4;
  std::u16string text;
  bool have_text = false;
  Bytes style;
  Ruler ruler;
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>> links;
  std::string pending_link;
  std::map<size_t, std::string> fields;
  for (const Record& r : recs) {
    switch (r.type) {
      case rt::kSlideNumberMCAtom:
        if (auto at = ReadU32(r.body, 0)) fields[*at] = std::to_string(ctx.slide_number);
        break;
      case rt::kTextHeader:
        if (auto t = ReadU32(r.body, 0)) type = static_cast<int>(std::min<uint32_t>(*t, 8));
        break;
      case rt::kTextChars:
        if (!have_text) {
          text = ReadUtf16(r.body.subspan(0, std::min(r.body.size(), kMaxTextChars * 2)));
          have_text = true;
        }
        break;
      case rt::kTextBytes:
        if (!have_text) {
          const Bytes b = r.body.subspan(0, std::min(r.body.size(), kMaxTextChars));
          text.assign(b.begin(), b.end());
          have_text = true;
        }
        break;
      case rt::kStyleTextProp:
        if (style.empty()) style = r.body;
        break;
      case rt::kTextRuler:
        ruler = ReadRuler(r.body);
        break;
      case rt::kInteractiveInfo:
        pending_link.clear();
        if (auto atom = FirstChild(r.body, rt::kInteractiveInfoAtom);
            atom && atom->body.size() >= 8) {
          const auto it = links_.find(LoadU32(atom->body.data() + 4));
          if (it != links_.end()) pending_link = it->second.target;
        }
        break;
      case rt::kTextInteractiveInfo:
        if (r.body.size() >= 8 && !pending_link.empty()) {
          links.push_back({{LoadU32(r.body.data()), LoadU32(r.body.data() + 4)}, pending_link});
        }
        break;
      default:
        break;
    }
  }
  if (!have_text) return std::nullopt;
  if (!budget_.Spend(text.size() * 4)) return std::nullopt;
  if (placeholder == 8 && show_number_) {  // master slide number
    const std::u16string number = std::u16string(u"") + [&] {
      std::u16string n;
      for (char c : std::to_string(ctx.slide_number)) n.push_back(static_cast<char16_t>(c));
      return n;
    }();
    std::u16string replaced;
    for (char16_t c : text) {
      if (c == u'*')
        replaced += number;
      else
        replaced.push_back(c);
    }
    text = replaced;
  } else if (placeholder == 9 && !footer_text_.empty()) {  // master footer
    text.clear();
    for (char16_t c : std::u16string(footer_text_.begin(), footer_text_.end())) text.push_back(c);
  }
  std::vector<PropRun> pruns, cruns;
  ReadStyleRuns(style, static_cast<uint32_t>(text.size()), pruns, cruns);
  TextFrame frame;
  frame.inset_l = static_cast<int32_t>(props.Get(0x81, 91440)) / kEmuPerPx;
  frame.inset_t = static_cast<int32_t>(props.Get(0x82, 45720)) / kEmuPerPx;
  frame.inset_r = static_cast<int32_t>(props.Get(0x83, 91440)) / kEmuPerPx;
  frame.inset_b = static_cast<int32_t>(props.Get(0x84, 45720)) / kEmuPerPx;
  const uint32_t anchor = props.Get(0x87, 0);
  frame.anchor = anchor == 1 || anchor == 4 || anchor == 7 || anchor == 9 ? 'm'
                 : anchor == 2 || anchor == 5 || anchor == 8              ? 'b'
                                                                          : 't';
  frame.wrap = props.Get(0x85, 0) != 2;
  const uint32_t flow = props.Get(0x88, 0);
  frame.vertical = flow == 1 || flow == 3 || flow == 5;
  // Only a field that sits on its placeholder character counts.
  std::erase_if(fields, [&](const auto& f) { return f.first >= text.size() || text[f.first] != u'*'; });
  frame.paragraphs = BuildParagraphs(text, type, pruns, cruns, ruler, links, fields, ctx);
  return frame;
}

std::optional<Shape> Parser::ReadShape(Bytes sp, const Context& ctx, const Frame& frame, int depth,
                                       bool skip_placeholders, bool top, Bytes group_body) {
  // Serves plain shapes and groups alike; for a group, `sp` is its first shape record and
  // `group_body` the whole container. nullopt means that nothing is to be drawn. The steps depend
  // on each other: properties are inherited before the text is read, and the rectangle is final
  // before children or a freeform path are placed in it.
  Shape s;
  ShapeProps props;
  std::optional<Record> fsp, anchor, child_anchor, textbox, client, fspgr;
  for (const Record& r : Children(sp)) {
    switch (r.type) {
      case rt::kFsp:
        fsp = r;
        break;
      case rt::kFspgr:
        fspgr = r;
        break;
      case rt::kFopt:
      case rt::kTertiaryFopt:
        // Both property tables go into the same set, so the code below need not know which one
        // held a value.
        props.Read(r.body, r.instance);
        break;
      case rt::kClientAnchor:
        anchor = r;
        break;
      case rt::kChildAnchor:
        child_anchor = r;
        break;
      case rt::kClientTextbox:
        textbox = r;
        break;
      case rt::kClientData:
        client = r;
        break;
      default:
        break;
    }
  }
  if (!fsp || fsp->body.size() < 8) return std::nullopt;
  const uint32_t flags = LoadU32(fsp->body.data() + 4);
  if (flags & 0x8) return std::nullopt;    // deleted
  if (flags & 0x400) return std::nullopt;  // the background, drawn on its own
  if (props.Flag(0x3BF, 1).value_or(false)) return std::nullopt;  // hidden
  s.type = fsp->instance;
  s.flip_h = flags & 0x40;
  s.flip_v = flags & 0x80;
  // -1 means no placeholder; 0 is a value the file can contain.
  int placeholder = -1;
  if (client) {
    if (auto ph = FirstChild(client->body, rt::kPlaceholderAtom); ph && ph->body.size() >= 5) {
      placeholder = ph->body[4];
    }
    if (auto ii = FirstChild(client->body, rt::kInteractiveInfo)) {
      if (auto atom = FirstChild(ii->body, rt::kInteractiveInfoAtom);
          atom && atom->body.size() >= 8) {
        const auto it = links_.find(LoadU32(atom->body.data() + 4));
        if (it != links_.end()) s.link = it->second.target;
      }
    }
  }
  if (placeholder >= 0 && ctx.master_drawing) {
    // On a slide, a master's placeholders are its slides' business, except the footer
    // and the slide number when the presentation shows them.
    if (skip_placeholders &&
        !((placeholder == 9 && show_footer_) || (placeholder == 8 && show_number_))) {
      return std::nullopt;
    }
  }
  // A slide's placeholder takes what it does not say itself (text frame, position) from the
  // matching placeholder of its master.
  if (placeholder >= 0 && !ctx.master_drawing && top) {
    if (const Bytes base = MasterPlaceholder(ctx.master, static_cast<uint8_t>(placeholder));
        !base.empty()) {
      ShapeProps master_props;
      std::optional<Record> master_anchor;
      for (const Record& r : Children(base)) {
        if (r.type == rt::kFopt || r.type == rt::kTertiaryFopt)
          master_props.Read(r.body, r.instance);
        if (r.type == rt::kClientAnchor) master_anchor = r;
      }
      // Text insets, wrapping, anchoring and flow.
      props.Inherit(master_props, {0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x88});
      if (!anchor) anchor = master_anchor;
    }
  }
  // Position: a top-level anchor in master units, a child anchor in the group's space.
  double l = 0, t = 0, r = 0, b = 0;
  // Tells an anchor that is all zeros from a missing one.
  bool placed = false;
  if (!top && child_anchor && child_anchor->body.size() >= 16) {
    const uint8_t* p = child_anchor->body.data();
    l = static_cast<int32_t>(LoadU32(p));
    t = static_cast<int32_t>(LoadU32(p + 4));
    r = static_cast<int32_t>(LoadU32(p + 8));
    b = static_cast<int32_t>(LoadU32(p + 12));
    placed = true;
  } else if (anchor && anchor->body.size() >= 16) {
    const uint8_t* p = anchor->body.data();
    // A client anchor stores top before left, unlike the child anchor above, which starts with
    // left.
    t = static_cast<int32_t>(LoadU32(p));
    l = static_cast<int32_t>(LoadU32(p + 4));
    r = static_cast<int32_t>(LoadU32(p + 8));
    b = static_cast<int32_t>(LoadU32(p + 12));
    placed = true;
  } else if (anchor && anchor->body.size() >= 8) {
    const uint8_t* p = anchor->body.data();
    t = static_cast<int16_t>(LoadU16(p));
    l = static_cast<int16_t>(LoadU16(p + 2));
    r = static_cast<int16_t>(LoadU16(p + 4));
    b = static_cast<int16_t>(LoadU16(p + 6));
    placed = true;
  }
  // A plain shape without any anchor cannot be placed and is dropped.
  if (!placed && !(flags & 0x1)) return std::nullopt;
  // At the top level, left 576 and right 1152 give x = 96 and w = 96.
  s.rect = {frame.ox + (l - frame.cx) * frame.sx, frame.oy + (t - frame.cy) * frame.sy,
            (r - l) * frame.sx, (b - t) * frame.sy};
  s.rotation = Fixed(props.Get(0x04, 0));
  if (!std::isfinite(s.rotation)) s.rotation = 0;
  // Bounds of a shape turned by 45 to 135 degrees are stored for the turned shape.
  const double turn = std::fmod(std::fmod(s.rotation, 360) + 360, 180);
  if (turn >= 45 && turn < 135) {
    // Width and height change places around the centre, which stays put. A 100 by 40 rectangle at
    // 0,0 has its centre at 50,20 and becomes 40 by 100 at 30,-30. The rotation is then applied to
    // the unturned shape.
    const double cx = s.rect.x + s.rect.w / 2, cy = s.rect.y + s.rect.h / 2;
    std::swap(s.rect.w, s.rect.h);
    s.rect.x = cx - s.rect.w / 2;
    s.rect.y = cy - s.rect.h / 2;
  }

  if (flags & 0x1) {  // a group: its first shape holds the group's own record
    s.kind = Shape::Kind::kGroup;
    if (!fspgr || fspgr->body.size() < 16 || depth >= kMaxGroupDepth) return std::nullopt;
    const uint8_t* p = fspgr->body.data();
    const double gl = static_cast<int32_t>(LoadU32(p)), gt = static_cast<int32_t>(LoadU32(p + 4));
    const double gr = static_cast<int32_t>(LoadU32(p + 8)),
                 gb = static_cast<int32_t>(LoadU32(p + 12));
    Frame inner;
    inner.ox = s.rect.x;
    inner.oy = s.rect.y;
    inner.cx = gl;
    inner.cy = gt;
    // Stretches the group's child space over its rectangle: with a space of 0 to 1000 in a group
    // 96 px wide the scale is 0.096, and a child at 500 starts 48 px in. A space without extent
    // would divide by zero, so the parent's scale is used.
    inner.sx = gr != gl ? s.rect.w / (gr - gl) : frame.sx;
    inner.sy = gb != gt ? s.rect.h / (gb - gt) : frame.sy;
    ReadGroup(group_body, ctx, inner, depth + 1, s.children, skip_placeholders, false);
    return s;
  }

  for (uint16_t pid = 0x147; pid <= 0x150; ++pid) {
    // Stopping at the first absent value keeps the list gapless, so entry i belongs to property
    // 0x147 + i.
    const auto v = props.Get(pid);
    if (!v) break;
    s.adjust.push_back(static_cast<int32_t>(*v));
  }
  const uint32_t pib = props.Get(0x104, 0);
  // A picture reference makes any shape a picture, whatever its type. If the picture cannot be
  // loaded the index is -1 and the shape keeps its place.
  if (s.type == 75 || pib) {
    s.kind = Shape::Kind::kPicture;
    s.picture = AddPicture(pib);
    // Crops are 16.16 fractions, so 0x4000 cuts off a quarter of that side. Negative values are
    // allowed.
    s.crop_t = std::clamp(Fixed(props.Get(0x100, 0)), -1.0, 1.0);
    s.crop_b = std::clamp(Fixed(props.Get(0x101, 0)), -1.0, 1.0);
    s.crop_l = std::clamp(Fixed(props.Get(0x102, 0)), -1.0, 1.0);
    s.crop_r = std::clamp(Fixed(props.Get(0x103, 0)), -1.0, 1.0);
  }
  const bool is_line = s.type == 20 || (s.type >= 32 && s.type <= 40);
  s.fill = is_line || s.kind == Shape::Kind::kPicture || s.type == 202
               ? Fill{}
               : ReadFill(props, ctx.scheme, placeholder < 0);
  // A text box is left out of the default filling above and gets a fill only if its own properties
  // ask for one.
  if (s.type == 202 && props.Flag(0x1BF, 4).value_or(false))
    s.fill = ReadFill(props, ctx.scheme, false);
  // This is the default that ReadLine starts from, so it has to be set before the call.
  s.line.visible = !(s.type == 202 || s.kind == Shape::Kind::kPicture || placeholder >= 0);
  ReadLine(props, ctx.scheme, s.line);
  if (s.type == 0) s.path = FreeformPath(props, s.rect);
  if (textbox) s.text = ReadText(textbox->body, ctx, props, placeholder);
  return s;
}

void Parser::ReadGroup(Bytes spgr, const Context& ctx, const Frame& frame, int depth,
                       std::vector<Shape>& out, bool skip_placeholders, bool top) {
  size_t pos = 0;
  bool first = true;
  // Walks one group and adds its shapes to `out` in file order. Nested groups go through
  // ReadShape, which calls back here with a new frame and a depth one higher.
  while (auto r = NextRecord(spgr, pos)) {
    // Each record costs something, including those that draw nothing, so a long row of ignored
    // records cannot run for free.
    if (!budget_.Spend(256) || out.size() >= kMaxShapesPerDrawing) {
      out_.truncated = true;
      return;
    }
    if (r->type == rt::kSpContainer) {
      // Skipped here because it describes the container and is not a member of it. For a nested
      // group the caller has already passed this record to ReadShape.
      if (first) {  // the group's own shape record
        first = false;
        continue;
      }
      if (auto s = ReadShape(r->body, ctx, frame, depth, skip_placeholders, top, {})) {
        out.push_back(std::move(*s));
      }
    } else if (r->type == rt::kSpgrContainer) {
      first = false;
      // A nested group: its first SpContainer describes the group itself.
      size_t p = 0;
      // Only looks at the head; the whole body is handed on below, and the nested call skips this
      // record again.
      const auto head = NextRecord(r->body, p);
      if (!head || head->type != rt::kSpContainer) continue;
      if (depth >= kMaxGroupDepth) {
        out_.truncated = true;
        continue;
      }
      if (auto s = ReadShape(head->body, ctx, frame, depth, skip_placeholders, top, r->body)) {
        out.push_back(std::move(*s));
      }
    }
  }
}

void Parser::ReadDrawing(Bytes container, const Context& ctx, Slide& slide, Pass pass) {
  const bool skip_placeholders = ctx.master_drawing;
  const auto drawing = FirstChild(container, rt::kDrawing);
  if (!drawing) return;
  const auto dg = FirstChild(drawing->body, rt::kDgContainer);
  if (!dg) return;
  for (const Record& r : Children(dg->body)) {
    // Directly under the drawing container, the group container is the tree of shapes and a lone
    // shape container is the background.
    if (r.type == rt::kSpgrContainer && pass == Pass::kShapes) {
      ReadGroup(r.body, ctx, Frame{}, 0, slide.shapes, skip_placeholders, true);
    } else if (r.type == rt::kSpContainer && pass == Pass::kBackground) {
      // The background shape.
      ShapeProps props;
      for (const Record& c : Children(r.body)) {
        if (c.type == rt::kFopt || c.type == rt::kTertiaryFopt) props.Read(c.body, c.instance);
      }
      // Defaults apply here, so a background shape without fill settings still counts as filled.
      // The fill stays kNone only if the shape turns it off or there is no such shape, and Run
      // uses that to fall back to the master.
      slide.background = ReadFill(props, ctx.scheme, true);
    }
  }
}

Result<Presentation> Parser::Run(uint32_t current_edit) {
  VELARIX_TRY(dir_, ReadPersistDirectory(stream_, current_edit));
  if (dir_.encrypted) return MakeError("encrypted");
  const auto doc = Persist(dir_.document_ref);
  if (!doc) return MakeError("no document container");
  {
    // Persist returned only the body, so the header is read once more to make sure that the id
    // leads to a document.
    const auto head = RecordAt(stream_, dir_.offsets[dir_.document_ref]);
    if (!head || head->type != rt::kDocument) return MakeError("no document container");
  }
  // The lists are only collected in this loop and worked through after it. Slides need the fonts,
  // links, pictures and footer settings, whatever order the records come in.
  std::vector<Record> slide_lists;
  std::vector<Record> master_lists;
  for (const Record& r : Children(*doc)) {
    switch (r.type) {
      case rt::kDocumentAtom:
        if (r.body.size() >= 8) {
          const double w = static_cast<int32_t>(LoadU32(r.body.data())) / kMasterPerPx;
          const double h = static_cast<int32_t>(LoadU32(r.body.data() + 4)) / kMasterPerPx;
          // A size outside these limits is ignored and the model's default of 960 by 720 stays.
          if (w >= 1 && h >= 1 && w <= 20000 && h <= 20000) {
            out_.width = w;
            out_.height = h;
          }
        }
        break;
      case rt::kEnvironment:
        ReadEnvironment(r.body);
        break;
      case rt::kExObjList:
        ReadExObjects(r.body);
        break;
      case rt::kDrawingGroup:
        if (auto dgg = FirstChild(r.body, rt::kDggContainer)) {
          blips_ = officeart::BlipStore::FromDggContainer(dgg->body);
          if (auto opt = FirstChild(dgg->body, rt::kFopt))
            default_props_.Read(opt->body, opt->instance);
        }
        break;
      case rt::kSlideListWithText:
        if (r.instance == 0) slide_lists.push_back(r);
        if (r.instance == 1) master_lists.push_back(r);
        break;
      case rt::kHeadersFooters:
        if (r.instance == 3) {
          for (const Record& c : Children(r.body)) {
            if (c.type == rt::kHeadersFootersAtom && c.body.size() >= 4) {
              const uint16_t f = LoadU16(c.body.data() + 2);
              show_number_ = f & 0x8;
              show_footer_ = f & 0x20;
            } else if (c.type == rt::kCString && c.instance == 2) {
              footer_text_ = CString(c.body);
            }
          }
        }
        break;
      default:
        break;
    }
  }
  // Masters: main masters and title masters, by the id slides refer to.
  for (const Record& list : master_lists) {
    for (const Record& r : Children(list.body)) {
      if (r.type != rt::kSlidePersistAtom || r.body.size() < 16) continue;
      const uint32_t persist = LoadU32(r.body.data());
      const uint32_t id = LoadU32(r.body.data() + 12);
      // An id missing from the directory is turned into an offset that RecordAt rejects. Asking
      // with count first keeps operator[] from adding an entry.
      const auto head =
          RecordAt(stream_, dir_.offsets.count(persist) ? dir_.offsets[persist] : UINT64_MAX);
      if (!head) continue;
      // Any record that is not a main master is taken as a title master, so its parent id will be
      // followed.
      ReadMaster(id, persist, head->type == rt::kMainMaster);
    }
  }
  // Slides in list order, each with the placeholder texts that follow its persist atom.
  struct SlideRef {
    uint32_t persist;
    // A shape refers to these by position, so their order must stay that of the file.
    std::vector<Bytes> outline;
  };
  std::vector<SlideRef> refs;
  for (const Record& list : slide_lists) {
    for (const Record& r : Children(list.body)) {
      if (r.type == rt::kSlidePersistAtom && r.body.size() >= 4) {
        if (refs.size() >= kMaxSlides) break;
        refs.push_back({LoadU32(r.body.data()), {}});
      } else if (r.type == rt::kTextHeader && !refs.empty()) {
        refs.back().outline.push_back({});
        // The header and the atoms after it up to the next header form one text.
        const uint8_t* begin = r.body.data() - 8;
        const uint8_t* list_end = list.body.data() + list.body.size();
        refs.back().outline.back() = Bytes(begin, static_cast<size_t>(list_end - begin));
      }
    }
  }
  // Cut each text at the next header.
  for (SlideRef& ref : refs) {
    for (Bytes& text : ref.outline) {
      size_t pos = 0, end = 0;
      bool first = true;
      while (auto r = NextRecord(text, pos)) {
        // Each view starts with a text header of its own, which must not end it, hence the `first`
        // flag. For header, text, style, header the cut falls after the style.
        if (!first && (r->type == rt::kTextHeader || r->type == rt::kSlidePersistAtom)) break;
        first = false;
        end = pos;
      }
      text = text.subspan(0, end);
    }
  }

  int number = 0;
  for (const SlideRef& ref : refs) {
    // Counted before the checks, so a slide that is skipped still uses up its number and the later
    // ones keep theirs.
    ++number;
    const auto body = Persist(ref.persist);
    if (!body) continue;  // a slide whose record is lost: skipped, the others stay
    if (!budget_.Spend(1024)) {
      out_.truncated = true;
      break;
    }
    Slide slide;
    Context ctx;
    ctx.outline = &ref.outline;
    ctx.slide_number = number;
    uint32_t master_id = 0;
    uint16_t slide_flags = 0;
    std::optional<Scheme> own_scheme;
    for (const Record& r : Children(*body)) {
      if (r.type == rt::kSlideAtom && r.body.size() >= 22) {
        master_id = LoadU32(r.body.data() + 12);
        slide_flags = LoadU16(r.body.data() + 20);
      } else if (r.type == rt::kColorScheme && r.instance == 1) {
        own_scheme = ReadScheme(r.body);
      }
    }
    const auto mit = masters_.find(master_id);
    const Master* master = mit == masters_.end() ? nullptr : &mit->second;
    ctx.master = master;
    // The slide's own colours count unless its flags tell it to follow the master. Since the
    // contexts below are copies of this one, the master's background and shapes are also drawn in
    // the slide's colours.
    ctx.scheme = own_scheme && !(slide_flags & 0x2) ? *own_scheme
                 : master                           ? master->scheme
                                                    : kDefaultScheme;
    // The master's background and objects, unless the slide has its own.
    Slide from_master;
    if (master) {
      Context mctx = ctx;
      mctx.master_drawing = true;
      std::vector<const Master*> chain = {master};
      if (master->title_master) {
        const auto p = masters_.find(master->parent_id);
        if (p != masters_.end()) chain.push_back(&p->second);
      }
      Context bctx = ctx;
      // Runs from the main master to the title master, so the nearer one wins. A master without a
      // background leaves the earlier result in place.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Slide part;
        ReadDrawing((*it)->container, bctx, part, Pass::kBackground);
        if (part.background.kind != Fill::Kind::kNone) from_master.background = part.background;
      }
      if (slide_flags & 0x1) {
        // Only the direct master's shapes are drawn; those of a title master's parent are not
        // added.
        ReadDrawing(master->container, mctx, from_master, Pass::kShapes);
      }
    }
    Slide own;
    ReadDrawing(*body, ctx, own, Pass::kBackground);
    ReadDrawing(*body, ctx, own, Pass::kShapes);
    slide.background = (slide_flags & 0x4) || own.background.kind == Fill::Kind::kNone
                           ? from_master.background
                           : own.background;
    // After this every finished slide has a background the renderer can paint.
    if (slide.background.kind == Fill::Kind::kNone) {
      slide.background = {Fill::Kind::kSolid, ctx.scheme[0], 1, {}, {}, 0, false, -1};
    }
    if (slide_flags & 0x1) {
      // Shapes are painted in list order, so the master's have to go in first to lie beneath the
      // slide's own.
      for (Shape& s : from_master.shapes) slide.shapes.push_back(std::move(s));
    }
    for (Shape& s : own.shapes) slide.shapes.push_back(std::move(s));
    out_.slides.push_back(std::move(slide));
    // Tested after the slide has been stored, so a slide cut short by the budget is kept and the
    // result is marked as incomplete.
    if (budget_.exhausted()) {
      out_.truncated = true;
      break;
    }
  }
  // A member is not moved implicitly on return; without std::move all slides and pictures would be
  // copied.
  return std::move(out_);
}

}  // namespace

Result<Presentation> ParsePresentation(Bytes file) {
  VELARIX_TRY(auto cfb, cfb::CompoundFile::Open(file));
  if (cfb.Find("EncryptedSummary").ok()) return MakeError("encrypted");
  auto doc = cfb.ReadStream("PowerPoint Document");
  if (!doc) return MakeError("not a PowerPoint presentation (no PowerPoint Document stream)");
  VELARIX_TRY(const std::vector<uint8_t> user, cfb.ReadStream("Current User"));
  size_t pos = 0;
  const auto atom = NextRecord(user, pos);
  if (!atom || atom->type != rt::kCurrentUserAtom || atom->body.size() < 12) {
    // PowerPoint 95 keeps a "Header" stream that names the program instead.
    if (auto header = cfb.ReadStream("Header")) {
      constexpr std::string_view kSignature = "Microsoft (R) PowerPoint (R)";
      if (header->size() >= kSignature.size() &&
          std::equal(kSignature.begin(), kSignature.end(), header->begin())) {
        return MakeError("PowerPoint 95 presentation: versions before PowerPoint 97 are not read");
      }
    }
    return MakeError("no current user record");
  }
  const uint32_t token = LoadU32(atom->body.data() + 4);
  if (token == 0xF3D1C4DF) return MakeError("encrypted");
  if (token != 0xE391C05F) return MakeError("not a PowerPoint 97-2003 presentation");
  const uint32_t current_edit = LoadU32(atom->body.data() + 8);
  std::vector<uint8_t> pictures;
  if (auto p = cfb.ReadStream("Pictures")) pictures = std::move(*p);
  Budget budget(file.size());
  Parser parser(*doc, pictures, budget);
  return parser.Run(current_edit);
}

}  // namespace velarix::msppt
