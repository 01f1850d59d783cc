/*
 * Turns 8-bit record text into UTF-16 according to the font's character set. The character set
 * selects a code page; Windows-1252 is decoded here byte by byte, while the others are split into
 * one- and two-byte characters, with those outside ASCII passed to velarix_decode_char. Symbol
 * text takes a separate path in two steps: DecodeAnsi only widens its bytes, and MapSymbol later
 * turns them into Greek letters and signs. Nothing is kept between calls.
 */
#include "metafile/text.h"

#include <map>

#include "common/utf.h"

namespace velarix::metafile {
namespace {

// Maps LOGFONT character sets to Windows code pages, for example 128 (Japanese) to 932 and 204
// (Russian) to 1251. Unlisted values, including 0, 1 and the symbol set 2, fall to 1252.
uint16_t CodePage(uint8_t charset) {
  switch (charset) {
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      return 1252;
  }
}

// Tells whether a byte starts a two-byte character in the given code page. Single-byte pages have
// none.
bool IsLead(uint16_t cp, uint8_t b) {
  switch (cp) {
    case 932:
      // The gap from 0xA0 to 0xDF matters: it holds the single-byte half-width katakana.
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    case 1361:
      return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default:
      return false;
  }
}

// The Symbol font's letters and signs that differ from ASCII (Adobe's Symbol encoding).
char16_t SymbolChar(uint8_t c) {
  // Indexed by Latin letter, not by Greek alphabetical order: C gives chi, and J and V give
  // variant letter forms.
  static constexpr char16_t kUpper[26] = {u'Α', u'Β', u'Χ', u'Δ', u'Ε', u'Φ', u'Γ', u'Η', u'Ι',
                                          u'ϑ', u'Κ', u'Λ', u'Μ', u'Ν', u'Ο', u'Π', u'Θ', u'Ρ',
                                          u'Σ', u'Τ', u'Υ', u'ς', u'Ω', u'Ξ', u'Ψ', u'Ζ'};
  static constexpr char16_t kLower[26] = {u'α', u'β', u'χ', u'δ', u'ε', u'φ', u'γ', u'η', u'ι',
                                          u'ϕ', u'κ', u'λ', u'μ', u'ν', u'ο', u'π', u'θ', u'ρ',
                                          u'σ', u'τ', u'υ', u'ϖ', u'ω', u'ξ', u'ψ', u'ζ'};
  if (c >= 'A' && c <= 'Z') return kUpper[c - 'A'];
  if (c >= 'a' && c <= 'z') return kLower[c - 'a'];
  switch (c) {
    case 0x22:
      return u'∀';
    case 0x24:
      return u'∃';
    case 0x27:
      return u'∋';
    case 0x2A:
      return u'∗';
    case 0x2D:
      return u'−';
    case 0x40:
      return u'≅';
    case 0x5C:
      return u'∴';
    case 0x5E:
      return u'⊥';
    case 0x7E:
      return u'∼';
    case 0xA1:
      return u'ϒ';
    case 0xA2:
      return u'′';
    case 0xA3:
      return u'≤';
    case 0xA4:
      return u'⁄';
    case 0xA5:
      return u'∞';
    case 0xA6:
      return u'ƒ';
    case 0xA7:
      return u'♣';
    case 0xA8:
      return u'♦';
    case 0xA9:
      return u'♥';
    case 0xAA:
      return u'♠';
    case 0xAB:
      return u'↔';
    case 0xAC:
      return u'←';
    case 0xAD:
      return u'↑';
    case 0xAE:
      return u'→';
    case 0xAF:
      return u'↓';
    case 0xB0:
      return u'°';
    case 0xB1:
      return u'±';
    case 0xB2:
      return u'″';
    case 0xB3:
      return u'≥';
    case 0xB4:
      return u'×';
    case 0xB5:
      return u'∝';
    case 0xB6:
      return u'∂';
    case 0xB7:
      return u'•';
    case 0xB8:
      return u'÷';
    case 0xB9:
      return u'≠';
    case 0xBA:
      return u'≡';
    case 0xBB:
      return u'≈';
    case 0xBC:
      return u'…';
    case 0xC0:
      return u'ℵ';
    case 0xC4:
      return u'⊗';
    case 0xC5:
      return u'⊕';
    case 0xC6:
      return u'∅';
    case 0xC7:
      return u'∩';
    case 0xC8:
      return u'∪';
    case 0xC9:
      return u'⊃';
    case 0xCA:
      return u'⊇';
    case 0xCB:
      return u'⊄';
    case 0xCC:
      return u'⊂';
    case 0xCD:
      return u'⊆';
    case 0xCE:
      return u'∈';
    case 0xCF:
      return u'∉';
    case 0xD0:
      return u'∠';
    case 0xD1:
      return u'∇';
    case 0xD5:
      return u'∏';
    case 0xD6:
      return u'√';
    case 0xD7:
      return u'⋅';
    case 0xD8:
      return u'¬';
    case 0xD9:
      return u'∧';
    case 0xDA:
      return u'∨';
    case 0xDB:
      return u'⇔';
    case 0xDC:
      return u'⇐';
    case 0xDD:
      return u'⇑';
    case 0xDE:
      return u'⇒';
    case 0xDF:
      return u'⇓';
    case 0xE0:
      return u'◊';
    case 0xE1:
      return u'〈';
    case 0xE5:
      return u'∑';
    case 0xF1:
      return u'〉';
    case 0xF2:
      return u'∫';
    default:
      // Codes without an entry, such as the digits, keep their value as the Unicode character.
      return c;
  }
}

}  // namespace

// Character set 2 is enough whatever the face; otherwise the face must match exactly, case
// included.
bool IsSymbolFont(const std::u16string& face, uint8_t charset) {
  return charset == 2 || face == u"Symbol";
}

// Writes one character for each one read, so positions stay aligned with the input. Run it only
// once on a text: 0xB4 becomes the multiplication sign U+00D7, which a second pass would read as
// code 0xD7 and turn into a dot operator.
std::u16string MapSymbol(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    // Folds the private-use form onto the byte code: U+F061 becomes 0x61, which maps to alpha.
    // Other characters from U+0100 up pass unchanged.
    if (c >= 0xF020 && c <= 0xF0FF) c = static_cast<char16_t>(c - 0xF000);
    out.push_back(c < 0x100 ? SymbolChar(static_cast<uint8_t>(c)) : c);
  }
  return out;
}

