// The piece table (CLX) and reading document text through it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "msdoc/fib.h"

namespace velarix::msdoc {

struct Piece {
  uint32_t cp_start = 0;
  uint32_t cp_end = 0;
  uint32_t fc = 0;  // byte offset of the piece's first character in WordDocument
  bool compressed = false;
  uint16_t prm = 0;
};

// One character with the byte offset it was read from (property lookups go by offset).
struct CharPos {
  char16_t ch;
  uint32_t fc;
  uint32_t cp = 0;
};

// How a piece descriptor's fc reads: Word 97 and later flag 8-bit pieces in it; Word 6/95
// pieces are at plain byte offsets, all 8-bit, or all UTF-16 in the Far East editions.
enum class PieceText { kFlagged, kEightBit, kUtf16 };

Result<std::vector<Piece>> ParsePieceTable(Bytes table_stream, FcLcb clx,
                                           PieceText text = PieceText::kFlagged);

class CodePage;

// Calls `fn` for the characters of CPs [cp_begin, cp_end) until it answers false. A piece
// reaching outside the stream is cut there, so a damaged piece yields its readable part.
// 8-bit pieces are read through `code_page` when given (a two-byte character then spans two
// CPs), and with the fixed mapping of Word 97 and later otherwise.
void ForEachChar(Bytes word_document, const std::vector<Piece>& pieces, uint32_t cp_begin,
                 uint32_t cp_end, const std::function<bool(const CharPos&)>& fn,
                 CodePage* code_page = nullptr);

// Maps a byte from an 8-bit piece (such pieces hold Windows-1252 text by definition).
char16_t DecodeCompressed(uint8_t b);

}  // namespace velarix::msdoc
