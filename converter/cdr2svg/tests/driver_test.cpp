// The cdr2svg command's contract: arguments, exit statuses and their texts, and the multi-page
// stream whose every page is a well-formed SVG document.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"

extern "C" int cdr2svg_fuzz_one(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path path = fs::temp_directory_path() / ("cdr2svg-test-" + name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The pages of a multi-page stream, or nothing when the stream is malformed.
std::optional<std::vector<std::string>> SplitStream(const std::string& stream) {
  size_t pos = 0;
  const auto line = [&]() -> std::optional<std::string> {
    const size_t end = stream.find('\n', pos);
    if (end == std::string::npos) return std::nullopt;
    std::string text = stream.substr(pos, end - pos);
    pos = end + 1;
    return text;
  };
  if (line() != "CDR2SVGMP1") return std::nullopt;
  const auto count = line();
  if (!count || count->rfind("PAGES ", 0) != 0) return std::nullopt;
  std::vector<std::string> pages;
  for (unsigned long i = 0, n = std::stoul(count->substr(6)); i < n; ++i) {
    const auto header = line();
    if (!header || header->rfind("PAGE ", 0) != 0) return std::nullopt;
    const size_t length = std::stoul(header->substr(5));
    if (stream.size() - pos < length) return std::nullopt;
    pages.push_back(stream.substr(pos, length));
    pos += length;
  }
  return pages;
}

bool IsSvgDocument(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "page.svg", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  const xmlNode* root = xmlDocGetRootElement(doc);
  const bool ok = root && xmlStrEqual(root->name, BAD_CAST "svg") && root->ns &&
                  xmlStrEqual(root->ns->href, BAD_CAST "http://www.w3.org/2000/svg");
  xmlFreeDoc(doc);
  return ok;
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

RunResult RunWith(std::vector<std::string> args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  RunResult result;
  result.status = cdr2svg::Run(static_cast<int>(argv.size()), argv.data(), result.out, result.err);
  return result;
}

fs::path CorpusDir() {
  return CDR2SVG_CORPUS;
}

std::vector<fs::path> CorpusDrawings() {
  std::vector<fs::path> files;
  if (!fs::is_directory(CorpusDir())) return files;
  for (const auto& entry : fs::directory_iterator(CorpusDir()))
    if (entry.path().extension() == ".cdr") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Cdr2svgCommand, StatusesAndTextsForBadInput) {
  const fs::path text = WriteTemp("plain.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  const fs::path empty = WriteTemp("empty.cdr", {});
  // A RIFF header that names a CorelDRAW version, and nothing after it.
  const fs::path riff_only =
      WriteTemp("riff.cdr", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'C', 'D', 'R', 'D'});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> errors;  // any of these
  };
  const Case cases[] = {
      {"no argument", {"cdr2svg"}, 2, {"usage: cdr2svg FILE.cdr\n"}},
      {"two arguments",
       {"cdr2svg", text.string(), text.string()},
       2,
       {"usage: cdr2svg FILE.cdr\n"}},
      {"a missing file",
       {"cdr2svg", "/nonexistent/drawing.cdr"},
       1,
       {"cannot read /nonexistent/drawing.cdr\n"}},
      {"a text file", {"cdr2svg", text.string()}, 3, {"not a supported CorelDRAW document\n"}},
      {"an empty file", {"cdr2svg", empty.string()}, 3, {"not a supported CorelDRAW document\n"}},
      {"a bare RIFF header",
       {"cdr2svg", riff_only.string()},
       -1,
       {"not a supported CorelDRAW document\n", "parsing the document failed\n",
        "converter produced no output\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunWith(c.args);
    if (c.status >= 0)
      EXPECT_EQ(r.status, c.status);
    else
      EXPECT_TRUE(r.status == 3 || r.status == 4) << r.status;
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), r.err), c.errors.end()) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Cdr2svgCommand, StreamFormat) {
  EXPECT_EQ(cdr2svg::MultiPageStream({"<svg/>", "é"}),
            "CDR2SVGMP1\nPAGES 2\nPAGE 6\n<svg/>PAGE 2\né");
  EXPECT_EQ(cdr2svg::MultiPageStream({}), "CDR2SVGMP1\nPAGES 0\n");
}

TEST(Cdr2svgCommand, EveryCorpusDrawingGivesSvgPages) {
  const std::vector<fs::path> files = CorpusDrawings();
  if (files.empty()) GTEST_SKIP() << "no drawings in " << CorpusDir();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const RunResult r = RunWith({"cdr2svg", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    const auto pages = SplitStream(r.out);
    ASSERT_TRUE(pages.has_value());
    ASSERT_FALSE(pages->empty());
    for (const std::string& page : *pages) EXPECT_TRUE(IsSvgDocument(page)) << page.substr(0, 200);
  }
}

// A drawing cut short anywhere either fails with a parse status or still yields whole pages.
TEST(Cdr2svgCommand, TruncatedDrawingsFailOrGiveReadablePages) {
  const std::vector<fs::path> files = CorpusDrawings();
  if (files.empty()) GTEST_SKIP() << "no drawings in " << CorpusDir();
  const std::vector<uint8_t> whole = ReadBytes(files.front());
  for (const size_t keep : {whole.size() / 2, whole.size() - 1, size_t{4096}}) {
    SCOPED_TRACE(keep);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(keep));
    const cdr2svg::Conversion c = cdr2svg::ConvertDrawing(cut.data(), cut.size());
    if (c.status == 0) {
      const auto pages = SplitStream(c.output);
      ASSERT_TRUE(pages.has_value());
      for (const std::string& page : *pages) EXPECT_TRUE(IsSvgDocument(page));
    } else {
      EXPECT_TRUE(c.status == 3 || c.status == 4) << c.status;
      EXPECT_TRUE(c.output.empty());
    }
  }
}

// Inputs that once broke the fuzz target; each must convert or fail without crashing.
TEST(Cdr2svgCommand, FuzzRegressionsReplay) {
  const fs::path dir = CDR2SVG_REGRESSIONS;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no regression inputs";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> bytes = ReadBytes(entry.path());
    EXPECT_EQ(cdr2svg_fuzz_one(bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
