// Builds the document model from the WordDocument, table and Data streams.
#include <algorithm>
#include <map>
#include <string>

#include "cfb/compound_file.h"
#include "common/budget.h"
#include "common/utf.h"
#include "msdoc/codepage.h"
#include "msdoc/fib.h"
#include "msdoc/fonts.h"
#include "msdoc/lists.h"
#include "msdoc/msdoc.h"
#include "msdoc/pictures.h"
#include "msdoc/properties.h"
#include "msdoc/styles.h"
#include "msdoc/text.h"
#include "ole/objects.h"

namespace velarix::msdoc {
namespace {

constexpr int kMaxTableDepth = 64;
constexpr int kMaxFieldDepth = 64;
constexpr size_t kMaxInstruction = 1024;  // characters of a field code kept for parsing
constexpr size_t kMaxBookmarks = 65536;
constexpr size_t kMaxNotes = 65536;

// Header and footer stories of the first section, by position in the header document.
constexpr size_t kHeaderStories[] = {7, 10, 6};  // odd, first page, even
constexpr size_t kFooterStories[] = {9, 11, 8};

// One allowance for the whole document, shared by every story walk: the characters read
// through the piece table, and the bytes the model will put out (text, list labels, note
// marks, link targets, picture data per use, and a share of markup per run and paragraph).
// A real document's text is in the file once and its HTML is a small multiple of it;
// hostile tables that walk the same characters again, or hang long labels on empty
// paragraphs, run into the end of it and the rest is cut.
struct Allowance {
  static constexpr size_t kFloor = 256 * 1024;  // small files may still grow this much
  static constexpr size_t kRunCost = 24;
  static constexpr size_t kBlockCost = 32;

  explicit Allowance(size_t file_size)
      : chars(2 * file_size + kFloor), bytes(4 * file_size + kFloor) {}

