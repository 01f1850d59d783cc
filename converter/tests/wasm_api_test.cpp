// The C interface the page calls, exercised natively (under the sanitizers in Debug).
#include "msdoc/wasm_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/cfb_writer.h"
#include "tests/doc_writer.h"

namespace {

using velarix::testing::CfbWriter;
using velarix::testing::DocWriter;

// The length comes from the interface, not from a terminator, and the copy stays valid after
// msdoc_free_result.
std::string Html() {
  return std::string(msdoc_html(), msdoc_html_len());
}
std::string Css() {
  return std::string(msdoc_css(), msdoc_css_len());
}
std::string Err() {
  return std::string(msdoc_error(), msdoc_error_len());
}

// Follows the order the interface needs: allocate, fill, then convert with that same pointer and
// size. A failed allocation gives -1, which differs from both results the tests expect of
// msdoc_convert, 0 and 1.
int32_t Convert(const std::vector<uint8_t>& file) {
  uint8_t* p = msdoc_alloc(static_cast<uint32_t>(file.size()));
  if (!p) return -1;
  // An empty vector may have a null data(), and memcpy must not get a null pointer even for zero
  // bytes.
  if (!file.empty()) std::memcpy(p, file.data(), file.size());
  return msdoc_convert(p, static_cast<uint32_t>(file.size()));
}

// The angle brackets are there so that the HTML check can see them escaped.
DocWriter Hello(bool encrypted = false) {
  DocWriter d;
  d.pieces = {{u"Hello <world>\r", false}};
  d.encrypted = encrypted;
  return d;
}

TEST(WasmApi, ConvertsAndHandsOutHtmlAndCss) {
  ASSERT_EQ(Convert(Hello().Build()), 0) << Err();
  EXPECT_NE(Html().find("Hello &lt;world&gt;"), std::string::npos) << Html();
  EXPECT_NE(Html().find("msdoc-root"), std::string::npos);
  EXPECT_NE(Css().find(".msdoc-paragraph"), std::string::npos);
  EXPECT_EQ(Err(), "");
  msdoc_free_result();
  EXPECT_EQ(msdoc_html_len(), 0u);
  EXPECT_EQ(msdoc_css_len(), 0u);
}

TEST(WasmApi, FailuresCarryTheReasonAndNoDocument) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  };
  const Case cases[] = {
      {"encrypted", Hello(true).Build(), "encrypted"},
      {"empty", {}, ""},
      {"not a compound file", {'P', 'K', 3, 4, 0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    // The result must be exactly 1. For the empty file this also requires msdoc_alloc(0) to return
    // a non-null pointer, since Convert would otherwise give -1.
    ASSERT_EQ(Convert(c.file), 1) << c.name;
    EXPECT_NE(Err().find(c.reason), std::string::npos) << c.name << ": " << Err();
    EXPECT_FALSE(Err().empty()) << c.name;
    EXPECT_EQ(msdoc_html_len(), 0u) << c.name;
    msdoc_free_result();
  }
}

TEST(WasmApi, AFailureAfterASuccessLeavesNoStaleDocument) {
  ASSERT_EQ(Convert(Hello().Build()), 0);
  // Nothing is released between the two conversions, so the failing one has to clear the first
  // document itself.
  ASSERT_EQ(Convert(Hello(true).Build()), 1);
  EXPECT_EQ(msdoc_html_len(), 0u);
  msdoc_free_result();
}

// A one-paragraph document with two embedded objects: a PDF, and a Word 97 document whose
// contents are not extracted.
std::vector<uint8_t> WithObjects() {
  std::vector<uint8_t> table;
  // WordDocument also fills table, so it has to run before table is added as a stream.
  const std::vector<uint8_t> word = Hello().WordDocument(table);
  CfbWriter w;
  w.AddStream("WordDocument", word);
  w.AddStream("1Table", table);
  w.AddStorage("ObjectPool");
  // The number in the storage name reappears in the attachment name: _5 becomes "Embedded object
  // 5.pdf".
  w.AddStorage("ObjectPool/_5");
  w.AddStream("ObjectPool/_5/CONTENTS", std::string("%PDF-1.4 body"));
  w.AddStorage("ObjectPool/_6");
  w.AddStream("ObjectPool/_6/WordDocument", std::string("legacy"));
  return w.Build().bytes;
}

TEST(WasmApi, HandsOutAttachmentsUntilReleased) {
  ASSERT_EQ(Convert(WithObjects()), 0) << Err();
  ASSERT_EQ(msdoc_attachment_count(), 2u);
  EXPECT_EQ(std::string(msdoc_attachment_name(0), msdoc_attachment_name_len(0)),
            "Embedded object 5.pdf");
  ASSERT_NE(msdoc_attachment_data(0), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msdoc_attachment_data(0)),
                        msdoc_attachment_data_len(0)),
            "%PDF-1.4 body");
  EXPECT_EQ(std::string(msdoc_attachment_name(1), msdoc_attachment_name_len(1)),
            "Embedded object 6.doc");
  // An object that is not extracted still counts and has a name, but its data is null with length
  // 0, so a caller has to test the pointer.
  EXPECT_EQ(msdoc_attachment_data(1), nullptr);
  EXPECT_EQ(msdoc_attachment_data_len(1), 0u);
  EXPECT_NE(Html().find("data-msdoc-attachment=\"1\">Embedded object 6.doc<"), std::string::npos)
      << Html();
  // With two attachments, 2 is the first index out of range. 0xFFFFFFFF is the largest index and
  // would slip past a bounds check that computes i + 1.
  for (uint32_t i : {2u, 0xFFFFFFFFu}) {
    EXPECT_EQ(msdoc_attachment_name(i), nullptr) << i;
    EXPECT_EQ(msdoc_attachment_name_len(i), 0u) << i;
    EXPECT_EQ(msdoc_attachment_data(i), nullptr) << i;
    EXPECT_EQ(msdoc_attachment_data_len(i), 0u) << i;
  }

  msdoc_free_result();
  EXPECT_EQ(msdoc_attachment_count(), 0u);
  EXPECT_EQ(msdoc_attachment_name(0), nullptr);
  EXPECT_EQ(msdoc_attachment_data_len(0), 0u);

  ASSERT_EQ(Convert(WithObjects()), 0);
  // Allocating the next input is enough to drop the attachments, before any conversion runs, so
  // callers must copy what they need first.
  ASSERT_NE(msdoc_alloc(4), nullptr);
  EXPECT_EQ(msdoc_attachment_count(), 0u) << "the next input drops them";
  ASSERT_EQ(Convert(Hello().Build()), 0);
  EXPECT_EQ(msdoc_attachment_count(), 0u) << "a document without objects";
  msdoc_free_result();
}

TEST(WasmApi, RefusesABufferItDidNotHandOut) {
  const std::vector<uint8_t> file = Hello().Build();
  // The live buffer has the same size as the file, so only the pointer can be the reason for the
  // refusal below.
  ASSERT_NE(msdoc_alloc(static_cast<uint32_t>(file.size())), nullptr);
  EXPECT_EQ(msdoc_convert(file.data(), static_cast<uint32_t>(file.size())), 1);
  uint8_t* p = msdoc_alloc(4);
  ASSERT_NE(p, nullptr);
  // The pointer is right this time; 5 is one byte more than the 4 allocated.
  EXPECT_EQ(msdoc_convert(p, 5), 1) << "longer than allocated";
  msdoc_free_result();
}

}  // namespace
