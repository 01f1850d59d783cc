// pptfixtures OUTDIR: writes the small PowerPoint files the page's end-to-end tests open.
// many.ppt (10,000 slides, about 3 MB) is kept gzipped: `gzip -9n many.ppt`.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ppt_writer.h"

namespace {

using namespace velarix::testing;

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Every box has the same left and right edges and is 400 high, so callers keep boxes apart through
// top alone: tops of 400 and 1000 give 400-800 and 1000-1400.
TestShape TextBox(const std::u16string& text, int32_t top, uint32_t link = 0) {
  TestShape s;
  s.type = 202;
  s.left = 576;
  s.right = 5000;
  s.top = top;
  s.bottom = top + 400;
  s.text = text;
  s.link = link;
  return s;
}

// Text links with every kind of target the viewer's link rule sorts.
TestDeck Links() {
  TestDeck d;
  // The number before each target is the one passed to TextBox as link. Numbering starts at 1,
  // apart from TextBox's default of 0.
  d.links = {{1, u"javascript:alert(document.domain)"},
             {2, u"https://example.com/web"},
             {3, u"file:///etc/passwd"},
             {4, u"#slide3"}};
  TestSlide s;
  s.shapes = {TextBox(u"Script link", 400, 1), TextBox(u"Web link", 1000, 2),
              TextBox(u"File link", 1600, 3), TextBox(u"Slide link", 2200, 4)};
  // A shape with neither text nor link. It starts at 3000, clear of the last text box, which ends
  // at 2600.
  TestShape rect;
  rect.left = 3000;
  rect.right = 4000;
  rect.top = 3000;
  rect.bottom = 3600;
  rect.props = {{0x181, 0x000000FF}};
  s.shapes.push_back(rect);
  d.slides.push_back(s);
  return d;
}

// Many slides, each saying its number.
TestDeck Long(int count) {
  TestDeck d;
  // Counts from 1, so the slide at index 0 reads "Slide number 1".
  for (int i = 1; i <= count; ++i) {
    TestSlide s;
    std::u16string text = u"Slide number ";
    // Decimal digits are ASCII, so each char widens directly to one UTF-16 unit.
    for (char c : std::to_string(i)) text.push_back(static_cast<char16_t>(c));
    s.shapes = {TextBox(text, 1800)};
    d.slides.push_back(s);
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pptfixtures OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The files are built and written in turn, and the first failure skips the rest, so the large
  // deck is not built once an earlier write has failed.
  const bool ok = Write(dir + "/links.ppt", BuildDeck(Links()).File()) &&
                  Write(dir + "/long.ppt", BuildDeck(Long(300)).File()) &&
                  Write(dir + "/many.ppt", BuildDeck(Long(10000)).File());
  if (!ok) {
    std::fprintf(stderr, "pptfixtures: cannot write to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
