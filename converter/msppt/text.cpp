// Text: a text box's records (or the slide list's text it refers to), its style runs over
// the master styles, fields, links and bullets, as paragraphs of runs.
#include <algorithm>
#include <string>

#include "common/utf.h"
#include "msppt/parser.h"

namespace velarix::msppt {
namespace {

// Bullet characters of the symbol fonts, as the Unicode characters they look like.
std::string BulletText(uint16_t c, const std::string& font) {
  // Builds a text frame from the records of a text box. ReadText collects text, styles, ruler,
  // links and fields in one pass, puts in the slide number or footer, and hands over to
  // BuildParagraphs, which cuts the text at carriage returns and splits the paragraphs into runs
  // of equal formatting. Formatting is layered from general to specific: environment defaults,
  // master level styles, then the text's own runs. Positions in runs, links and fields count
  // UTF-16 units, so they are matched before the text becomes UTF-8. The parser's budget limits
  // the work and can cut the result short.
  if (c >= 0xF000 && c <= 0xF0FF) c -= 0xF000;
  std::u16string s;
  // Codes from the private range are already folded to one byte, so 0xF0A7 and 0xA7 meet the same
  // case. A code without an entry becomes a plain bullet, because its raw character would show as
  // an unrelated letter or sign.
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
    s = c == 0xB7 ? u"\u2022" : c == 0x2D ? u"\u2013" : std::u16string(1, c < 0x20 ? u'\u2022' : c);
  } else {
    // Control codes cannot be shown, and the SVG writer drops most of them, so they become a plain
    // bullet.
    s = std::u16string(1, c < 0x20 ? u'\u2022' : static_cast<char16_t>(c));
  }
  return Utf16ToUtf8(s);
}

}  // namespace

// A text colour (ColorIndexStruct): RGB when its index is 0xFE, else a scheme entry.
uint32_t TextColor(uint32_t v, const Scheme& scheme) {
  const uint8_t index = static_cast<uint8_t>(v >> 24);
  // Red is in the lowest byte, so red and blue change places: 0xFE0000FF becomes 0xFF0000. Green
  // is already in the middle.
  if (index == 0xFE) return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
  // An index outside the eight scheme entries falls back to entry 1, which is also the colour of
  // text that sets none.
  return index < 8 ? scheme[index] : scheme[1];
}

// Font 0 is the presentation's default font.
std::string Parser::FontName(std::optional<uint16_t> ref) const {
  // Both a missing reference and one past the font list give an empty name, which callers treat as
  // no font.
  if (!ref || *ref >= fonts_.size()) return {};
  return fonts_[*ref];
}

// The master styles that apply to text of `type`, from the nearest master that has them.
const std::vector<LevelStyle>* Parser::StyleFor(const Master* m, int type, int) const {
  // Climbs from a title master to its parent while the type has no styles. The limit of four ends
  // the walk even if the parent ids form a loop. The result points into the parser's own tables
  // and is null when the environment has no styles for the type either.
  for (int hop = 0; m && hop < 4; ++hop) {
    if (type >= 0 && type < 9 && !m->styles[type].empty()) return &m->styles[type];
    if (!m->title_master) break;
    const auto it = masters_.find(m->parent_id);
    m = it == masters_.end() ? nullptr : &it->second;
  }
  if (type >= 0 && type < 9 && !env_styles_[type].empty()) return &env_styles_[type];
  return nullptr;
}

