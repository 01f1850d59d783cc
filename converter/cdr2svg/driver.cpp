/*
 * Turns one drawing into a stream of SVG pages and wraps that as a command. Run loads the file and
 * hands its bytes to ConvertDrawing, which has libcdr draw into librevenge's SVG generator and
 * gives the collected pages to MultiPageStream. Failures come back as a status with an error line
 * and empty output.
 */
#include "driver.h"

#include <libcdr/libcdr.h>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <exception>
#include <limits>

namespace cdr2svg {

Conversion ConvertDrawing(const uint8_t* data, size_t size) {
  Conversion result;
  const auto fail = [&](int status, const char* text) {
    result.status = status;
    result.output.clear();
    result.error = std::string(text) + "\n";
    return result;
  };
  // The stream below takes an unsigned length, so a larger size would be cut short by the cast.
  if (size == 0 || size > std::numeric_limits<unsigned>::max())
    return fail(kUnsupported, "not a supported CorelDRAW document");
  // libcdr reports most faults by return value, but its readers and the containers under it
  // may also throw (bad_alloc included); all of that is a failed parse.
  try {
    librevenge::RVNGStringStream input(data, static_cast<unsigned>(size));
    if (!libcdr::CDRDocument::isSupported(&input))
      return fail(kUnsupported, "not a supported CorelDRAW document");
    librevenge::RVNGStringVector svg_pages;
    librevenge::RVNGSVGDrawingGenerator generator(svg_pages, "");
    // The support check may have moved the read position, and parse has to start at the first
    // byte.
    input.seek(0, librevenge::RVNG_SEEK_SET);
    if (!libcdr::CDRDocument::parse(&input, &generator))
      return fail(kParseFailed, "parsing the document failed");
    std::vector<std::string> pages;
    pages.reserve(svg_pages.size());
    // Empty pages are dropped, so the PAGES count covers only pages that are written.
    for (unsigned i = 0; i < svg_pages.size(); ++i)
      if (!svg_pages[i].empty()) pages.emplace_back(svg_pages[i].cstr(), svg_pages[i].size());
    if (pages.empty()) return fail(kParseFailed, "converter produced no output");
    result.output = MultiPageStream(pages);
  } catch (...) {
    return fail(kParseFailed, "parsing the document failed");
  }
  return result;
}

std::string MultiPageStream(const std::vector<std::string>& pages) {
  size_t total = 32;
  for (const std::string& page : pages) total += page.size() + 32;
  std::string out;
  out.reserve(total);
  out += "CDR2SVGMP1\nPAGES ";
  out += std::to_string(pages.size());
  out += '\n';
  for (const std::string& page : pages) {
    out += "PAGE ";
    // The length counts bytes and nothing separates pages: "<svg/>" becomes "PAGE 6", a line
    // break, those six bytes, then the next PAGE line.
    out += std::to_string(page.size());
    out += '\n';
    out += page;
  }
  return out;
}

int Run(int argc, const char* const* argv, std::string& out, std::string& err) {
  out.clear();
  err.clear();
  if (argc != 2) {
    err = "usage: cdr2svg FILE.cdr\n";
    return kUsage;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(argv[1], bytes)) {
    err = std::string("cannot read ") + argv[1] + "\n";
    return kUnreadable;
  }
  Conversion conversion = ConvertDrawing(bytes.data(), bytes.size());
  out = std::move(conversion.output);
  err = std::move(conversion.error);
  return conversion.status;
}

}  // namespace cdr2svg
