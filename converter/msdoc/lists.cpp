/*
 * Turns the binary list tables into numbering state and hands out paragraph labels from it. Load
 * reads the list definitions first, then the overrides, which find their list by id; Next formats
 * the label of one paragraph at a time. Counters live in the list, not in the override, so
 * overrides naming the same list continue each other's numbers unless a pending restart steps in.
 * Each successful Next changes that state, so paragraphs must ask in reading order and once each.
 */
#include "msdoc/lists.h"

#include <algorithm>

#include "common/utf.h"

namespace velarix::msdoc {
namespace {

constexpr size_t kLstfSize = 28;
constexpr size_t kLvlfSize = 28;
constexpr size_t kLfoSize = 16;
constexpr size_t kMaxLists = 0x7FFF;
constexpr size_t kMaxOverrides = 0x7FFE;  // ilfo 0x7FFF and up are not list references
constexpr size_t kMaxLevelText = 64;      // a label longer than this is damage

enum Nfc : uint8_t {
  kDecimal = 0,
  kUpperRoman = 1,
  kLowerRoman = 2,
  kUpperLetter = 3,
  kLowerLetter = 4,
  kOrdinal = 5,
  kDecimalZero = 22,
  kBullet = 23,
  kNone = 255,
};

// Takes the largest part that still fits, and the subtractive pairs are parts too: 1994 gives m,
// cm, xc, iv. Zero or less gives an empty string, so FormatNumber checks the range first.
std::string Roman(int32_t n, bool upper) {
  static constexpr std::pair<int32_t, const char*> kParts[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (auto [value, text] : kParts) {
    while (n >= value) {
      out += text;
      n -= value;
    }
  }
  if (upper) std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c - 32; });
  return out;
}

// Symbol and Wingdings bullets are stored in the private-use area; show a real glyph.
char16_t BulletGlyph(char16_t c) {
  switch (c) {
    case 0xF0B7:
    case 0xF09F:
      return u'\u2022';
    case 0xF0A7:
      return u'\u25AA';
    case 0xF06E:
      return u'\u25A0';
    case 0xF06F:
      return u'\u25A1';
    case 0xF071:
      return u'\u2751';
    case 0xF075:
      return u'\u25C6';
    case 0xF076:
      return u'\u2756';
    case 0xF0D8:
      return u'\u27A2';
    case 0xF0E8:
      return u'\u2794';
    case 0xF0FC:
      return u'\u2714';
    default:
      return c >= 0xF000 && c <= 0xF0FF ? u'\u2022' : c;
  }
}

// Reads one LVL at `pos`; advances `pos` past it. False when it does not fit.
template <typename Level>
bool ReadLevel(Bytes t, size_t& pos, Level& level) {
  if (!InRange(pos, kLvlfSize, t.size())) return false;
  const ByteCursor f(t.subspan(pos, kLvlfSize));
  level.start = static_cast<int32_t>(f.Field32(0));
  level.nfc = f.Field8(4);
  level.legal = f.Field8(5) & 0x04;
  level.follow = f.Field8(15);
  const bool no_restart = f.Field8(5) & 0x08;
  level.restart_after = no_restart ? f.Field8(26) : 0xFF;
  const size_t grpprls = size_t{f.Field8(24)} + f.Field8(25);
  pos += kLvlfSize + grpprls;
  auto cch = ReadU16(t, pos);
  if (!cch || !InRange(pos + 2, 2 * size_t{*cch}, t.size())) return false;
  level.text.clear();
  // Only 64 characters are kept, but pos below moves by the full count, so the next level is still
  // read from its true start.
  for (size_t i = 0; i < *cch && i < kMaxLevelText; ++i) {
    level.text.push_back(ByteCursor(t).Field16(pos + 2 + 2 * i));
  }
  pos += 2 + 2 * size_t{*cch};
  return true;
}

}  // namespace

// Values a format cannot show fall back to decimal: 0 or 4000 in Roman gives 0 or 4000.
std::string FormatNumber(int32_t n, uint8_t nfc) {
  switch (nfc) {
    case kUpperRoman:
    case kLowerRoman:
      if (n > 0 && n < 4000) return Roman(n, nfc == kUpperRoman);
      break;
    case kUpperLetter:
    case kLowerLetter:
      // A, …, Z, AA, BB, …: the letter repeats once per round.
      if (n > 0 && n <= 780) {
        // 28 gives 27 / 26 + 1 = 2 copies of letter 27 % 26 = 1, so BB; the limit of 780 is 30
        // rounds.
        return std::string(static_cast<size_t>((n - 1) / 26 + 1),
                           static_cast<char>((nfc == kUpperLetter ? 'A' : 'a') + (n - 1) % 26));
      }
      break;
    case kOrdinal: {
      // The last two digits decide first: 112 is 112th, though 22 is 22nd.
      const int32_t tens = n % 100, ones = n % 10;
      const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                           : ones == 1                ? "st"
                           : ones == 2                ? "nd"
                           : ones == 3                ? "rd"
                                                      : "th";
      return std::to_string(n) + suffix;
    }
    case kDecimalZero:
      return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n);
    case kBullet:
    case kNone:
      return "";
    default:
      break;
  }
  return std::to_string(n);
}

