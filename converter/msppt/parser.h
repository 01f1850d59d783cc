// The PowerPoint parser's own pieces, shared by its files: the document container and masters
// (document.cpp), the slide list (slides.cpp), shapes and pictures (drawing.cpp) and text
// (text.cpp). Not for use outside msppt/.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/budget.h"
#include "common/bytes.h"
#include "common/result.h"
#include "msppt/model.h"
#include "msppt/persist.h"
#include "msppt/records.h"
#include "msppt/styles.h"
#include "officeart/officeart.h"

namespace velarix::msppt {

using officeart::Properties;
namespace pid = officeart::pid;

inline constexpr double kMasterPerPx = 6.0;  // master units (576 per inch) per pixel (96 per inch)
inline constexpr double kEmuPerPx = 9525.0;
inline constexpr int kMaxGroupDepth = 64;
inline constexpr size_t kMaxSlides = 100000;
inline constexpr size_t kMaxShapesPerDrawing = 20000;
inline constexpr size_t kMaxPathPoints = 65536;
inline constexpr size_t kMaxTextChars = 1 << 20;

using Scheme = std::array<uint32_t, 8>;
inline constexpr Scheme kDefaultScheme = {0xFFFFFF, 0x000000, 0x808080, 0x000000,
                                          0xBBE0E3, 0x333399, 0x009999, 0x99CC00};

// A colour scheme atom's eight colours.
Scheme ReadScheme(Bytes body);
// An OfficeArt colour (RGB, scheme index or system colour) as 0xRRGGBB.
uint32_t ArtColor(uint32_t v, const Scheme& scheme, uint32_t fallback);
// A text colour (ColorIndexStruct): RGB when its index is 0xFE, else a scheme entry.
uint32_t TextColor(uint32_t v, const Scheme& scheme);
// A 16.16 fixed-point value.
double Fixed(uint32_t v);
// The placeholder of a master that a slide's placeholder of `placement` takes its frame from.
uint8_t MasterPlacement(uint8_t placement);
// The placement id of the placeholder in an SpContainer's body, if it is one.
std::optional<uint8_t> PlacementOf(Bytes sp);

struct Hyperlink {
  std::string target;
};

// A master (main or title): what its slides inherit.
struct Master {
  Bytes container;
  uint32_t parent_id = 0;  // a title master's main master
  bool title_master = false;
  Scheme scheme = kDefaultScheme;
  std::array<std::vector<LevelStyle>, 9> styles;
  std::map<uint8_t, Bytes> placeholders;  // placement id -> the placeholder's SpContainer body
};

class Parser {
 public:
  // Every shape, run and picture costs from `budget`.
  Parser(Bytes doc_stream, Bytes pictures, Budget& budget)
      : stream_(doc_stream), pictures_stream_(pictures), budget_(budget) {}

  Result<Presentation> Run(uint32_t current_edit);

 private:
  struct Context {
    Scheme scheme = kDefaultScheme;
    const Master* master = nullptr;
    const std::vector<Bytes>* outline = nullptr;  // the slide's placeholder texts
    bool master_drawing = false;
    int slide_number = 0;
  };
  struct Frame {  // a group's child space mapped into slide pixels
    double ox = 0, oy = 0, sx = 1 / kMasterPerPx, sy = 1 / kMasterPerPx;
    double cx = 0, cy = 0;  // child-space origin
  };
  using Links = std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>>;

  // document.cpp
  std::optional<Bytes> Persist(uint32_t id) const;
  void ReadEnvironment(Bytes env);
  void ReadExObjects(Bytes list);
  void ReadMaster(uint32_t id, uint32_t persist, bool main);
  Bytes MasterPlaceholder(const Master* m, uint8_t slide_placement) const;
  // slides.cpp
  void ReadSlides(const std::vector<Record>& slide_lists);
  // drawing.cpp
  enum class Pass { kBackground, kShapes };
  void ReadDrawing(Bytes container, const Context& ctx, Slide& slide, Pass pass);
  void ReadGroup(Bytes spgr, const Context& ctx, const Frame& frame, int depth,
                 std::vector<Shape>& out, bool skip_placeholders, bool top);
  std::optional<Shape> ReadShape(Bytes sp, const Context& ctx, const Frame& frame, int depth,
                                 bool skip_placeholders, bool top, Bytes group_body);
  Fill ReadFill(const Properties& props, const Scheme& scheme, bool default_filled);
  void ReadLine(const Properties& props, const Scheme& scheme, Line& line);
  std::string FreeformPath(const Properties& props, const Rect& r);
  int AddPicture(uint32_t pib);
  // text.cpp
  std::optional<TextFrame> ReadText(Bytes textbox, const Context& ctx, const Properties& props,
                                    int placeholder);
  std::vector<Paragraph> BuildParagraphs(const std::u16string& text, int type,
                                         const std::vector<PropRun>& pruns,
                                         const std::vector<PropRun>& cruns, const Ruler& ruler,
                                         const Links& links,
                                         const std::map<size_t, std::string>& fields,
                                         const Context& ctx);
  const std::vector<LevelStyle>* StyleFor(const Master* m, int type, int level_count_hint) const;
  std::string FontName(std::optional<uint16_t> ref) const;

  Bytes stream_;
  Bytes pictures_stream_;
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
  Properties default_props_;
  // Slide headers and footers.
  bool show_footer_ = false, show_number_ = false;
  std::string footer_text_;
};

}  // namespace velarix::msppt
