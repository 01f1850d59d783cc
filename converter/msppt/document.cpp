// PowerPoint 97-2003: current user -> user edits and persist directory -> document
// container -> environment, links, masters -> the slides (slides.cpp).
#include <algorithm>
#include <string_view>
#include <utility>

#include "cfb/compound_file.h"
#include "common/utf.h"
#include "msppt/msppt.h"
#include "msppt/parser.h"

namespace velarix::msppt {

std::optional<Bytes> Parser::Persist(uint32_t id) const {
  const auto it = dir_.offsets.find(id);
  if (it == dir_.offsets.end()) return std::nullopt;
  const auto r = RecordAt(stream_, it->second);
  if (!r) return std::nullopt;
  return r->body;
}

void Parser::ReadEnvironment(Bytes env) {
  for (const Record& r : Children(env)) {
    if (r.type == rt::kFontCollection) {
      for (const Record& f : Children(r.body)) {
        if (f.type != rt::kFontEntity || f.body.size() < 64) continue;
        std::u16string name = ReadUtf16(f.body.subspan(0, 64));
        name.resize(std::find(name.begin(), name.end(), u'\0') - name.begin());
        fonts_.push_back(Utf16ToUtf8(name));
      }
    } else if (r.type == rt::kTextMasterStyle && r.instance < 9) {
      env_styles_[r.instance] = ReadMasterStyle(r.body, r.instance);
    } else if (r.type == 0x0FA4) {  // TextCFExceptionAtom
      size_t pos = 0;
      if (auto c = ReadCharProps(r.body, pos)) env_chars_ = *c;
    } else if (r.type == 0x0FA5) {  // TextPFExceptionAtom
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
    if (!id) continue;
    if (target.empty() && !location.empty()) target = "#" + location;
    links_[*id] = {target};
  }
}

void Parser::ReadMaster(uint32_t id, uint32_t persist, bool main) {
  const auto body = Persist(persist);
  if (!body) return;
  Master m;
  m.container = *body;
  m.title_master = !main;
  for (const Record& r : Children(*body)) {
    if (r.type == rt::kSlideAtom && r.body.size() >= 16) {
      m.parent_id = ByteCursor(r.body).Field32(12);
    } else if (r.type == rt::kColorScheme && r.instance == 1) {
      m.scheme = ReadScheme(r.body);
    } else if (r.type == rt::kTextMasterStyle && r.instance < 9) {
      m.styles[r.instance] = ReadMasterStyle(r.body, r.instance);
    }
  }
  // Its placeholders, which the slides' placeholders take their frames from.
  if (const auto drawing = FirstChild(*body, rt::kDrawing)) {
    if (const auto dg = FirstChild(drawing->body, officeart::kDgContainer)) {
      if (const auto tree = FirstChild(dg->body, officeart::kSpgrContainer)) {
        for (const Record& r : Children(tree->body)) {
          if (r.type != officeart::kSpContainer) continue;
          if (const auto placement = PlacementOf(r.body))
            m.placeholders.emplace(*placement, r.body);
        }
      }
    }
  }
  masters_[id] = std::move(m);
}

// The master placeholder behind a slide placeholder, from the slide's master or its main master.
Bytes Parser::MasterPlaceholder(const Master* m, uint8_t slide_placement) const {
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

Result<Presentation> Parser::Run(uint32_t current_edit) {
  VELARIX_TRY(dir_, ReadPersistDirectory(stream_, current_edit));
  if (dir_.encrypted) return MakeError("encrypted");
  const auto doc = Persist(dir_.document_ref);
  if (!doc) return MakeError("no document container");
  {
    const auto head = RecordAt(stream_, dir_.offsets[dir_.document_ref]);
    if (!head || head->type != rt::kDocument) return MakeError("no document container");
  }
  std::vector<Record> slide_lists;
  std::vector<Record> master_lists;
  for (const Record& r : Children(*doc)) {
    switch (r.type) {
      case rt::kDocumentAtom:
        if (r.body.size() >= 8) {
          const double w = static_cast<int32_t>(ByteCursor(r.body).Field32(0)) / kMasterPerPx;
          const double h = static_cast<int32_t>(ByteCursor(r.body).Field32(4)) / kMasterPerPx;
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
        if (auto dgg = FirstChild(r.body, officeart::kDggContainer)) {
          blips_ = officeart::BlipStore::FromDggContainer(dgg->body);
          if (auto opt = FirstChild(dgg->body, officeart::kFopt))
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
              const uint16_t f = ByteCursor(c.body).Field16(2);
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
      const uint32_t persist = ByteCursor(r.body).Field32(0);
      const uint32_t id = ByteCursor(r.body).Field32(12);
      const auto head =
          RecordAt(stream_, dir_.offsets.count(persist) ? dir_.offsets[persist] : UINT64_MAX);
      if (!head) continue;
      ReadMaster(id, persist, head->type == rt::kMainMaster);
    }
  }
  ReadSlides(slide_lists);
  return std::move(out_);
}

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
  const uint32_t token = ByteCursor(atom->body).Field32(4);
  if (token == 0xF3D1C4DF) return MakeError("encrypted");
  if (token != 0xE391C05F) return MakeError("not a PowerPoint 97-2003 presentation");
  const uint32_t current_edit = ByteCursor(atom->body).Field32(8);
  std::vector<uint8_t> pictures;
  if (auto p = cfb.ReadStream("Pictures")) pictures = std::move(*p);
  // Work bounded by the input: every shape, run and picture costs from one budget.
  Budget budget(file.size() * 64 + (1 << 22));
  Parser parser(*doc, pictures, budget);
  return parser.Run(current_edit);
}

}  // namespace velarix::msppt
