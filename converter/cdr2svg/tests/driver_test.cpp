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

#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

#include <memory>

#include "driver.h"

// The fuzz target's entry point, linked in under its C name; FuzzRegressionsReplay feeds it stored
// inputs.
extern "C" int cdr2svg_fuzz_one(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  // Binary mode and istreambuf_iterator take the bytes as they are, with no newline translation or
  // skipped whitespace. A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path depends on the name alone, so two files needed at the same time must have different
// names, while a later run overwrites what an earlier one left.
fs::path WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path path = fs::temp_directory_path() / ("cdr2svg-test-" + name);
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before the path is handed out.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The pages of a multi-page stream, or nothing when the stream is malformed.
std::optional<std::vector<std::string>> SplitStream(const std::string& stream) {
  // Shared by the line reader and the page loop: it stands at the first byte not yet consumed, and
  // never goes past the end of the stream.
  size_t pos = 0;
  const auto line = [&]() -> std::optional<std::string> {
    const size_t end = stream.find('\n', pos);
    if (end == std::string::npos) return std::nullopt;
    std::string text = stream.substr(pos, end - pos);
    pos = end + 1;
    return text;
  };
  // An absent line compares unequal to the text, so an empty stream is refused here too.
  if (line() != "CDR2SVGMP1") return std::nullopt;
  const auto count = line();
  if (!count || count->rfind("PAGES ", 0) != 0) return std::nullopt;
  std::vector<std::string> pages;
  // The count is what follows the six characters of "PAGES ", so "PAGES 2" gives 2.
  for (unsigned long i = 0, n = std::stoul(count->substr(6)); i < n; ++i) {
    const auto header = line();
    if (!header || header->rfind("PAGE ", 0) != 0) return std::nullopt;
    const size_t length = std::stoul(header->substr(5));
    // Since pos is at most the stream's size, the subtraction cannot wrap; pos + length could,
    // with a huge length.
    if (stream.size() - pos < length) return std::nullopt;
    pages.push_back(stream.substr(pos, length));
    // No separator follows a page's bytes, so the next "PAGE " header starts right here.
    pos += length;
  }
  return pages;
}

bool IsSvgDocument(const std::string& text) {
  // Parser messages are switched off because the result alone is tested, and the network is off so
  // that a page cannot make the test fetch anything.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "page.svg", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  const xmlNode* root = xmlDocGetRootElement(doc);
  // The namespace counts as well as the name: a bare <svg> without xmlns parses but is not
  // accepted as an SVG document.
  const bool ok = root && xmlStrEqual(root->name, BAD_CAST "svg") && root->ns &&
                  xmlStrEqual(root->ns->href, BAD_CAST "http://www.w3.org/2000/svg");
  // The root node belongs to the document, so the verdict has to be computed before this frees
  // both.
  xmlFreeDoc(doc);
  return ok;
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Calls the command in-process. The first argument stands for the program name, as in a real argv,
// so a call with one file passes two strings.
RunResult RunWith(std::vector<std::string> args) {
  std::vector<const char*> argv;
  // The pointers refer into args, which is this function's own copy and is not changed again
  // before Run returns.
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
  // Iterating over a missing directory would throw; an empty list lets the callers skip their test
  // instead.
  if (!fs::is_directory(CorpusDir())) return files;
  for (const auto& entry : fs::directory_iterator(CorpusDir()))
    if (entry.path().extension() == ".cdr") files.push_back(entry.path());
  // Directory order is unspecified. Sorting makes files.front(), which the truncation test cuts
  // up, the same drawing on every run.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Cdr2svgCommand, StatusesAndTextsForBadInput) {
  const fs::path text = WriteTemp("plain.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  const fs::path empty = WriteTemp("empty.cdr", {});
  // A RIFF header that names a CorelDRAW version, and nothing after it.
  const fs::path riff_only =
      WriteTemp("riff.cdr", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'C', 'D', 'R', 'D'});
  // One command line with what it must give. A status of -1 means that either 3 or 4 will do, and
  // the error text must equal one of those listed, to the byte.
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
  // The bare RIFF header is the one case with a loose status: the test leaves open at which stage
  // the conversion gives up on it, but it has to fail with one of the known texts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunWith(c.args);
    if (c.status >= 0)
      EXPECT_EQ(r.status, c.status);
    else
      EXPECT_TRUE(r.status == 3 || r.status == 4) << r.status;
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), r.err), c.errors.end()) << r.err;
    // A failed run must leave standard output empty, so a caller never sees the start of a stream.
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Cdr2svgCommand, StreamFormat) {
  // Lengths are bytes, not characters: "<svg/>" is 6, and the single letter é is 2 in UTF-8. The
  // second header follows the first page directly.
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
    // ASSERT leaves the test at the first drawing that fails, because the checks below need a
    // stream to look at. The trace names the drawing.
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
  // Cuts at the middle, just before the last byte, and at a fixed 4096 bytes, so that both early
  // and late parts of the file go missing.
  for (const size_t keep : {whole.size() / 2, whole.size() - 1, size_t{4096}}) {
    SCOPED_TRACE(keep);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(keep));
    const cdr2svg::Conversion c = cdr2svg::ConvertDrawing(cut.data(), cut.size());
    // Success is allowed after a cut, but then the stream must split fully and its pages must
    // parse; on failure there must be no output at all.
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

// ---- A version 16+ package rewritten so that its pages' lists live in a data file.

struct Entry {
  std::string name;
  std::string data;
};

// Uses librevenge's own structured-stream support as the ZIP reader, so the members come out
// already decompressed and in the order the stream lists them.
std::vector<Entry> Unpack(const std::vector<uint8_t>& zip) {
  librevenge::RVNGStringStream input(zip.data(), static_cast<unsigned>(zip.size()));
  std::vector<Entry> entries;
  for (unsigned i = 0; i < input.subStreamCount(); ++i) {
    const char* name = input.subStreamName(i);
    // The sub-stream is handed over to the caller, hence the unique_ptr. A member that cannot be
    // opened stays in the list with empty data.
    std::unique_ptr<librevenge::RVNGInputStream> part(input.getSubStreamByName(name));
    std::string data;
    if (part) {
      // The size is found by seeking to the end and asking for the position; the second seek is
      // needed so that the read starts at the first byte.
      part->seek(0, librevenge::RVNG_SEEK_END);
      const unsigned long size = static_cast<unsigned long>(part->tell());
      part->seek(0, librevenge::RVNG_SEEK_SET);
      unsigned long got = 0;
      const unsigned char* bytes = part->read(size, got);
      data.assign(reinterpret_cast<const char*>(bytes), got);
    }
    entries.push_back({name, data});
  }
  return entries;
}

// The CRC-32 that ZIP records, worked out bit by bit without a table. Empty data leaves the start
// value untouched, and the final inversion turns it into 0.
uint32_t Crc32Of(const std::string& data) {
  uint32_t crc = 0xffffffffu;
  for (const unsigned char c : data) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in for a set bit and left out for a clear one, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Low byte first, as both ZIP and RIFF store numbers: 0x0102 is appended as 02 01. Bits above the
// sixteenth are dropped.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}
// Reads back what Put32 writes. The casts through unsigned char stop bytes from 0x80 up being
// sign-extended into the higher bits. The caller must see to it that at + 3 is inside the string.
uint32_t Get32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// A ZIP of stored entries.
std::vector<uint8_t> Pack(const std::vector<Entry>& entries) {
  std::string out;
  std::string directory;
  for (const Entry& e : entries) {
    // Taken before anything of this entry is appended, since the central directory must point at
    // the start of its local header.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32Of(e.data);
    // The 26 bytes that a local header and a central directory record have in common, built once
    // so that the two cannot disagree.
    std::string common;
    Put16(common, 20);  // version needed
    Put16(common, 0);   // flags
    Put16(common, 0);   // stored
    Put32(common, 0);   // time and date
    Put32(common, crc);
    // Compressed and uncompressed size, equal because the data is stored as it is.
    Put32(common, static_cast<uint32_t>(e.data.size()));
    Put32(common, static_cast<uint32_t>(e.data.size()));
    Put16(common, static_cast<uint32_t>(e.name.size()));
    Put16(common, 0);  // extra
    Put32(out, 0x04034b50);
    out += common + e.name + e.data;
    Put32(directory, 0x02014b50);
    Put16(directory, 20);  // made by
    directory += common;
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += e.name;
  }
  // The directory's offset must be taken before the directory is appended.
  const uint32_t at = static_cast<uint32_t>(out.size());
  out += directory;
  // The end record: two disk numbers, the entry count twice, the directory's size and offset, and
  // an empty archive comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, at);
  Put16(out, 0);
  return {out.begin(), out.end()};
}

// Moves every top-level page list of content/root.dat into the package's last data file and
// leaves a 16-byte redirect in its place, as version 16+ packages may store lists.
// With `loop`, one more page list follows whose body holds a redirect to that body itself.
std::vector<uint8_t> WithRedirectedPages(const std::vector<uint8_t>& zip, int* moved,
                                         bool loop = false) {
  // The pointers that find returns reach into this vector, so no entry may be added or removed
  // until Pack has run.
  std::vector<Entry> entries = Unpack(zip);
  const auto find = [&](const std::string& name) -> Entry* {
    for (Entry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  };
  Entry* root = find("content/root.dat");
  Entry* list = find("content/dataFileList.dat");
  // An empty result tells the caller that the package does not have the expected parts.
  if (!root || !list) return {};
  std::vector<std::string> names;
  // Splits the list into lines. A last line without a newline is still taken, and end + 1 then
  // goes past the size and ends the loop.
  for (size_t from = 0; from <= list->data.size();) {
    const size_t end = std::min(list->data.find('\n', from), list->data.size());
    if (end > from) names.push_back(list->data.substr(from, end - from));
    from = end + 1;
  }
  Entry* target = names.empty() ? nullptr : find("content/data/" + names.back());
  if (!target) return {};
  // A redirect names its data file by position in the list, counting from 0: with three names the
  // last one is 2.
  const uint32_t stream = static_cast<uint32_t>(names.size() - 1);
  // The RIFF tag, the size and the form type are kept; the size is put right at the end.
  std::string rewritten = root->data.substr(0, 12);
  *moved = 0;
  for (size_t at = 12; at + 8 <= root->data.size();) {
    const uint32_t size = Get32(root->data, at + 4);
    // RIFF pads a chunk to an even length without counting the pad: a chunk of size 5 takes 8 + 5
    // + 1 = 14 bytes.
    const size_t next = at + 8 + size + (size & 1);
    if (root->data.compare(at, 4, "LIST") == 0 && root->data.compare(at + 8, 4, "page") == 0) {
      const uint32_t offset = static_cast<uint32_t>(target->data.size());
      // The copied body starts with the list type "page", which the size in the LIST header counts
      // in.
      target->data += root->data.substr(at + 8, size);
      // Keeps the next body appended here at an even offset. The pad is not part of the length in
      // the redirect.
      if (target->data.size() & 1) target->data += '\0';
      rewritten += "LIST";
      // The redirect is a LIST of 16 bytes: data file number, body length, body offset and a zero.
      // The number sits where an ordinary list has its type.
      Put32(rewritten, 16);
      Put32(rewritten, stream);
      Put32(rewritten, size);
      Put32(rewritten, offset);
      Put32(rewritten, 0);
      ++*moved;
    } else {
      rewritten += root->data.substr(at, next - at);
    }
    at = next;
  }
  if (loop) {
    // Taken before the body is appended, so the redirect written into the body points at the
    // body's own first byte.
    const uint32_t offset = static_cast<uint32_t>(target->data.size());
    std::string body = "page";
    body += "LIST";
    Put32(body, 16);
    Put32(body, stream);
    // The length of the body being built: 4 for "page", 8 for the inner LIST header and 16 for the
    // redirect.
    Put32(body, 28);
    Put32(body, offset);
    Put32(body, 0);
    target->data += body;
    rewritten += "LIST";
    Put32(rewritten, 16);
    Put32(rewritten, stream);
    Put32(rewritten, static_cast<uint32_t>(body.size()));
    Put32(rewritten, offset);
    Put32(rewritten, 0);
  }
  std::string size;
  // A RIFF size leaves out the 8 bytes of the tag and the size field itself.
  Put32(size, static_cast<uint32_t>(rewritten.size() - 8));
  rewritten.replace(4, 4, size);
  root->data = rewritten;
  return Pack(entries);
}

TEST(Cdr2svgCommand, PageListsKeptInADataFileAreRead) {
  const fs::path file = CorpusDir() / "MultiPage.cdr";
  ASSERT_TRUE(fs::exists(file)) << file;
  const std::vector<uint8_t> original = ReadBytes(file);
  int moved = 0;
  const std::vector<uint8_t> redirected = WithRedirectedPages(original, &moved);
  ASSERT_FALSE(redirected.empty());
  // With at least two lists moved, a reader that mixed up offsets or page order would show in the
  // comparison below.
  ASSERT_GE(moved, 2);
  const cdr2svg::Conversion plain = cdr2svg::ConvertDrawing(original.data(), original.size());
  const cdr2svg::Conversion moved_ = cdr2svg::ConvertDrawing(redirected.data(), redirected.size());
  ASSERT_EQ(plain.status, 0) << plain.error;
  ASSERT_EQ(moved_.status, 0) << moved_.error;
  const auto pages = SplitStream(plain.output);
  const auto movedPages = SplitStream(moved_.output);
  ASSERT_TRUE(pages && movedPages);
  // Moving the lists must not change a single byte of the pages.
  EXPECT_EQ(*movedPages, *pages);
}

// A list whose body redirects to itself ends (nesting and copied bytes are bounded) and the
// drawing's real pages still come out.
TEST(Cdr2svgCommand, SelfReferringRedirectedListsEnd) {
  const std::vector<uint8_t> original = ReadBytes(CorpusDir() / "MultiPage.cdr");
  int moved = 0;
  const std::vector<uint8_t> redirected = WithRedirectedPages(original, &moved, true);
  ASSERT_FALSE(redirected.empty());
  const cdr2svg::Conversion c = cdr2svg::ConvertDrawing(redirected.data(), redirected.size());
  ASSERT_EQ(c.status, 0) << c.error;
  const auto pages = SplitStream(c.output);
  ASSERT_TRUE(pages);
  // A lower bound, because the added list may or may not come out as a page of its own.
  EXPECT_GE(pages->size(), 2u);
}

// Inputs that once broke the fuzz target; each must convert or fail without crashing.
TEST(Cdr2svgCommand, FuzzRegressionsReplay) {
  const fs::path dir = CDR2SVG_REGRESSIONS;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no regression inputs";
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Subdirectories and dot files, such as a placeholder that keeps the directory in version
    // control, are not inputs.
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> bytes = ReadBytes(entry.path());
    EXPECT_EQ(cdr2svg_fuzz_one(bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
