// Writes a large Word 97 document for the converter benchmark, byte for byte
// the same on every run: a UTF-16 piece of mixed Latin and CJK chapters
// (headings, page breaks, tables, bold and italic runs), then an 8-bit piece,
// written by the tests' DocWriter (pieces, styles and property pages).
// usage: doc-fixture OUT [MEGABYTES]   (default 10)
// With --hostile SHAPE it writes one of the small files that cost far more than their
// size without a whole-document budget (converter/tests/hostile_docs.h): SHAPE is
// notes (every other note walks the same letters), notes-nul (the same, NULs) or labels
// (empty paragraphs with long list labels).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/doc_writer.h"
#include "tests/hostile_docs.h"

namespace {

using velarix::testing::DocWriter;

using Grpprl = std::vector<uint8_t>;

// Property modifiers: character toggles, then table paragraphs.
const Grpprl kBold = {0x35, 0x08, 1};
const Grpprl kItalic = {0x36, 0x08, 1};
const Grpprl kBoldItalic = {0x35, 0x08, 1, 0x36, 0x08, 1};
const Grpprl kInTable = {0x16, 0x24, 1};
constexpr int kColumns = 4;

// Row end: in table, row mark, and the cell edges (four 1.5-inch columns).
Grpprl RowEnd() {
  Grpprl g = {0x16, 0x24, 1, 0x17, 0x24, 1, 0x08, 0xD6};
  const uint16_t cb =
      1 + 2 * (kColumns + 1) + 1; // itcMac and edges, plus one by definition
  g.push_back(static_cast<uint8_t>(cb));
  g.push_back(static_cast<uint8_t>(cb >> 8));
  g.push_back(kColumns);
  for (int i = 0; i <= kColumns; ++i) {
    const uint16_t x = static_cast<uint16_t>(2160 * i);
    g.push_back(static_cast<uint8_t>(x));
    g.push_back(static_cast<uint8_t>(x >> 8));
  }
  return g;
}

// Fixed seed: the fixture must not change between runs.
class Rng {
public:
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % n;
  }

private:
  uint64_t state_ = 0x5EED;
};

constexpr std::u16string_view kLatin[] = {
    u"viewer",   u"document", u"paragraph", u"table",    u"résumé",
    u"naïve",    u"the",      u"of",        u"and",      u"quarterly",
    u"report",   u"figures",  u"revenue",   u"margin",   u"with",
    u"for",      u"a",        u"is",        u"Zürich",   u"café",
    u"section",  u"summary",  u"appendix",  u"schedule", u"delivery",
    u"invoice",  u"customer", u"order",     u"shipped",  u"pending",
    u"approved", u"draft",    u"final",     u"review",   u"note",
    u"—",        u"estimate", u"budget",    u"forecast", u"regional"};
// Common ideographs and kana: CJK "words" are short runs of these.
constexpr std::u16string_view kCjk =
    u"文書表示報告書売上利益地域計画予算確認承認配送顧客注文請求概要付録会議資"
    u"料"
    u"東京大阪北京上海香港台北首尔年月日時間場所番号金額合計小計税込税抜備考"
    u"のはをにがでとてもからまでよりあいうえおかきくけこさしすせそたちつ";

// Paragraph kinds, each with its own paragraph properties.
enum class Para { kBody, kHeading, kCell, kRowEnd };

struct Run {
  uint32_t cp_end;
  Grpprl grpprl;
  uint16_t istd = 0;
};

class Composer {
public:
  std::u16string text;
  std::vector<Run> char_runs;
  std::vector<Run> para_runs;