// Returns at least one paragraph, even for empty text, and at least one run in each. Link ranges
// include their first position and exclude their second.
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
      // A style list may be shorter than the level asked for; the deepest one present then
      // applies, so level 4 of a three-level list uses index 2.
      const LevelStyle& ls = (*s)[std::min<size_t>(level, s->size() - 1)];
      pp.Over(ls.para);
      cp.Over(ls.chars);
    }
  };

  size_t prun = 0, crun = 0;
  // Run lengths add up to end positions: counts 5 and 3 end at 5 and 8, so position 5 belongs to
  // the second run. The sums are 64-bit so that large stored counts do not wrap.
  uint64_t prun_end = pruns.empty() ? UINT64_MAX : pruns[0].count;
  uint64_t crun_end = cruns.empty() ? UINT64_MAX : cruns[0].count;
  auto para_at = [&](size_t i) -> const PropRun* {
    // The cursor moves forwards only, so positions must be asked for in rising order. Beyond the
    // last run the result is null and the level's style stands alone.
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
      // Where ranges overlap, the link read first wins.
      if (i >= range.first && i < range.second) return target;
    }
    return {};
  };

  size_t start = 0;
  // The comparison includes the end, so empty text, or text ending in a carriage return, still
  // yields a final empty paragraph.
  while (start <= text.size()) {
    size_t end = text.find(u'\r', start);
    if (end == std::u16string::npos) end = text.size();
    const PropRun* pr = para_at(start);
    // Capped at 4 because the ruler has five entries, which this level indexes below.
    const int level = pr ? std::min<int>(pr->level, 4) : 0;
    ParaProps pp;
    CharProps base_chars;
    level_style(level, pp, base_chars);
    if (pr) pp.Over(pr->para);
    if (ruler.left_margin[level]) pp.left_margin = ruler.left_margin[level];
    if (ruler.indent[level]) pp.indent = ruler.indent[level];
    if (pr) {
      // The paragraph's own margins are applied again because the ruler has just overwritten them;
      // direct formatting has the last word.
      if (pr->para.left_margin) pp.left_margin = pr->para.left_margin;
      if (pr->para.indent) pp.indent = pr->para.indent;
    }
    Paragraph para;
    para.level = level;
    const uint16_t align = pp.align.value_or(0);
    para.align = align == 1 ? 'c' : align == 2 ? 'r' : (align == 3 || align == 4) ? 'j' : 'l';
    para.indent_left = pp.left_margin.value_or(0) / kMasterPerPx;
    para.indent_first = pp.indent.value_or(0) / kMasterPerPx;
    // Non-negative values are percentages, so 90 becomes 0.9; negative ones are an exact height in
    // master units. A line_spacing of 0 tells the SVG writer to use the exact height.
    const int16_t ls = pp.line_spacing.value_or(100);
    if (ls >= 0) {
      para.line_spacing = std::clamp(ls / 100.0, 0.1, 10.0);
    } else {
      para.line_spacing = 0;
      para.line_exact_px = -ls / kMasterPerPx;
    }
    // Follows the same sign rule: 150 becomes 1.5 lines, and a negative value becomes pixels. The
    // output that does not apply keeps its initial value.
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
      // Nothing is pending before the first character, so the first call from the loop must not
      // add an empty run.
      if (!open) return;
      CharProps cp = base_chars;
      cp.Over(cur_props);
      TextRun run;
      run.text = std::move(chunk);
      // Text that names no font takes font 0; the ea_font name is used when that lookup gives
      // nothing.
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
      // Neighbouring characters stay in one run while their link and compared properties agree,
      // which keeps the markup small.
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
        // Joins a surrogate pair and steps over its second half: 0xD83D 0xDE00 becomes 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. The check against end keeps the pair inside the paragraph.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (c == 0x0B) {
        // A vertical tab is a line break within the paragraph; the SVG writer turns the newline
        // into a br element.
        c = U'\n';
      } else if (c < 0x20 && c != U'\t') {
        c = U' ';
      }
      AppendUtf8(chunk, c);
    }
    // The last run is still open when the loop ends, and the test for an empty paragraph below
    // depends on it being stored.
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
    // Empty paragraphs show no bullet. The bullet is worked out after the runs because it borrows
    // font, colour and size from the first one.
    if (pp.has_bullet.value_or(false) && end > start) {
      const TextRun& first = para.runs.front();
      std::string font = pp.bullet_has_font.value_or(false) ? FontName(pp.bullet_font) : first.font;
      para.bullet = BulletText(pp.bullet_char.value_or(0x2022), font);
      // The character has been replaced by a Unicode look-alike, which the symbol font would draw
      // as a different sign, so the font name is dropped.
      para.bullet_font =
          font.find("Wingdings") != std::string::npos || font.find("Symbol") != std::string::npos
              ? std::string()
              : font;
      para.bullet_color = pp.bullet_has_color.value_or(false) && pp.bullet_color
                              ? TextColor(*pp.bullet_color, ctx.scheme)
                              : first.color;
      const int16_t size = pp.bullet_has_size.value_or(false) ? pp.bullet_size.value_or(100) : 100;
      // A positive size is a percentage of the first run: 75 at 20 pt gives 15 pt. Otherwise the
      // negated value is in points, so -12 gives 12 pt.
      para.bullet_size_pt = size > 0 ? first.size_pt * std::clamp<int>(size, 25, 400) / 100.0
                                     : std::clamp<double>(-size, 1, 4000);
    }
    paras.push_back(std::move(para));
    // Charged after the paragraph is stored, so running out returns what has been built so far.
    // Twenty characters cost 64 + 160 = 224.
    if (!budget_.Spend(64 + (end - start) * 8)) break;
    if (end == text.size()) break;
    start = end + 1;
  }
  return paras;
}

