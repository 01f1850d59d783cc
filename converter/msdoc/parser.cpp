// Builds the document model from the WordDocument and table streams.
#include <algorithm>
#include <string>

#include "cfb/compound_file.h"
#include "common/utf.h"
#include "msdoc/fib.h"
#include "msdoc/msdoc.h"
#include "msdoc/properties.h"
#include "msdoc/styles.h"
#include "msdoc/text.h"

namespace velarix::msdoc {
namespace {

constexpr int kMaxTableDepth = 64;

// Turns the flat paragraph sequence, with table depth and cell/row marks, into nested blocks.
class BodyBuilder {
 public:
  void AddParagraph(Paragraph p, const ParaProps& props, char16_t mark) {
    int depth = std::clamp(props.depth, 0, kMaxTableDepth);
    if (mark == 0x07 && depth == 0) depth = 1;  // a cell mark without paragraph properties
    SetDepth(depth);
    if (depth == 0) {
      doc_.body.push_back(ParagraphBlock(std::move(p)));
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

  void AddPageBreak() {
    Block b;
    b.kind = Block::Kind::kPageBreak;
    Container().push_back(std::move(b));
  }

  Document Finish() {
    SetDepth(0);
    return std::move(doc_);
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
    if (stack_.empty()) return doc_.body;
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

  Document doc_;
  std::vector<OpenTable> stack_;
};

bool SameLook(const CharProps& a, const CharProps& b) {
  return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
         a.strike == b.strike && a.inserted == b.inserted && a.deleted == b.deleted;
}

// Walks the main text: fields, special characters, paragraph and cell marks, runs.
class TextWalker {
 public:
  TextWalker(const FkpIndex& papx, FkpIndex chpx, const StyleSheet& styles)
      : papx_(papx), chp_(std::move(chpx)), styles_(styles) {}

  void Feed(const CharPos& c) {
    const CharProps props =
        chp_.At(c.fc, styles_.ParagraphChars(IstdAt(c.fc)),
                [this](uint16_t istd, CharProps& p) { styles_.ApplyCharStyle(istd, p); });
    switch (c.ch) {
      case 0x13:
        fields_.push_back(true);
        return;  // field begin: instructions follow
      case 0x14:
        if (!fields_.empty()) fields_.back() = false;
        return;  // result follows
      case 0x15:
        if (!fields_.empty()) fields_.pop_back();
        return;
      case 0x0D:
      case 0x07:
        FlushRun();
        builder_.AddParagraph(std::move(para_), ParaPropsAt(papx_, c.fc), c.ch);
        para_ = {};
        return;
      case 0x0C:
        FlushRun();
        if (!para_.runs.empty()) {
          builder_.AddParagraph(std::move(para_), ParaPropsAt(papx_, c.fc), 0x0D);
          para_ = {};
        }
        builder_.AddPageBreak();
        return;
      default:
        break;
    }
    if (InInstructions() || props.hidden) return;
    char16_t ch = c.ch;
    switch (ch) {
      case 0x09:
        break;
      case 0x0B:
        ch = u'\n';
        break;
      case 0x1E:
        ch = u'-';
        break;  // non-breaking hyphen
      default:
        // Object and picture anchors (0x01, 0x08), note references and other controls.
        if (ch < 0x20) return;
    }
    if (!pending_.empty() && !SameLook(pending_props_, props)) FlushRun();
    pending_props_ = props;
    pending_.push_back(ch);
  }

  Document Finish() {
    FlushRun();
    if (!para_.runs.empty()) builder_.AddParagraph(std::move(para_), ParaProps{}, 0x0D);
    return builder_.Finish();
  }

 private:
  // The paragraph style of the paragraph holding byte offset `fc`.
  uint16_t IstdAt(uint32_t fc) {
    if (istd_cached_ && istd_lo_ <= fc && fc < istd_hi_) return istd_;
    istd_cached_ = false;
    istd_ = 0;
    if (auto hit = papx_.Find(fc)) {
      istd_cached_ = true;
      istd_lo_ = hit->fc_lo;
      istd_hi_ = hit->fc_hi;
      if (hit->data.size() >= 2) istd_ = LoadU16(hit->data.data());
    }
    return istd_;
  }

  bool InInstructions() const {
    for (bool instr : fields_) {
      if (instr) return true;
    }
    return false;
  }

  void FlushRun() {
    if (pending_.empty()) return;
    Run r;
    r.text = Utf16ToUtf8(pending_);
    r.bold = pending_props_.bold;
    r.italic = pending_props_.italic;
    r.underline = pending_props_.underline;
    r.strike = pending_props_.strike;
    r.inserted = pending_props_.inserted;
    r.deleted = pending_props_.deleted;
    para_.runs.push_back(std::move(r));
    pending_.clear();
  }

  const FkpIndex& papx_;
  CharPropsLookup chp_;
  const StyleSheet& styles_;
  bool istd_cached_ = false;
  uint32_t istd_lo_ = 0, istd_hi_ = 0;
  uint16_t istd_ = 0;
  BodyBuilder builder_;
  Paragraph para_;
  std::u16string pending_;
  CharProps pending_props_;
  std::vector<bool> fields_;  // one per open field; true while in its instructions
};

}  // namespace

Result<Document> ParseDocument(Bytes file) {
  VELARIX_TRY(auto cf, cfb::CompoundFile::Open(file));
  auto word = cf.ReadStream("WordDocument");
  if (!word) return MakeError("no WordDocument stream: " + word.error().message);
  const Bytes w = *word;
  VELARIX_TRY(Fib fib, ParseFib(w));
  auto table = cf.ReadStream(fib.table_1 ? "1Table" : "0Table");
  if (!table) return MakeError("no table stream: " + table.error().message);
  const Bytes t = *table;
  VELARIX_TRY(auto pieces, ParsePieceTable(t, fib.clx));

  // Each character takes at least one byte of the stream, which bounds the text.
  const FkpIndex papx = FkpIndex::Load(t, fib.plcf_bte_papx, w, FkpIndex::Kind::kPapx);
  const StyleSheet styles = StyleSheet::Load(t, fib.stshf);
  TextWalker walker(papx, FkpIndex::Load(t, fib.plcf_bte_chpx, w, FkpIndex::Kind::kChpx), styles);
  ForEachChar(w, pieces, 0, fib.ccp_text, w.size(), [&](const CharPos& c) { walker.Feed(c); });
  return walker.Finish();
}

}  // namespace velarix::msdoc