  void Append(std::u16string_view s, const Grpprl &look) {
    if (!text.empty() && look != look_)
      CloseCharRun();
    look_ = look;
    text.append(s);
  }
  void EndParagraph(Para kind) {
    text.push_back(kind == Para::kCell || kind == Para::kRowEnd ? u'\x07'
                                                                : u'\r');
    const uint32_t cp = static_cast<uint32_t>(text.size());
    switch (kind) {
    case Para::kBody:
      para_runs.push_back({cp, {}, 0});
      break;
    case Para::kHeading:
      para_runs.push_back({cp, {}, 1});
      break;
    case Para::kCell:
      para_runs.push_back({cp, kInTable, 0});
      break;
    case Para::kRowEnd:
      para_runs.push_back({cp, RowEnd(), 0});
      break;
    }
  }
  void CloseCharRun() {
    const uint32_t cp = static_cast<uint32_t>(text.size());
    if (char_runs.empty() || char_runs.back().cp_end < cp)
      char_runs.push_back({cp, look_});
  }

private:
  Grpprl look_;
};

// Formatting comes in short phrases, as people apply it: a few words bold or
// italic.
class Looks {
public:
  const Grpprl &Next(Rng &rng) {
    static const Grpprl kPlain;
    static const Grpprl *const kFormats[] = {&kBold, &kItalic, &kBoldItalic};
    if (left_ > 0) {
      --left_;
      return *current_;
    }
    if (rng.Below(8) != 0)
      return kPlain;
    current_ = kFormats[rng.Below(3)];
    left_ = rng.Below(4);
    return *current_;
  }

private:
  const Grpprl *current_ = &kBold;
  uint32_t left_ = 0;
};

std::u16string CjkWord(Rng &rng) {
  std::u16string w;
  for (uint32_t n = 2 + rng.Below(3); n > 0; --n)
    w.push_back(kCjk[rng.Below(kCjk.size())]);
  return w;
}

void Sentence(Composer &c, Rng &rng, bool cjk_heavy) {
  Looks looks;
  const uint32_t words = 6 + rng.Below(14);
  for (uint32_t i = 0; i < words; ++i) {
    const Grpprl &look = looks.Next(rng);
    if (i > 0 && !cjk_heavy)
      c.Append(u" ", look);
    if (cjk_heavy || rng.Below(5) == 0) {
      c.Append(CjkWord(rng), look);
    } else {
      c.Append(kLatin[rng.Below(std::size(kLatin))], look);
    }
  }
  c.Append(cjk_heavy ? u"。" : u". ", {});
}

void Paragraph(Composer &c, Rng &rng) {
  const bool cjk_heavy = rng.Below(4) == 0;
  for (uint32_t n = 3 + rng.Below(6); n > 0; --n)
    Sentence(c, rng, cjk_heavy);
  c.EndParagraph(Para::kBody);
}

void Table(Composer &c, Rng &rng, int rows) {
  for (int r = 0; r < rows; ++r) {
    for (int col = 0; col < kColumns; ++col) {
      if (r == 0) {
        c.Append(kLatin[rng.Below(std::size(kLatin))], kBold);
      } else if (col == 0) {
        c.Append(CjkWord(rng), {});
      } else {
        const std::string n = std::to_string(rng.Below(100000));
        c.Append(std::u16string(n.begin(), n.end()), {});
      }
      c.EndParagraph(Para::kCell);
    }
    c.EndParagraph(Para::kRowEnd);
  }
}

void Chapter(Composer &c, Rng &rng, int number) {
  if (number > 1)
    c.Append(u"\x0C", {}); // page break before each later chapter
  const std::string n = std::to_string(number);
  c.Append(u"Chapter " + std::u16string(n.begin(), n.end()) +
               u" — 第章 summary",
           {});
  c.EndParagraph(Para::kHeading);
  for (int i = 0; i < 12; ++i)
    Paragraph(c, rng);
  Table(c, rng, 8);
  for (int i = 0; i < 12; ++i)
    Paragraph(c, rng);
}

