// msppt2svg [--text] FILE: a PowerPoint 97-2003 presentation as one HTML page of SVG slides
// (or its slide text), for checking by hand.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "msppt/msppt.h"

int main(int argc, char** argv) {
  bool text = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0) {
      text = true;
    } else if (!path) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: msppt2svg [--text] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "msppt2svg: cannot open %s\n", path);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  auto pres = velarix::msppt::ParsePresentation(bytes);
  if (!pres) {
    std::fprintf(stderr, "msppt2svg: %s: %s\n", path, pres.error().message.c_str());
    return 1;
  }
  std::string out;
  if (text) {
    out = velarix::msppt::RenderText(*pres);
  } else {
    // One page holding every slide, pictures inline, to open in a browser.
    out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>" +
          velarix::msppt::SlideCss() +
          "body{background:#888}.pptjs-slide{margin:10px auto}</style></head><body>\n";
    for (size_t i = 0; i < pres->slides.size(); ++i) {
      out += velarix::msppt::RenderSlideSvg(*pres, i, velarix::msppt::PictureMode::kInline);
      out += "\n";
    }
    out += "</body></html>\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
