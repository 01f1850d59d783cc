#include "msdoc/codepage.h"

namespace velarix::msdoc {

uint16_t CodePageForLanguage(uint16_t lid) {
  switch (lid) {
    case 0x0404:  // Chinese (Taiwan)
    case 0x0C04:  // Chinese (Hong Kong)
    case 0x1404:  // Chinese (Macao)
      return 950;
    case 0x0804:  // Chinese (PRC)
    case 0x1004:  // Chinese (Singapore)
      return 936;
    case 0x0C1A:  // Serbian (Cyrillic)
      return 1251;
    default:
      break;
  }
  switch (lid & 0x03FF) {
    case 0x11:
      return 932;  // Japanese
    case 0x12:
      return 949;  // Korean
    case 0x02:     // Bulgarian
    case 0x19:     // Russian
    case 0x22:     // Ukrainian
    case 0x23:     // Belarusian
    case 0x2F:     // Macedonian
      return 1251;
    case 0x05:  // Czech
    case 0x0E:  // Hungarian
    case 0x15:  // Polish
    case 0x18:  // Romanian
    case 0x1A:  // Croatian
    case 0x1B:  // Slovak
    case 0x1C:  // Albanian
    case 0x24:  // Slovenian
      return 1250;
    case 0x08:
      return 1253;  // Greek
    case 0x1F:
      return 1254;  // Turkish
    case 0x0D:
      return 1255;  // Hebrew
    case 0x01:      // Arabic
    case 0x20:      // Urdu
    case 0x29:      // Farsi
      return 1256;
    case 0x25:  // Estonian
    case 0x26:  // Latvian
    case 0x27:  // Lithuanian
      return 1257;
    case 0x2A:
      return 1258;  // Vietnamese
    case 0x1E:
      return 874;  // Thai
    default:
      return 1252;
  }
}

CodePage::CodePage(uint16_t id)
    : id_(id), double_byte_(id == 932 || id == 936 || id == 949 || id == 950) {}

bool CodePage::IsLead(uint8_t b) const {
  if (!double_byte_) return false;
  if (id_ == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return b >= 0x81 && b <= 0xFE;
}

char16_t CodePage::Decode(uint8_t b) {
  if (b < 0x80) return b;
  if (!single_known_[b]) {
    single_[b] = static_cast<char16_t>(velarix_decode_char(id_, b, 1));
    single_known_[b] = true;
  }
  return single_[b];
}

char16_t CodePage::Decode(uint8_t lead, uint8_t trail) {
  if (pairs_.empty()) pairs_.assign(0x10000, 0);
  char16_t& c = pairs_[(lead << 8) | trail];
  if (c == 0) {
    c = static_cast<char16_t>(velarix_decode_char(id_, (lead << 8) | trail, 2));
    if (c == 0) c = 0xFFFD;
  }
  return c;
}

}  // namespace velarix::msdoc