// Latin text with Windows-1252 bytes for the 8-bit piece.
void Appendix(Composer &c, Rng &rng, size_t chars) {
  c.Append(u"\x0C", {});
  c.Append(u"Appendix in 8-bit text", {});
  c.EndParagraph(Para::kHeading);
  // 0x93/0x94 quotes, 0x96 dash, 0x85 ellipsis, 0xE9 e-acute, 0xFC u-umlaut.
  constexpr std::u16string_view kExtra[] = {u"\x93quoted\x94", u"\x96",
                                            u"caf\xE9", u"\xFC", u"more\x85"};
  const size_t end = c.text.size() + chars;
  while (c.text.size() < end) {
    Looks looks;
    for (uint32_t n = 40 + rng.Below(60); n > 0; --n) {
      const Grpprl &look = looks.Next(rng);
      if (rng.Below(8) == 0) {
        c.Append(kExtra[rng.Below(std::size(kExtra))], look);
      } else {
        const std::u16string_view w = kLatin[rng.Below(std::size(kLatin))];
        bool wide = false; // only 8-bit characters in this piece
        for (char16_t ch : w)
          wide |= ch > 0xFF;
        c.Append(wide ? u"plain" : w, look);
      }
      c.Append(u" ", look);
    }
    c.EndParagraph(Para::kBody);
  }
  c.Append(u"End of the benchmark document.", {});
  c.EndParagraph(Para::kBody);
}

bool Write(const char *path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "doc-fixture: cannot write %s\n", path);
    return false;
  }
  return true;
}

// Sized like the files that were found to freeze the page: 136 KB and 34 KB.
int Hostile(std::string_view shape, const char *path) {
  DocWriter d;
  if (shape == "notes" || shape == "notes-nul") {
    d = velarix::testing::RepeatedNoteText(8192, 40000, shape == "notes");
  } else if (shape == "labels") {
    d = velarix::testing::LongListLabels(24000);
  } else {
    std::fprintf(stderr, "doc-fixture: unknown shape %.*s\n",
                 static_cast<int>(shape.size()), shape.data());
    return 2;
  }
  const std::vector<uint8_t> bytes = d.Build();
  if (!Write(path, bytes))
    return 1;
  std::printf("%s: %zu bytes, %.*s\n", path, bytes.size(),
              static_cast<int>(shape.size()), shape.data());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--hostile")
    return Hostile(argv[2], argv[3]);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: doc-fixture OUT [MEGABYTES]\n"
                         "       doc-fixture --hostile notes|notes-nul|labels OUT\n");
    return 2;
  }
  const double mb = argc == 3 ? std::atof(argv[2]) : 10.0;
  if (!(mb > 0 && mb <= 200)) {
    std::fprintf(stderr, "doc-fixture: size must be in (0, 200] MB\n");
    return 2;
  }
  // Shares of the file, measured: 77% UTF-16 text, 8% 8-bit text, the rest
  // properties.
  const size_t target = static_cast<size_t>(mb * 1e6);
  Rng rng;
  Composer c;
  for (int n = 1; 2 * c.text.size() < target * 77 / 100; ++n)
    Chapter(c, rng, n);
  c.CloseCharRun();
  const size_t wide_chars = c.text.size();
  Appendix(c, rng, target * 8 / 100);
  c.CloseCharRun();

  DocWriter d;
  d.pieces = {{c.text.substr(0, wide_chars), false},
              {c.text.substr(wide_chars), true}};
  d.styles = {{1, 0x0FFF, "Normal", {}}, {1, 0, "heading 1", kBold}};
  // The runs as the writer takes them, over as many property pages as they need.
  auto prop_runs = [](const std::vector<Run> &runs) {
    std::vector<DocWriter::PropRun> out;
    uint32_t begin = 0;
    for (const Run &r : runs) {
      out.push_back({begin, r.cp_end, r.grpprl, r.istd});
      begin = r.cp_end;
    }
    return out;
  };
  d.char_runs = prop_runs(c.char_runs);
  d.para_runs = prop_runs(c.para_runs);
  const std::vector<uint8_t> bytes = d.Build();
  if (!Write(argv[1], bytes))
    return 1;
  std::printf(
      "%s: %zu bytes, %zu characters, %zu paragraphs, %zu character runs\n",
      argv[1], bytes.size(), c.text.size(), c.para_runs.size(),
      c.char_runs.size());
  return 0;
}
