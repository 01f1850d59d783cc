// libFuzzer target: a small fixed document (note marks, list paragraphs, a table cell, a
// footnote, an endnote and a text-box story) whose note, text-box and list tables come
// from the input, so that mutations reach those paths instead of the compound file's
// checks. The input is up to six parts, each a 16-bit length and its bytes: footnote
// references, footnote texts, endnote texts, text boxes, list definitions, list overrides.
// The output must stay within a fixed multiple of the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "msdoc/msdoc.h"
#include "tests/doc_writer.h"

namespace {

using velarix::testing::DocWriter;
namespace fib = velarix::testing::fib_pair;

std::vector<uint8_t> Part(const uint8_t*& data, size_t& size) {
  if (size < 2) {
    size = 0;
    return {};
  }
  size_t n = data[0] | size_t{data[1]} << 8;
  data += 2;
  size -= 2;
  if (n > size) n = size;
  std::vector<uint8_t> part(data, data + n);
  data += n;
  size -= n;
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DocWriter d;
  // Main text (14): three note marks, two list paragraphs, a table cell. Then the footnote
  // story (7), the endnote story (4), the text-box story (9).
  d.pieces = {
      {u"\x02\x02\x02\rone\rtwo\rc\x07"
       u"fn\rfn2\r"
       u"en\r\r"
       u"box\rbox2\r",
       false}};
  d.ccp_text_override = 14;
  d.ccp_ftn = 7;
  d.ccp_edn = 4;
  d.ccp_txbx = 9;
  d.char_runs = {{0, 3, {0x55, 0x08, 1}}, {3, 34, {}}};
  d.para_runs = {{0, 4, {}},
                 {4, 8, {0x0B, 0x46, 1, 0, 0x0A, 0x26, 0}},
                 {8, 12, {0x0B, 0x46, 2, 0, 0x0A, 0x26, 1}},
                 {12, 14, {0x16, 0x24, 1}},
                 {14, 34, {}}};
  constexpr size_t kPairs[] = {fib::kPlcffndRef,  fib::kPlcffndTxt, fib::kPlcfendTxt,
                               fib::kPlcftxbxTxt, fib::kPlfLst,     fib::kPlfLfo};
  for (size_t index : kPairs) {
    std::vector<uint8_t> part = Part(data, size);
    if (!part.empty()) d.table_extras.push_back({index, std::move(part)});
  }
  // Endnote references at fixed places, so that endnote texts are walked.
  d.table_extras.push_back({fib::kPlcfendRef, velarix::testing::Plc({1, 2, 3}, {{1, 0}, {1, 0}})});
  const std::vector<uint8_t> file = d.Build();
  auto doc = velarix::msdoc::ParseDocument(file);
  if (!doc.ok()) return 0;
  const std::string html = velarix::msdoc::RenderHtml(*doc);
  if (html.size() > 64 * file.size() + (16u << 20)) __builtin_trap();
  return 0;
}