// Returns nothing when the records hold no text or the budget is used up. An existing but empty
// text still gives a frame.
std::optional<TextFrame> Parser::ReadText(Bytes box, const Context& ctx, const Properties& props,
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
  // Stays in force when no header record is found.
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
        // The cap keeps the type within 0 to 8, the range of the style tables.
        if (auto t = ReadU32(r.body, 0)) type = static_cast<int>(std::min<uint32_t>(*t, 8));
        break;
      case rt::kTextChars:
        // The first text record wins. Since the box's own records come before the referred ones,
        // its own text has priority.
        if (!have_text) {
          text = ReadUtf16(r.body.subspan(0, std::min(r.body.size(), kMaxTextChars * 2)));
          have_text = true;
        }
        break;
      case rt::kTextBytes:
        if (!have_text) {
          const Bytes b = r.body.subspan(0, std::min(r.body.size(), kMaxTextChars));
          // Each byte is widened to one UTF-16 unit, so the values 0 to 255 become the code points
          // of the same number.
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
        // A link arrives in two records: this one names the target, and a later one gives the
        // range of text it covers. Clearing first keeps an unresolved target from inheriting the
        // previous link.
        pending_link.clear();
        if (auto atom = FirstChild(r.body, rt::kInteractiveInfoAtom);
            atom && atom->body.size() >= 8) {
          const auto it = links_.find(ByteCursor(atom->body).Field32(4));
          if (it != links_.end()) pending_link = it->second.target;
        }
        break;
      case rt::kTextInteractiveInfo:
        if (r.body.size() >= 8 && !pending_link.empty()) {
          links.push_back(
              {{ByteCursor(r.body).Field32(0), ByteCursor(r.body).Field32(4)}, pending_link});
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
    // The number may be longer than its asterisk: on slide 12 a lone asterisk becomes two
    // characters. With the asterisks gone, the field check below also drops the collected fields,
    // so the number is not inserted twice.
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
  // Must follow the replacements above, because the runs are read for the length of the final
  // text.
  ReadStyleRuns(style, static_cast<uint32_t>(text.size()), pruns, cruns);
  TextFrame frame;
  // The defaults are 0.1 inch at the sides and 0.05 inch at top and bottom. The cast restores the
  // sign of negative insets, which properties hold as unsigned values.
  frame.inset_l = static_cast<int32_t>(props.Get(pid::kTextLeft, 91440)) / kEmuPerPx;
  frame.inset_t = static_cast<int32_t>(props.Get(pid::kTextTop, 45720)) / kEmuPerPx;
  frame.inset_r = static_cast<int32_t>(props.Get(pid::kTextRight, 91440)) / kEmuPerPx;
  frame.inset_b = static_cast<int32_t>(props.Get(pid::kTextBottom, 45720)) / kEmuPerPx;
  const uint32_t anchor = props.Get(pid::kAnchorText, 0);
  // These letters end up in the class name that the SVG writer uses for vertical placement; values
  // not listed anchor at the top.
  frame.anchor = anchor == 1 || anchor == 4 || anchor == 7 || anchor == 9 ? 'm'
                 : anchor == 2 || anchor == 5 || anchor == 8              ? 'b'
                                                                          : 't';
  frame.wrap = props.Get(pid::kWrapText, 0) != 2;
  const uint32_t flow = props.Get(pid::kTextFlow, 0);
  frame.vertical = flow == 1 || flow == 3 || flow == 5;
  // Only a field that sits on its placeholder character counts.
  std::erase_if(fields,
                [&](const auto& f) { return f.first >= text.size() || text[f.first] != u'*'; });
  frame.paragraphs = BuildParagraphs(text, type, pruns, cruns, ruler, links, fields, ctx);
  return frame;
}

}  // namespace velarix::msppt