  Budget chars;  // characters walked
  Budget bytes;  // bytes of output
};

// Reads a PLC: `n + 1` positions followed by `n` records of `record_size` bytes.
struct Plc {
  std::vector<uint32_t> cps;
  Bytes records;
  size_t record_size = 0;
  size_t size() const { return cps.empty() ? 0 : cps.size() - 1; }
  Bytes record(size_t i) const { return records.subspan(i * record_size, record_size); }
};

Plc ReadPlc(Bytes t, FcLcb at, size_t record_size, size_t max_count) {
  Plc plc;
  if (at.lcb < 4 || !InRange(at.fc, at.lcb, t.size())) return plc;
  if ((at.lcb - 4) % (4 + record_size) != 0) return plc;
  const size_t n = std::min((at.lcb - 4) / (4 + record_size), max_count);
  const Bytes table = t.subspan(at.fc, at.lcb);
  const ByteCursor p(table);
  plc.cps.resize(n + 1);
  for (size_t i = 0; i <= n; ++i) plc.cps[i] = p.Field32(4 * i);
  plc.record_size = record_size;
  plc.records = table.subspan(4 * ((at.lcb - 4) / (4 + record_size) + 1), n * record_size);
  return plc;
}

// Bookmark names (an extended string table of UTF-16 strings).
std::vector<std::string> ReadStringTable(Bytes t, FcLcb at, size_t max_count) {
  std::vector<std::string> out;
  if (at.lcb < 6 || !InRange(at.fc, at.lcb, t.size())) return out;
  const Bytes s = t.subspan(at.fc, at.lcb);
  if (ByteCursor(s).Field16(0) != 0xFFFF) return out;  // only the UTF-16 form exists in Word 97+
  const size_t count = std::min<size_t>(ByteCursor(s).Field16(2), max_count);
  const size_t extra = ByteCursor(s).Field16(4);
  size_t pos = 6;
  for (size_t i = 0; i < count; ++i) {
    auto cch = ReadU16(s, pos);
    if (!cch || !InRange(pos + 2, 2 * size_t{*cch} + extra, s.size())) break;
    std::u16string name;
    for (size_t k = 0; k < *cch; ++k) name.push_back(ByteCursor(s).Field16(pos + 2 + 2 * k));
    out.push_back(Utf16ToUtf8(name));
    pos += 2 + 2 * size_t{*cch} + extra;
  }
  return out;
}

// What a field's code asks for: an in-document link target, or nothing we act on.
std::string LinkTarget(const std::u16string& code) {
  std::string s = Utf16ToUtf8(code);
  std::vector<std::string> words;
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string w;
    if (s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') w += s[i++];
      ++i;
    } else {
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') w += s[i++];
    }
    words.push_back(std::move(w));
  }
  if (words.empty()) return {};
  std::string kind = words[0];
  std::transform(kind.begin(), kind.end(), kind.begin(),
                 [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  if (kind == "HYPERLINK") {
    // Only a bookmark target ("\l name") stays a link; web and file addresses are text.
    for (size_t i = 1; i + 1 < words.size(); ++i) {
      if (words[i] == "\\l") return words[i + 1];
    }
    return {};
  }
  if ((kind == "REF" || kind == "PAGEREF" || kind == "NOTEREF") && words.size() >= 2) {
    for (size_t i = 2; i < words.size(); ++i) {
      if (words[i] == "\\h") return words[1];
    }
  }
  return {};
}

bool SameLook(const Run& a, const Run& b) {
  return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
         a.strike == b.strike && a.inserted == b.inserted && a.deleted == b.deleted &&
         a.superscript == b.superscript && a.subscript == b.subscript &&
         a.small_caps == b.small_caps && a.caps == b.caps && a.half_points == b.half_points &&
         a.color == b.color && a.highlight == b.highlight && a.font == b.font &&
         a.font_east == b.font_east && a.link == b.link;
}

// Turns the flat paragraph sequence, with table depth and cell/row marks, into nested blocks.
class BodyBuilder {
 public:
  void AddParagraph(Paragraph p, const ParaProps& props, char16_t mark) {
    int depth = std::clamp(props.depth, 0, kMaxTableDepth);
    if (mark == 0x07 && depth == 0) depth = 1;  // a cell mark without paragraph properties
    SetDepth(depth);
    if (depth == 0) {
      blocks_.push_back(ParagraphBlock(std::move(p)));
      return;
    }
    const bool row_end = depth == 1 ? props.row_end : props.inner_row_end;
    if (row_end) {
      // The row-end mark carries row properties, not content.
      stack_.back().row_open = false;
      stack_.back().cell_open = false;
      return;
    }
    Container().push_back(ParagraphBlock(std::move(p)));
    const bool cell_end = depth == 1 ? mark == 0x07 : props.inner_cell;
    if (cell_end) stack_.back().cell_open = false;
  }

  void AddBlock(Block b) { Container().push_back(std::move(b)); }

  std::vector<Block> Finish() {
    SetDepth(0);
    return std::move(blocks_);
  }

 private:
  struct OpenTable {
    Block table;
    bool row_open = false;
    bool cell_open = false;
  };

  static Block ParagraphBlock(Paragraph p) {
    Block b;
    b.paragraph = std::move(p);
    return b;
  }

  std::vector<Block>& Container() {
    if (stack_.empty()) return blocks_;
    OpenTable& t = stack_.back();
    if (!t.row_open) {
      t.table.rows.emplace_back();
      t.row_open = true;
      t.cell_open = false;
    }
    if (!t.cell_open) {
      t.table.rows.back().cells.emplace_back();
      t.cell_open = true;
    }
    return t.table.rows.back().cells.back().blocks;
  }

  void SetDepth(int depth) {
    while (static_cast<int>(stack_.size()) > depth) {
      Block table = std::move(stack_.back().table);
      stack_.pop_back();
      if (!table.rows.empty()) Container().push_back(std::move(table));
    }
    while (static_cast<int>(stack_.size()) < depth) {
      OpenTable t;
      t.table.kind = Block::Kind::kTable;
      stack_.push_back(std::move(t));
    }
  }

  std::vector<Block> blocks_;
  std::vector<OpenTable> stack_;
};

// Everything a story walk consults, loaded once per document.
struct Context {
  Bytes word;
  Bytes table;
  Bytes data;
  const std::vector<Piece>* pieces = nullptr;
  CodePage* code_page = nullptr;  // 8-bit text of Word 6/95
  const FkpIndex* papx = nullptr;
  const FkpIndex* chpx = nullptr;
  const StyleSheet* styles = nullptr;
  Lists* lists = nullptr;
  std::vector<std::string> fonts;
  const Drawings* drawings = nullptr;
  std::map<uint32_t, size_t> object_attachment;             // object id -> attachment index
  std::vector<std::pair<uint32_t, std::string>> bookmarks;  // start cp, name; sorted
  std::map<uint32_t, size_t> note_at_cp;                    // reference cp -> note index
  std::map<uint32_t, size_t> textbox_of_spid;               // shape id -> text box index
  std::vector<std::vector<Block>> textboxes;
  std::vector<bool> textbox_placed;
  // Pictures already read, by where they came from, so repeats share one copy; and the
  // bytes still allowed for pictures (no more than the file holds).
  std::map<std::pair<int, uint32_t>, int> picture_index;
  size_t picture_bytes_left = 0;
  Document* doc = nullptr;
  Allowance* budget = nullptr;
};

enum class Story { kMain, kNote, kHeader, kTextBox };

// Walks one story: fields, special characters, paragraph and cell marks, runs.
class TextWalker {
 public:
  TextWalker(Context& ctx, Story story, int note = -1)
      : ctx_(ctx), story_(story), note_(note), chp_(*ctx.chpx) {}

  std::vector<Block> Walk(uint32_t cp_begin, uint32_t cp_end) {
    bookmark_ = std::lower_bound(ctx_.bookmarks.begin(), ctx_.bookmarks.end(),
                                 std::pair<uint32_t, std::string>{cp_begin, {}}) -
                ctx_.bookmarks.begin();
    ForEachChar(
        ctx_.word, *ctx_.pieces, cp_begin, cp_end,
        [&](const CharPos& c) {
          if (!ctx_.budget->chars.Spend(1)) Stop();
          if (!stopped_) Feed(c);
          return !stopped_;
        },
        ctx_.code_page);
    FlushRun();
    if (!para_.runs.empty()) EndParagraph(ParaProps{}, 0x0D);
    return builder_.Finish();
  }

 private:
  void Feed(const CharPos& c) {
    while (bookmark_ < ctx_.bookmarks.size() && ctx_.bookmarks[bookmark_].first <= c.cp) {
      FlushRun();
      anchors_.push_back(ctx_.bookmarks[bookmark_++].second);
    }
    // Formatting changes only between runs and paragraph styles; most characters reuse it.
    const uint16_t istd = IstdAt(c.fc);
    if (!props_valid_ || istd != props_istd_ || !chp_.InLastRun(c.fc)) {
      props_ = chp_.At(c.fc, ctx_.styles->ParagraphChars(istd),
                       [this](uint16_t s, CharProps& p) { ctx_.styles->ApplyCharStyle(s, p); });
      props_istd_ = istd;
      props_valid_ = chp_.InLastRun(c.fc);
    }
    const CharProps& props = props_;
    switch (c.ch) {
      case 0x13:
        FlushRun();
        if (fields_.size() < kMaxFieldDepth) fields_.push_back({});
        ++field_depth_;
        return;
      case 0x14:
        if (field_depth_ > 0 && field_depth_ <= kMaxFieldDepth && !fields_.empty()) {
          Field& f = fields_.back();
          f.in_code = false;
          f.link = LinkTarget(f.code);
        }
        return;
      case 0x15:
        if (field_depth_ > 0) {
          FlushRun();
          if (field_depth_ <= kMaxFieldDepth && !fields_.empty()) fields_.pop_back();
          --field_depth_;
        }
        return;
      case 0x0D:
      case 0x07:
        FlushRun();
        EndParagraph(ParaPropsAt(*ctx_.papx, c.fc, StyleFn()), c.ch);
        return;
      case 0x0C:
        FlushRun();
        if (!para_.runs.empty()) EndParagraph(ParaPropsAt(*ctx_.papx, c.fc, StyleFn()), 0x0D);
        if (story_ == Story::kMain && Take(Allowance::kBlockCost)) {
          Block b;
          b.kind = Block::Kind::kPageBreak;
          builder_.AddBlock(std::move(b));
        }
        return;
      default:
        break;
    }
    if (InCode()) {
      if (!fields_.empty() && fields_.back().code.size() < kMaxInstruction) {
        fields_.back().code.push_back(c.ch);
      }
      return;
    }
    if (props.hidden) return;
    char16_t ch = c.ch;
    switch (ch) {
      case 0x09:
        break;
      case 0x0B:
        ch = u'\n';
        break;
      case 0x1E:
        ch = u'-';  // non-breaking hyphen
        break;
      case 0x1F:
        return;  // optional hyphen
      case 0x01:
      case 0x02:
      case 0x08:
        if (props.special) Special(c, props);
        return;
      default:
        // Annotation references and other controls.
        if (ch < 0x20) return;
    }
    Run look = Look(props);
    if (!pending_.empty() && !SameLook(pending_look_, look)) FlushRun();
    pending_look_ = std::move(look);
    pending_.push_back(ch);
  }

  // Pictures, embedded objects, drawn shapes and note marks.
  void Special(const CharPos& c, const CharProps& props) {
    FlushRun();
    Run r = Look(props);
    if (c.ch == 0x01 && props.ole2) {
      auto it = ctx_.object_attachment.find(props.pic_location);
      if (it == ctx_.object_attachment.end()) return;
      ctx_.doc->attachments[it->second].placed = true;
      r.attachment = static_cast<int>(it->second);
    } else if (c.ch == 0x01) {
      r.picture = AddPicture({1, props.pic_location},
                             [&] { return ReadInlinePicture(ctx_.data, props.pic_location); });
      if (r.picture < 0) return;
    } else if (c.ch == 0x08) {
      if (story_ != Story::kMain || !ctx_.drawings) return;
      auto shape = ctx_.drawings->AtCp(c.cp);
      if (!shape) return;
      auto tb = ctx_.textbox_of_spid.find(shape->spid);
      if (tb != ctx_.textbox_of_spid.end() && !ctx_.textbox_placed[tb->second]) {
        ctx_.textbox_placed[tb->second] = true;
        textboxes_after_.push_back(tb->second);
      }
      if (!shape->picture) return;
      r.picture = AddPicture({2, shape->spid}, [&]() -> std::optional<Picture> {
        // Checked before copying: a picture shown from many shapes is copied once each.
        if (shape->picture->data.size() > ctx_.picture_bytes_left) return std::nullopt;
        Picture p = *shape->picture;
        p.width_px = shape->width_px;
        p.height_px = shape->height_px;
        return p;
      });
      if (r.picture < 0) return;
    } else {
      // 0x02: an automatically numbered note mark.
      int note = note_;
      if (story_ == Story::kMain) {
        auto it = ctx_.note_at_cp.find(c.cp);
        if (it == ctx_.note_at_cp.end()) return;
        note = static_cast<int>(it->second);
      }
      if (note < 0) return;
      r.note = note;
      r.text = ctx_.doc->notes[static_cast<size_t>(note)].label;
      r.superscript = true;
      if (story_ == Story::kNote) r.note = -1;  // the note's own mark is not a link
    }
    AddRun(std::move(r));
  }

  // The index of the picture from `key`, read once; -1 when there is none or no room left.
  // Once a picture does not fit, no more are read, so hostile input cannot make the
  // reading itself repeat without end.
  template <typename ReadFn>
  int AddPicture(std::pair<int, uint32_t> key, ReadFn read) {
    auto it = ctx_.picture_index.find(key);
    if (it != ctx_.picture_index.end()) return it->second;
    if (ctx_.picture_bytes_left == 0) return -1;
    std::optional<Picture> pic = read();
    int index = -1;
    if (pic && pic->data.size() <= ctx_.picture_bytes_left) {
      ctx_.picture_bytes_left -= pic->data.size();
      index = static_cast<int>(ctx_.doc->pictures.size());
      ctx_.doc->pictures.push_back(std::move(*pic));
    } else if (pic) {
      ctx_.picture_bytes_left = 0;
    }
    ctx_.picture_index.emplace(key, index);
    return index;
  }

  Run Look(const CharProps& p) const {
    Run r;
    r.bold = p.bold;
    r.italic = p.italic;
    r.underline = p.underline;
    r.strike = p.strike;
    r.inserted = p.inserted;
    r.deleted = p.deleted;
    r.superscript = p.iss == 1;
    r.subscript = p.iss == 2;
    r.small_caps = p.small_caps;
    r.caps = p.caps;
    r.half_points = p.half_points;
    r.color = p.color;
    r.highlight = p.highlight;
    const int32_t font = p.font >= 0 ? p.font : ctx_.styles->default_font();
    const int32_t east = p.font_east >= 0 ? p.font_east : ctx_.styles->default_font_east();
    if (font >= 0 && static_cast<size_t>(font) < ctx_.fonts.size()) r.font = ctx_.fonts[font];
    if (east >= 0 && static_cast<size_t>(east) < ctx_.fonts.size()) r.font_east = ctx_.fonts[east];
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
      if (!it->link.empty()) {
        r.link = it->link;
        break;
      }
    }
    return r;
  }

  ParaStyleFn StyleFn() const {
    return [this](uint16_t istd) { return ctx_.styles->ParagraphProps(istd); };
  }

  void Stop() {
    stopped_ = true;
    ctx_.doc->truncated = true;
  }

  bool Take(size_t bytes) {
    if (!stopped_ && ctx_.budget->bytes.Spend(bytes)) return true;
    Stop();
    return false;
  }

  // What the run adds to the output: its text, names and targets, and a picture's data
  // each time it is shown.
  size_t Cost(const Run& r) const {
    size_t bytes =
        Allowance::kRunCost + r.text.size() + r.link.size() + r.font.size() + r.font_east.size();
    for (const std::string& a : r.anchors) bytes += a.size();
    if (r.picture >= 0)
      bytes += ctx_.doc->pictures[static_cast<size_t>(r.picture)].data.size() / 3 * 4;
    if (r.attachment >= 0)
      bytes += ctx_.doc->attachments[static_cast<size_t>(r.attachment)].name.size();
    return bytes;
  }

  void AddRun(Run r) {
    r.anchors = std::move(anchors_);
    anchors_.clear();
    if (!Take(Cost(r))) return;
    para_.runs.push_back(std::move(r));
  }

  void EndParagraph(const ParaProps& props, char16_t mark) {
    if (!anchors_.empty()) AddRun(Run{});
    if (stopped_) return;
    Paragraph p = std::move(para_);
    para_ = {};
    p.align = props.jc == 1 ? 'c' : props.jc == 2 ? 'r' : props.jc == 3 ? 'j' : 0;
    p.indent_left = props.dxa_left;
    p.indent_right = props.dxa_right;
    p.indent_first = props.dxa_first;
    p.space_before = props.dya_before;
    p.space_after = props.dya_after;
    const uint16_t sti = ctx_.styles->sti(props.istd);
    if (sti >= 1 && sti <= 9) {
      p.heading = sti;
    } else if (props.outline_level < 9) {
      p.heading = props.outline_level + 1;
    }
    if (props.ilfo != 0) p.list_label = ctx_.lists->Next(props.ilfo, props.ilvl);
    // Each table level the paragraph sits in may open a table, a row and a cell around it.
    const size_t depth = static_cast<size_t>(std::clamp(props.depth, 0, kMaxTableDepth));
    if (!Take(Allowance::kBlockCost * (1 + depth) + p.list_label.size())) return;
    builder_.AddParagraph(std::move(p), props, mark);
    for (size_t tb : textboxes_after_) {
      Block b;
      b.kind = Block::Kind::kTextBox;
      b.content = std::move(ctx_.textboxes[tb]);
      builder_.AddBlock(std::move(b));
    }
    textboxes_after_.clear();
  }

  // The paragraph style of the paragraph holding byte offset `fc`.
  uint16_t IstdAt(uint32_t fc) {
    if (istd_cached_ && istd_lo_ <= fc && fc < istd_hi_) return istd_;
    istd_cached_ = false;
    istd_ = 0;
    if (auto hit = ctx_.papx->Find(fc)) {
      istd_cached_ = true;
      istd_lo_ = hit->fc_lo;
      istd_hi_ = hit->fc_hi;
      if (hit->data.size() >= 2) istd_ = ByteCursor(hit->data).Field16(0);
    }
    return istd_;
  }

  bool InCode() const {
    if (field_depth_ > kMaxFieldDepth) return true;
    for (const Field& f : fields_) {
      if (f.in_code) return true;
    }
    return false;
  }

  void FlushRun() {
    if (pending_.empty()) return;
    Run r = std::move(pending_look_);
    pending_look_ = {};
    r.text = Utf16ToUtf8(pending_);
    pending_.clear();
    AddRun(std::move(r));
  }

  struct Field {
    bool in_code = true;
    std::u16string code;
    std::string link;
  };

  Context& ctx_;
  Story story_;
  int note_;
  CharPropsLookup chp_;
  CharProps props_;
  uint16_t props_istd_ = 0;
  bool props_valid_ = false;
  bool stopped_ = false;
  size_t bookmark_ = 0;
  std::vector<std::string> anchors_;
  bool istd_cached_ = false;
  uint32_t istd_lo_ = 0, istd_hi_ = 0;
  uint16_t istd_ = 0;
  BodyBuilder builder_;
  Paragraph para_;
  std::u16string pending_;
  Run pending_look_;
  std::vector<Field> fields_;
  size_t field_depth_ = 0;
  std::vector<size_t> textboxes_after_;
};

bool HasText(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    if (b.kind == Block::Kind::kTable || b.kind == Block::Kind::kTextBox) return true;
    for (const Run& r : b.paragraph.runs) {
      if (r.picture >= 0 || r.text.find_first_not_of(" \t\n") != std::string::npos) return true;
    }
  }
  return false;
}

// Whether [lo, hi) is the next part of a story of `length` characters whose parts so far
// ended at `end`: each part follows the one before and stays inside the story, so no
// table can send its parts over the same characters again.
bool NextPart(uint32_t lo, uint32_t hi, uint32_t length, uint32_t& end) {
  if (lo >= hi || lo < end || hi > length) return false;
  end = hi;
  return true;
}

// Notes of one kind: references in the main text, texts in their own story.
void LoadNotes(Context& ctx, FcLcb ref, FcLcb txt, uint32_t story_base, uint32_t story_length,
               bool endnote) {
  const Plc refs = ReadPlc(ctx.table, ref, 2, kMaxNotes);
  const Plc texts = ReadPlc(ctx.table, txt, 0, kMaxNotes + 1);
  uint32_t end = 0;
  for (size_t i = 0; i < refs.size() && i + 1 < texts.cps.size(); ++i) {
    if (!ctx.budget->bytes.Spend(Allowance::kBlockCost)) {
      ctx.doc->truncated = true;
      return;
    }
    const size_t index = ctx.doc->notes.size();
    Note note;
    note.endnote = endnote;
    const int n = static_cast<int>(i) + 1;
    note.label = endnote ? FormatNumber(n, 2) : std::to_string(n);
    ctx.doc->notes.push_back(std::move(note));
    ctx.note_at_cp.emplace(refs.cps[i], index);
    const uint32_t lo = texts.cps[i], hi = texts.cps[i + 1];
    if (!NextPart(lo, hi, story_length, end)) continue;
    TextWalker walker(ctx, Story::kNote, static_cast<int>(index));
    // Walked first, stored after: the note is looked up by index once the walk is done.
    std::vector<Block> blocks = walker.Walk(story_base + lo, story_base + hi);
    ctx.doc->notes[index].blocks = std::move(blocks);
  }
}

}  // namespace

