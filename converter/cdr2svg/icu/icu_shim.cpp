// A small stand-in for the parts of ICU libcdr calls: code-page decoding for the Windows code
// pages a CorelDRAW font can name, UTF-16LE, and a charset guess for text whose font names
// none. The tables come from iconv at build time (make_tables.cpp), so the module carries
// about 200 KB of tables instead of ICU's data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "unicode/ucnv.h"
#include "unicode/ucsdet.h"

namespace {

struct CodePage {
  const char* name;
  const uint16_t* upper;  // bytes 0x80-0xff alone; 0 = lead byte or unmapped
  const uint16_t* pairs;  // lead 0x81-0xfe x trail 0x40-0xfe; nullptr for single-byte pages
};

#include VELARIX_ICU_TABLES

const CodePage kUtf16le = {"UTF-16LE", nullptr, nullptr};

uint16_t PairValue(const CodePage& page, unsigned lead, unsigned trail) {
  if (lead < 0x81 || lead > 0xfe || trail < 0x40 || trail > 0xfe) return 0;
  return page.pairs[(lead - 0x81) * 191 + (trail - 0x40)];
}

bool IsLead(const CodePage& page, unsigned byte) {
  return page.pairs && byte >= 0x81 && byte <= 0xfe && page.upper[byte - 0x80] == 0;
}

}  // namespace

struct UConverter {
  const CodePage* page;
};

