// The slide list: each slide with the placeholder texts that follow its persist atom, drawn
// over its master's background and objects.
#include <optional>
#include <utility>
#include <vector>

#include "msppt/parser.h"

namespace velarix::msppt {

// Slides in list order, each over its master's background and objects.
void Parser::ReadSlides(const std::vector<Record>& slide_lists) {
  // Slides in list order, each with the placeholder texts that follow its persist atom.
  struct SlideRef {
    uint32_t persist;
    std::vector<Bytes> outline;
  };
  std::vector<SlideRef> refs;
  for (const Record& list : slide_lists) {
    size_t pos = 0;
    for (size_t at = 0; const auto r = NextRecord(list.body, pos); at = pos) {
      if (r->type == rt::kSlidePersistAtom && r->body.size() >= 4) {
        if (refs.size() >= kMaxSlides) break;
        refs.push_back({ByteCursor(r->body).Field32(0), {}});
      } else if (r->type == rt::kTextHeader && !refs.empty()) {
        // The header and the atoms after it up to the next header form one text.
        refs.back().outline.push_back(list.body.subspan(at));
      }
    }
  }
  // Cut each text at the next header.
  for (SlideRef& ref : refs) {
    for (Bytes& text : ref.outline) {
      size_t pos = 0, end = 0;
      bool first = true;
      while (auto r = NextRecord(text, pos)) {
        if (!first && (r->type == rt::kTextHeader || r->type == rt::kSlidePersistAtom)) break;
        first = false;
        end = pos;
      }
      text = text.subspan(0, end);
    }
  }

  int number = 0;
  for (const SlideRef& ref : refs) {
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
        master_id = ByteCursor(r.body).Field32(12);
        slide_flags = ByteCursor(r.body).Field16(20);
      } else if (r.type == rt::kColorScheme && r.instance == 1) {
        own_scheme = ReadScheme(r.body);
      }
    }
    const auto mit = masters_.find(master_id);
    const Master* master = mit == masters_.end() ? nullptr : &mit->second;
    ctx.master = master;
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
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Slide part;
        ReadDrawing((*it)->container, bctx, part, Pass::kBackground);
        if (part.background.kind != Fill::Kind::kNone) from_master.background = part.background;
      }
      if (slide_flags & 0x1) {
        ReadDrawing(master->container, mctx, from_master, Pass::kShapes);
      }
    }
    Slide own;
    ReadDrawing(*body, ctx, own, Pass::kBackground);
    ReadDrawing(*body, ctx, own, Pass::kShapes);
    slide.background = (slide_flags & 0x4) || own.background.kind == Fill::Kind::kNone
                           ? from_master.background
                           : own.background;
    if (slide.background.kind == Fill::Kind::kNone) {
      slide.background = {Fill::Kind::kSolid, ctx.scheme[0], 1, {}, {}, 0, false, -1};
    }
    if (slide_flags & 0x1) {
      for (Shape& s : from_master.shapes) slide.shapes.push_back(std::move(s));
    }
    for (Shape& s : own.shapes) slide.shapes.push_back(std::move(s));
    out_.slides.push_back(std::move(slide));
    if (budget_.exhausted()) {
      out_.truncated = true;
      break;
    }
  }
}

}  // namespace velarix::msppt
