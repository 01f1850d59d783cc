// metafile2svg [--info | --time N] FILE: a WMF, EMF or EMF+ picture as one SVG document on
// standard output; with --info what the drawing holds, with --time the median time of N
// whole conversions (parse and SVG) in milliseconds, for the benches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "metafile/metafile.h"

// Returns 2 for a wrong command line and 1 for a file that cannot be opened. If both options are
// given, --time wins, as its branch returns first.
int main(int argc, char** argv) {
  bool info = false;
  int runs = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--info") == 0) {
      info = true;
    } else if (std::strcmp(argv[i], "--time") == 0 && i + 1 < argc) {
      // atoi gives 0 for a word that is not a number, which the clamp raises to 1, so a runs value
      // above 0 also tells that --time was given.
      runs = std::clamp(std::atoi(argv[++i]), 1, 1000);
    } else if (!path) {
      path = argv[i];
    } else {
      // A second file name clears the first, so the check below prints the usage.
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: metafile2svg [--info | --time N] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "metafile2svg: cannot open %s\n", path);
    return 1;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // The file is already in memory, so reading it is not part of the time.
  if (runs > 0) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto d = velarix::metafile::Parse(bytes);
      if (d) (void)velarix::metafile::RenderSvg(*d);
      // The clock is read while d is still alive, so freeing the parsed drawing is not counted.
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(ms.begin(), ms.end());
    // For an even number of runs this is the upper of the two middle times: 4 runs print the third
    // smallest.
    std::printf("%.3f\n", ms[ms.size() / 2]);
    return 0;
  }
  auto drawing = velarix::metafile::Parse(bytes);
  if (!drawing) {
    std::fprintf(stderr, "metafile2svg: %s: %s\n", path, drawing.error().message.c_str());
    return 1;
  }
  if (info) {
    size_t shapes = 0, texts = 0, images = 0;
    // Clips are not counted here, since the drawing keeps them in a list of their own.
    for (const auto& e : drawing->elements) {
      if (e.kind == velarix::metafile::Element::kShape) ++shapes;
      if (e.kind == velarix::metafile::Element::kText) ++texts;
      if (e.kind == velarix::metafile::Element::kImage) ++images;
    }
    std::printf("size %.2f x %.2f px, view %.2f %.2f %.2f %.2f, %s%s\n", drawing->width,
                drawing->height, drawing->view_x, drawing->view_y, drawing->view_w, drawing->view_h,
                drawing->emf_plus ? "EMF+" : "GDI", drawing->truncated ? ", truncated" : "");
    std::printf("shapes %zu, texts %zu, images %zu, clips %zu, content %s\n", shapes, texts, images,
                drawing->clips.size(), velarix::metafile::HasContent(*drawing) ? "yes" : "no");
    return 0;
  }
  const std::string svg = velarix::metafile::RenderSvg(*drawing);
  std::fwrite(svg.data(), 1, svg.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