Result<Document> ParseDocument(Bytes file) {
  auto opened = cfb::CompoundFile::Open(file);
  if (!opened) {
    if (const auto older = OlderWordVersion(file)) {
      return MakeError(std::string(*older) + " document: versions before Word 6.0 are not read");
    }
    return opened.error();
  }
  const cfb::CompoundFile& cf = *opened;
  auto word = cf.ReadStream("WordDocument");
  if (!word) return MakeError("no WordDocument stream: " + word.error().message);
  const Bytes w = *word;
  VELARIX_TRY(Fib fib, ParseFib(w));
  const bool word6 = fib.version == 6;
  // Word 6/95 keeps its tables in the WordDocument stream itself.
  Result<std::vector<uint8_t>> table = std::vector<uint8_t>();
  if (!word6) {
    table = cf.ReadStream(fib.table_1 ? "1Table" : "0Table");
    if (!table) return MakeError("no table stream: " + table.error().message);
  }
  const Bytes t = word6 ? w : Bytes(*table);
  std::vector<Piece> pieces;
  if (word6 && !fib.complex) {
    // One run of 8-bit text, or of UTF-16 in the Far East editions.
    if (fib.fc_mac < fib.fc_min || fib.fc_min >= w.size())
      return MakeError("FIB points outside the stream");
    const uint32_t bytes = fib.fc_mac - fib.fc_min;
    pieces.push_back({0, fib.ext_char ? bytes / 2 : bytes, fib.fc_min, !fib.ext_char, 0});
  } else {
    const PieceText text = !word6         ? PieceText::kFlagged
                           : fib.ext_char ? PieceText::kUtf16
                                          : PieceText::kEightBit;
    VELARIX_TRY(auto parsed, ParsePieceTable(t, fib.clx, text));
    pieces = std::move(parsed);
  }
  CodePage code_page(fib.chs == 256 ? 10000 : CodePageForLanguage(fib.lid));
  auto data = cf.ReadStream("Data");  // only documents with pictures have one

  Document doc;
  Allowance budget(file.size());
  const FkpIndex papx = FkpIndex::Load(t, fib.plcf_bte_papx, w, FkpIndex::Kind::kPapx, word6);
  const FkpIndex chpx = FkpIndex::Load(t, fib.plcf_bte_chpx, w, FkpIndex::Kind::kChpx, word6);
  const StyleSheet styles = StyleSheet::Load(t, fib.stshf);
  Lists lists = Lists::Load(t, fib.plf_lst, fib.plf_lfo);
  const Drawings drawings = Drawings::Load(t, w, fib);

  Context ctx;
  ctx.word = w;
  ctx.table = t;
  if (data) ctx.data = *data;
  ctx.pieces = &pieces;
  if (word6) ctx.code_page = &code_page;
  ctx.papx = &papx;
  ctx.chpx = &chpx;
  ctx.styles = &styles;
  ctx.lists = &lists;
  ctx.fonts = LoadFontNames(t, fib.sttbf_ffn);
  ctx.drawings = &drawings;
  ctx.doc = &doc;
  ctx.budget = &budget;
  ctx.picture_bytes_left = file.size();

  for (ole::EmbeddedObject& obj : ole::ReadEmbeddedObjects(cf, file.size())) {
    ctx.object_attachment.emplace(obj.id, doc.attachments.size());
    doc.attachments.push_back({std::move(obj.file.name), std::move(obj.file.data)});
  }

  const Plc bkf = ReadPlc(t, fib.plcf_bkf, 4, kMaxBookmarks);
  const std::vector<std::string> names = ReadStringTable(t, fib.sttbf_bkmk, kMaxBookmarks);
  for (size_t i = 0; i < bkf.size() && i < names.size(); ++i) {
    ctx.bookmarks.emplace_back(bkf.cps[i], names[i]);
  }
  std::stable_sort(ctx.bookmarks.begin(), ctx.bookmarks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // Stories follow each other in one character-position space.
  const uint64_t ftn_base = fib.ccp_text;
  const uint64_t hdd_base = ftn_base + fib.ccp_ftn;
  const uint64_t edn_base = hdd_base + fib.ccp_hdd + fib.ccp_atn;
  const uint64_t txbx_base = edn_base + fib.ccp_edn;
  auto cp32 = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };

  // Text boxes first, so the main text can place them at their shapes.
  const Plc txbx = ReadPlc(t, fib.plcftxbx_txt, 22, kMaxNotes);
  uint32_t txbx_end = 0;
  for (size_t i = 0; i < txbx.size(); ++i) {
    const uint32_t lo = txbx.cps[i], hi = txbx.cps[i + 1];
    std::vector<Block> blocks;
    if (NextPart(lo, hi, fib.ccp_txbx, txbx_end)) {
      TextWalker walker(ctx, Story::kTextBox);
      blocks = walker.Walk(cp32(txbx_base + lo), cp32(txbx_base + hi));
    }
    if (!HasText(blocks)) continue;
    ctx.textbox_of_spid.emplace(ByteCursor(txbx.record(i)).Field32(14), ctx.textboxes.size());
    ctx.textboxes.push_back(std::move(blocks));
  }
  ctx.textbox_placed.assign(ctx.textboxes.size(), false);

  LoadNotes(ctx, fib.plcffnd_ref, fib.plcffnd_txt, cp32(ftn_base), fib.ccp_ftn, false);
  LoadNotes(ctx, fib.plcfend_ref, fib.plcfend_txt, cp32(edn_base), fib.ccp_edn, true);

  const Plc hdd = ReadPlc(t, fib.plcf_hdd, 0, 4096);
  auto story = [&](const size_t(&candidates)[3]) -> std::vector<Block> {
    for (size_t i : candidates) {
      if (i + 1 >= hdd.cps.size()) continue;
      const uint32_t lo = hdd.cps[i], hi = hdd.cps[i + 1];
      if (lo >= hi || hi > fib.ccp_hdd) continue;
      TextWalker walker(ctx, Story::kHeader);
      auto blocks = walker.Walk(cp32(hdd_base + lo), cp32(hdd_base + hi));
      if (HasText(blocks)) return blocks;
    }
    return {};
  };
  doc.header = story(kHeaderStories);
  doc.footer = story(kFooterStories);

  TextWalker main(ctx, Story::kMain);
  doc.body = main.Walk(0, fib.ccp_text);
  // Text boxes whose shapes were not found still show, after the text.
  for (size_t i = 0; i < ctx.textboxes.size(); ++i) {
    if (ctx.textbox_placed[i]) continue;
    Block b;
    b.kind = Block::Kind::kTextBox;
    b.content = std::move(ctx.textboxes[i]);
    doc.body.push_back(std::move(b));
  }
  return doc;
}

}  // namespace velarix::msdoc
