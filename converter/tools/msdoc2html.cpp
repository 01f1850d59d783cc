// msdoc2html [--text] FILE: converts a Word 97-2003 document for checking by hand.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "msdoc/msdoc.h"

// Exits with 2 for wrong arguments and 1 when the file cannot be opened or parsed.
int main(int argc, char** argv) {
  bool text = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0) {
      text = true;
    } else if (!path) {
      path = argv[i];
    } else {
      // A second file name clears the path, which leads to the usage message. Without the break, a
      // third name would be accepted as the file.
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: msdoc2html [--text] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "msdoc2html: cannot open %s\n", path);
    return 1;
  }
  // The extra parentheses keep this from being read as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  auto doc = velarix::msdoc::ParseDocument(bytes);
  if (!doc) {
    std::fprintf(stderr, "msdoc2html: %s: %s\n", path, doc.error().message.c_str());
    return 1;
  }
  const std::string out =
      text ? velarix::msdoc::RenderText(*doc) : velarix::msdoc::RenderHtml(*doc);
  // Written by length, so a zero byte would not cut the output short.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
