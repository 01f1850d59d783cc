// The ICU stand-in decodes the code pages CorelDRAW text uses and guesses East Asian text.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <string>
#include <vector>

namespace {

// Records each failed step as -1, so failures show up in order among the characters. The loop ends
// only because ucnv_getNextUChar moves src forward on failure as well as on success.
std::vector<UChar32> decode(const char* page, const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(page, &status);
  EXPECT_TRUE(U_SUCCESS(status) && conv) << page;
  std::vector<UChar32> out;
  const char* src = bytes.data();
  const char* end = src + bytes.size();
  while (conv && src < end) {
    // Cleared for each character so that one bad sequence yields a single -1 and does not mark the
    // characters after it.
    status = U_ZERO_ERROR;
    const UChar32 c = ucnv_getNextUChar(conv, &src, end, &status);
    out.push_back(U_SUCCESS(status) ? c : -1);
  }
  ucnv_close(conv);
  return out;
}

TEST(IcuShim, DecodesCodePages) {
  struct Case {
    const char* page;
    std::string bytes;
    std::vector<UChar32> chars;
  };
  // The UTF-16LE bytes contain zeros and so need an explicit length. Their last four form the pair
  // 0xd83d 0xde00: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, one character from two units.
  const Case cases[] = {
      {"windows-936", "\xd6\xd0\xce\xc4 A", {0x4e2d, 0x6587, ' ', 'A'}},  // 中文
      {"windows-950", "\xa4\xa4\xa4\xe5", {0x4e2d, 0x6587}},              // 中文
      {"windows-932", "\x93\xfa\x96\x7b\xb1", {0x65e5, 0x672c, 0xff71}},  // 日本ｱ
      {"windows-949", "\xc7\xd1\xb1\xdb", {0xd55c, 0xae00}},              // 한글
      {"windows-1251", "\xcf\xf0\xe8", {0x41f, 0x440, 0x438}},            // При
      {"windows-1252", "\x80\xe9", {0x20ac, 0xe9}},
      {"UTF-16LE", std::string("A\0\x3d\xd8\x00\xde", 6), {'A', 0x1f600}},
      // A lead byte with nothing after it, an unmapped pair: failures, not characters.
      {"windows-936", "A\xd6", {'A', -1}},
      {"windows-1253", "\xaa", {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(decode(c.page, c.bytes), c.chars);
  }
  // An unknown page must report both ways, by a null converter and by a failing status.
  UErrorCode status = U_ZERO_ERROR;
  EXPECT_EQ(ucnv_open("windows-9999", &status), nullptr);
  EXPECT_TRUE(U_FAILURE(status));
}

TEST(IcuShim, GuessesEastAsianText) {
  struct Case {
    std::string text;
    std::string name;
    // True when the confidence must exceed 10. The ASCII case still has to name a charset, but
    // with a confidence of 10 or less.
    bool confident;
  };
  const Case cases[] = {
      {"\xce\xd2\xc3\xc7\xb5\xc4\xd6\xd0\xb9\xfa\xca\xc7\xd2\xbb\xb8\xf6\xb4\xf3\xb9\xfa\xa3\xac"
       "\xd5\xe2\xca\xc7\xce\xd2\xb5\xc4\xc5\xf3\xd3\xd1",
       "GB18030", true},  // 我们的中国是一个大国，这是我的朋友
      {"\x93\xfa\x96\x7b\x82\xcc\x8e\xf1\x93\x73\x82\xcd\x93\x8c\x8b\x9e\x82\xc5\x82\xb7\x81\x42"
       "\x82\xb1\x82\xea\x82\xcd\x83\x65\x83\x58\x83\x67\x82\xc5\x82\xb7",
       "Shift_JIS", true},  // 日本の首都は東京です。これはテストです
      {"\xb4\xeb\xc7\xd1\xb9\xce\xb1\xb9\xc0\xc7\x20\xbc\xf6\xb5\xb5\xb4\xc2\x20\xbc\xad\xbf\xef"
       "\xc0\xd4\xb4\xcf\xb4\xd9",
       "EUC-KR", true},  // 대한민국의 수도는 서울입니다
      {"plain ASCII text", "ISO-8859-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&status);
    ucsdet_setText(det, c.text.data(), static_cast<int32_t>(c.text.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(det, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Name and confidence are read before ucsdet_close, since in ICU a match belongs to its
    // detector.
    EXPECT_EQ(std::string(ucsdet_getName(match, &status)), c.name);
    EXPECT_EQ(ucsdet_getConfidence(match, &status) > 10, c.confident);
    ucsdet_close(det);
  }
}

}  // namespace