// Returns the text with a parallel list of how many bytes each unit came from; the counts add up
// to the input length.
DecodedText DecodeAnsi(Bytes text, uint8_t charset, const std::u16string& face) {
  DecodedText out;
  // Symbol text stays in its own encoding here; the text output maps it.
  const uint16_t cp = CodePage(charset);
  if (cp == 1252 || IsSymbolFont(face, charset)) {
    for (uint8_t b : text) {
      out.text.push_back(IsSymbolFont(face, charset) ? static_cast<char16_t>(b)
                                                     : DecodeWindows1252(b));
      out.bytes.push_back(1);
    }
    return out;
  }
  // Each distinct character is asked of the platform once.
  std::map<uint32_t, char16_t> known;
  // Keys cannot clash: one-byte codes end at 0xFF and two-byte codes start at 0x8100.
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i], length = 1;
    // A lead byte at the very end has no partner and is decoded alone, so the read stays inside
    // the text.
    if (IsLead(cp, text[i]) && i + 1 < text.size()) {
      // The lead byte goes in the high half: in code page 932 the bytes 0x83 0x41 become 0x8341
      // with length 2.
      code = (code << 8) | text[i + 1];
      length = 2;
    }
    // ASCII needs no lookup, and a two-byte code is never this small.
    if (code < 0x80) {
      out.text.push_back(static_cast<char16_t>(code));
    } else {
      auto it = known.find(code);
      if (it == known.end()) {
        // The result is cut to one UTF-16 unit, which keeps text and bytes the same length.
        it =
            known.emplace(code, static_cast<char16_t>(velarix_decode_char(cp, code, length))).first;
      }
      out.text.push_back(it->second);
    }
    out.bytes.push_back(length);
    // Steps over the second byte of a pair; the loop itself adds the other one.
    i += length - 1;
  }
  return out;
}

}  // namespace velarix::metafile