extern "C" {

UConverter* ucnv_open(const char* name, UErrorCode* err) {
  if (!err || U_FAILURE(*err)) return nullptr;
  if (!name) {
    *err = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  if (std::strcmp(name, kUtf16le.name) == 0) return new UConverter{&kUtf16le};
  for (const CodePage& page : kCodePages)
    if (std::strcmp(name, page.name) == 0) return new UConverter{&page};
  *err = U_FILE_ACCESS_ERROR;
  return nullptr;
}

void ucnv_close(UConverter* converter) {
  delete converter;
}

UChar32 ucnv_getNextUChar(UConverter* converter, const char** source, const char* source_limit,
                          UErrorCode* err) {
  if (!err || U_FAILURE(*err)) return 0xffff;
  if (!converter || !source || !*source || *source > source_limit) {
    *err = U_ILLEGAL_ARGUMENT_ERROR;
    return 0xffff;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(*source);
  const auto* end = reinterpret_cast<const unsigned char*>(source_limit);
  if (p == end) {
    *err = U_INDEX_OUTOFBOUNDS_ERROR;
    return 0xffff;
  }
  const CodePage& page = *converter->page;
  if (&page == &kUtf16le) {
    if (end - p < 2) {
      *source = source_limit;
      *err = U_TRUNCATED_CHAR_FOUND;
      return 0xffff;
    }
    const UChar32 unit = p[0] | (p[1] << 8);
    if (unit >= 0xd800 && unit <= 0xdbff && end - p >= 4) {
      const UChar32 low = p[2] | (p[3] << 8);
      if (low >= 0xdc00 && low <= 0xdfff) {
        *source += 4;
        return 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
      }
    }
    *source += 2;
    if (unit >= 0xd800 && unit <= 0xdfff) {
      *err = U_ILLEGAL_CHAR_FOUND;
      return 0xffff;
    }
    return unit;
  }
  const unsigned byte = *p;
  if (byte < 0x80) {
    *source += 1;
    return byte;
  }
  if (IsLead(page, byte)) {
    if (end - p < 2) {
      *source = source_limit;
      *err = U_TRUNCATED_CHAR_FOUND;
      return 0xffff;
    }
    const uint16_t value = PairValue(page, byte, p[1]);
    // An unmapped pair whose second byte is ASCII gives that byte back to the next call.
    *source += (value || p[1] >= 0x40) ? 2 : 1;
    if (!value) {
      *err = U_INVALID_CHAR_FOUND;
      return 0xffff;
    }
    return value;
  }
  *source += 1;
  if (!page.upper[byte - 0x80]) {
    *err = U_INVALID_CHAR_FOUND;
    return 0xffff;
  }
  return page.upper[byte - 0x80];
}

}  // extern "C"

// Charset detection: the text is tried as each East Asian double-byte code page; a page that
// decodes every byte and turns most of the high bytes into characters of its own script wins.
// Text that none of them reads counts as Western (confidence 10: "fits, nothing more").
struct UCharsetMatch {
  const char* name = "ISO-8859-1";
  int32_t confidence = 10;
};

struct UCharsetDetector {
  const unsigned char* text = nullptr;
  size_t length = 0;
  UCharsetMatch match;
};

namespace {

enum class Script { Han, Kana, Hangul };

bool InScript(uint16_t c, Script script) {
  const bool han = (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf) ||
                   (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef);
  switch (script) {
    case Script::Han:
      return han;
    case Script::Kana:
      return han || (c >= 0x3040 && c <= 0x30ff);
    case Script::Hangul:
      return (c >= 0xac00 && c <= 0xd7a3) || (c >= 0x3130 && c <= 0x318f);
  }
  return false;
}

// Among the most frequent characters of running text in each language: text read with the
// right code page hits them often, text read with a wrong one rarely.
const char16_t kFrequentHan[] =
    u"的一是不了在人有我他这个们中来上大为和国地到以说时要就出也得里后自会年生能子那着下"
    u"过天去对小多然于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最";
const char16_t kFrequentKana[] = u"のにはをたがでてとしれさいなるかもすりまこあうつ日本人";
const char16_t kFrequentHangul[] =
    u"이다는에의가을를고하한지기사로서자도있수대국인어니요다니것들그정시게해것년";

bool frequent(uint16_t c, Script script) {
  const std::u16string_view list = script == Script::Han    ? kFrequentHan
                                   : script == Script::Kana ? kFrequentKana
                                                            : kFrequentHangul;
  return list.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// Percent of double-byte characters in the page's script plus a bonus for frequent ones, or
// -1 if some bytes do not decode.
int ScriptShare(const CodePage& page, Script script, const unsigned char* text, size_t length) {
  size_t pairs = 0, native = 0, common = 0;
  for (size_t i = 0; i < length;) {
    const unsigned byte = text[i];
    if (byte < 0x80) {
      ++i;
    } else if (IsLead(page, byte)) {
      if (i + 1 >= length) return -1;
      const uint16_t value = PairValue(page, byte, text[i + 1]);
      if (!value) return -1;
      ++pairs;
      if (InScript(value, script)) ++native;
      if (frequent(value, script)) ++common;
      i += 2;
    } else if (page.upper[byte - 0x80]) {
      ++i;
    } else {
      return -1;
    }
  }
  return pairs ? static_cast<int>((native * 100 + common * 50) / pairs) : -1;
}

const CodePage* FindPage(const char* name) {
  for (const CodePage& page : kCodePages)
    if (std::strcmp(page.name, name) == 0) return &page;
  return nullptr;
}

}  // namespace

extern "C" {

UCharsetDetector* ucsdet_open(UErrorCode* status) {
  if (!status || U_FAILURE(*status)) return nullptr;
  return new UCharsetDetector;
}

void ucsdet_close(UCharsetDetector* ucsd) {
  delete ucsd;
}

UBool ucsdet_enableInputFilter(UCharsetDetector*, UBool) {
  return 0;
}

void ucsdet_setText(UCharsetDetector* ucsd, const char* text_in, int32_t len, UErrorCode* status) {
  if (!status || U_FAILURE(*status)) return;
  if (!ucsd || (!text_in && len) || len < 0) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  ucsd->text = reinterpret_cast<const unsigned char*>(text_in);
  ucsd->length = static_cast<size_t>(len);
}

const UCharsetMatch* ucsdet_detect(UCharsetDetector* ucsd, UErrorCode* status) {
  if (!status || U_FAILURE(*status)) return nullptr;
  if (!ucsd) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  struct Candidate {
    const char* page;
    const char* name;
    Script script;
  };
  // Simplified Chinese first: GBK decodes much Big5 and Shift_JIS text too, so a tie keeps it.
  static const Candidate candidates[] = {{"windows-936", "GB18030", Script::Han},
                                         {"windows-950", "Big5", Script::Han},
                                         {"windows-932", "Shift_JIS", Script::Kana},
                                         {"windows-949", "EUC-KR", Script::Hangul}};
  ucsd->match = UCharsetMatch{};
  int best = 0;
  for (const Candidate& candidate : candidates) {
    const CodePage* page = FindPage(candidate.page);
    if (!page) continue;
    const int share = ScriptShare(*page, candidate.script, ucsd->text, ucsd->length);
    if (share > best && share >= 50) {
      best = share;
      ucsd->match = UCharsetMatch{candidate.name, share > 150 ? 100 : 25 + share / 2};
    }
  }
  return &ucsd->match;
}

const char* ucsdet_getName(const UCharsetMatch* ucsm, UErrorCode* status) {
  if (!status || U_FAILURE(*status)) return nullptr;
  if (!ucsm) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  return ucsm->name;
}

int32_t ucsdet_getConfidence(const UCharsetMatch* ucsm, UErrorCode* status) {
  if (!status || U_FAILURE(*status)) return 0;
  if (!ucsm) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  return ucsm->confidence;
}

}  // extern "C"
