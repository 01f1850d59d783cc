// Native code-page decoding for the metafile converter's tests and tool, through iconv. Weak,
// so that a program that also links the Word converter's decoder uses that one.
#include <iconv.h>

#include <cstdint>
#include <string>

#include "metafile/text.h"

extern "C" __attribute__((weak)) uint32_t velarix_decode_char(uint32_t code_page, uint32_t bytes,
                                                              uint32_t length) {
  const std::string name = code_page == 10000 ? "MACINTOSH" : "CP" + std::to_string(code_page);
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
  char in[2] = {static_cast<char>(length == 2 ? bytes >> 8 : bytes),
                static_cast<char>(bytes & 0xFF)};
  char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = length == 2 ? 2 : 1, out_left = sizeof out;
  const size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || in_left != 0 || sizeof out - out_left != 2) return 0xFFFD;
  return static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8);
}