Lists Lists::Load(Bytes t, FcLcb plf_lst, FcLcb plf_lfo) {
  Lists out;
  if (plf_lst.lcb >= 2 && InRange(plf_lst.fc, plf_lst.lcb, t.size())) {
    const size_t count = std::min<size_t>(
        {ByteCursor(t).Field16(plf_lst.fc), (plf_lst.lcb - 2) / kLstfSize, kMaxLists});
    // The levels of all lists follow the definitions, in order, outside the counted bytes.
    size_t pos = plf_lst.fc + 2 + count * kLstfSize;
    for (size_t i = 0; i < count; ++i) {
      const ByteCursor lstf(t.subspan(plf_lst.fc + 2 + i * kLstfSize, kLstfSize));
      List list;
      list.lsid = lstf.Field32(0);
      const size_t levels = (lstf.Field8(26) & 0x01) ? 1 : 9;
      bool ok = true;
      for (size_t k = 0; k < levels && ok; ++k) {
        Level level;
        ok = ReadLevel(t, pos, level);
        if (ok) list.levels.push_back(std::move(level));
      }
      // Levels have no index, so a later list's start is unknown once one fails. The incomplete
      // list is dropped, which leaves each stored list with at least one level, as Next needs for
      // size() - 1.
      if (!ok) break;
      out.lists_.push_back(std::move(list));
    }
  }
  // Overrides name their list by id; many of each must not cost their product.
  std::vector<std::pair<uint32_t, size_t>> by_lsid;
  for (size_t k = 0; k < out.lists_.size(); ++k) by_lsid.emplace_back(out.lists_[k].lsid, k);
  // Stable, so among lists with the same id the lower_bound below picks the first in the table.
  std::stable_sort(by_lsid.begin(), by_lsid.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (plf_lfo.lcb >= 4 && InRange(plf_lfo.fc, plf_lfo.lcb, t.size())) {
    const Bytes lfo = t.subspan(plf_lfo.fc, plf_lfo.lcb);
    const size_t count =
        std::min<size_t>({ByteCursor(lfo).Field32(0), (lfo.size() - 4) / kLfoSize, kMaxOverrides});
    size_t pos = 4 + count * kLfoSize;
    for (size_t i = 0; i < count; ++i) {
      const ByteCursor rec(lfo.subspan(4 + i * kLfoSize, kLfoSize));
      const uint32_t lsid = rec.Field32(0);
      Override ov;
      // The list count serves as not found; the override is still stored, because ilfo is a
      // position in overrides_.
      ov.list = out.lists_.size();
      auto found = std::lower_bound(by_lsid.begin(), by_lsid.end(), lsid,
                                    [](const auto& e, uint32_t id) { return e.first < id; });
      if (found != by_lsid.end() && found->first == lsid) ov.list = found->second;
      // Per-level overrides follow all the records, one group per record.
      const size_t levels = rec.Field8(12);
      bool ok = InRange(pos, 4, lfo.size());
      pos += 4;  // cp
      for (size_t k = 0; k < levels && ok; ++k) {
        auto start = ReadU32(lfo, pos);
        auto flags = ReadU32(lfo, pos + 4);
        if (!start || !flags) {
          ok = false;
          break;
        }
        pos += 8;
        const size_t ilvl = *flags & 0x0F;
        if (ilvl < 9 && (*flags & 0x10)) {
          ov.has_start[ilvl] = true;
          ov.restart_pending[ilvl] = true;
          ov.start_at[ilvl] = static_cast<int32_t>(*start);
        }
        if (*flags & 0x20) {
          // Parsed just to move pos past it; its contents do not reach the label.
          Level ignored;
          ok = ReadLevel(lfo, pos, ignored);
        }
      }
      out.overrides_.push_back(ov);
      if (!ok) break;
    }
  }
  return out;
}

std::string Lists::Next(uint16_t ilfo, uint8_t ilvl) {
  if (ilfo == 0 || ilfo > overrides_.size()) return {};
  Override& ov = overrides_[ilfo - 1];
  if (ov.list >= lists_.size()) return {};
  List& list = lists_[ov.list];
  const size_t lvl = std::min<size_t>(ilvl, list.levels.size() - 1);
  const Level& level = list.levels[lvl];
  // An override's start applies once, and before the list's own: with start_at 5 the labels run 5,
  // 6, 7.
  if (ov.restart_pending[lvl]) {
    ov.restart_pending[lvl] = false;
    list.counters[lvl] = ov.start_at[lvl];
  } else if (!list.started[lvl]) {
    list.counters[lvl] = level.start;
  } else if (list.counters[lvl] < INT32_MAX) {
    // The check above stops the counter at INT32_MAX, since signed overflow is undefined.
    ++list.counters[lvl];
  }
  list.started[lvl] = true;
  for (size_t k = lvl + 1; k < list.levels.size(); ++k) {
    // A deeper level restarts after this one unless it asks to restart only after a higher one.
    if (list.levels[k].restart_after == 0xFF || lvl < list.levels[k].restart_after) {
      // Clearing started makes the level begin at its start value when next used. With
      // restart_after 1, a paragraph at level 0 restarts it and one at level 1 does not.
      list.started[k] = false;
    }
  }
  std::u16string label;
  for (char16_t c : level.text) {
    if (c < 9) {
      const size_t k = std::min<size_t>(c, list.levels.size() - 1);
      // A level not yet used shows its start value without being marked as started, so a first
      // paragraph at level 1 can read 1.1 and the next at level 0 still gets 1.
      const int32_t n = list.started[k] ? list.counters[k] : list.levels[k].start;
      for (char ch : FormatNumber(n, level.legal ? uint8_t{kDecimal} : list.levels[k].nfc)) {
        label.push_back(static_cast<unsigned char>(ch));
      }
    } else {
      label.push_back(BulletGlyph(c));
    }
  }
  // No tab or space follows a label with no characters, such as empty level text or a lone
  // placeholder in format kNone.
  if (label.empty()) return {};
  if (level.follow == 0) label.push_back(u'\t');
  if (level.follow == 1) label.push_back(u' ');
  return Utf16ToUtf8(label);
}

}  // namespace velarix::msdoc
