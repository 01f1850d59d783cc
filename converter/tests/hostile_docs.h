// Word files that are small on disk but cost far more than their size to convert without
// one budget for the whole document. Used by the converter tests and by the bench.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/doc_writer.h"

namespace velarix::testing {

// `notes` footnote references, and a footnote text table that sends every other note back
// over the same `story_chars` characters of the footnote story (letters or NULs).
inline DocWriter RepeatedNoteText(uint32_t notes, uint32_t story_chars, bool letters) {
  std::u16string text(notes, u'\x02');
  text += u'\r';
  const uint32_t main_chars = static_cast<uint32_t>(text.size());
  for (uint32_t i = 0; i < story_chars; ++i) {
    text += letters ? static_cast<char16_t>(u'a' + i % 26) : u'\0';
  }
  text += u'\r';
  DocWriter d;
  d.pieces = {{text, true}};
  d.ccp_text_override = main_chars;
  d.ccp_ftn = story_chars + 1;
  d.char_runs = {{0, notes, {0x55, 0x08, 1}},  // note marks are special characters
                 {notes, static_cast<uint32_t>(text.size()), {}}};
  std::vector<uint32_t> refs, texts;
  for (uint32_t i = 0; i <= notes; ++i) {
    refs.push_back(i);
    texts.push_back(i % 2 ? story_chars + 1 : 0);
  }
  d.table_extras = {
      {fib_pair::kPlcffndRef, Plc(refs, std::vector<std::vector<uint8_t>>(notes, {1, 0}))},
      {fib_pair::kPlcffndTxt, Plc(texts)}};
  return d;
}

// `paragraphs` empty paragraphs, each in a list whose label repeats the number of another
// level, written in letters ("ZZZ…"), as often as a level text allows.
inline DocWriter LongListLabels(uint32_t paragraphs) {
  DocWriter d;
  d.pieces = {{std::u16string(paragraphs, u'\r'), true}};
  // List 1 (ilfo), level 1 (ilvl); level 0 starts at 780, thirty letters.
  d.para_runs = {{0, paragraphs, {0x0B, 0x46, 1, 0, 0x0A, 0x26, 1}}};
  constexpr uint8_t kUpperLetter = 3;
  d.table_extras = {
      {fib_pair::kPlfLst, ListDefinition(7, {{kUpperLetter, std::u16string(1, u'\0'), 780},
                                             {kUpperLetter, std::u16string(64, u'\0'), 780}})},
      {fib_pair::kPlfLfo, ListOverrides({7})}};
  return d;
}

}  // namespace velarix::testing
