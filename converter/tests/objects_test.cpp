/*
 * Builds small compound files in memory and checks what ReadEmbeddedObjects makes of the objects
 * below ObjectPool. A test describes its streams, PoolFile lays them out under ObjectPool, Read
 * opens the resulting bytes, and ExpectObjects compares ids, names and data in order. Native and
 * CompObj make the contents of object streams, and Native can also write lengths that disagree
 * with its data. In the damage cases an object loses its name or its data but keeps its place in
 * the list.
 */
#include "ole/objects.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/cfb_writer.h"

namespace velarix::ole {
namespace {

using velarix::testing::CfbWriter;
using Data = std::vector<uint8_t>;

Data Text(const std::string& s) {
  return Data(s.begin(), s.end());
}

Data Pattern(size_t n, uint8_t seed) {
  Data v(n);
  // Multiplying by 13 alone would repeat every 256 bytes; the slow i / 241 term breaks that. Bytes
  // 0, 256 and 512 become seed, seed + 1 and seed + 2, so blocks read in the wrong order do not
  // compare equal.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + i / 241);
  return v;
}

void Put32(Data& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutZ(Data& d, const std::string& s) {
  d.insert(d.end(), s.begin(), s.end());
  d.push_back(0);
}

// An "\x01Ole10Native" stream, with ways to make each length lie.
struct Native {
  // The cases fill these fields with designated initializers, which must follow declaration order,
  // so moving a field here can stop the tables from compiling.
  std::string label = "";
  Data data = {};
  std::string source = "C:\\Users\\me\\Documents\\source.bin";
  std::string temp = "C:\\Temp\\source.bin";
  int64_t total_delta = 0;                 // added to the true total size
  // An empty optional means "write the true size". Zero could not serve as that marker, because it
  // is itself a size a case may want to write.
  std::optional<uint32_t> data_size = {};  // instead of data.size()
  std::optional<uint32_t> temp_size = {};  // instead of temp.size() + 1
  bool label_unterminated = false;         // the stream ends inside the label

  // Fields are written in stream order into `b` first, since the size that leads the stream is
  // known only once everything after it is in place.
  Data Build() const {
    Data b = {2, 0};  // flags
    // The total still matches the bytes written, so the missing zero after the label is the one
    // thing wrong with this stream.
    if (label_unterminated) {
      b.insert(b.end(), label.begin(), label.end());
    } else {
      PutZ(b, label);
      PutZ(b, source);
      Put32(b, 0);
      // The length counts the terminating zero: the default path has 18 characters, so 19 is
      // written.
      Put32(b, temp_size.value_or(static_cast<uint32_t>(temp.size() + 1)));
      PutZ(b, temp);
      Put32(b, data_size.value_or(static_cast<uint32_t>(data.size())));
      b.insert(b.end(), data.begin(), data.end());
      // The Unicode copies of the names that newer writers append.
      Put32(b, 1);
      b.insert(b.end(), {'x', 0});
    }
    Data out;
    // The total leaves out its own four bytes. The sum is done in 64 bits so that a negative delta
    // can shorten it before the cast to the field's width.
    Put32(out, static_cast<uint32_t>(static_cast<int64_t>(b.size()) + total_delta));
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
};

// A "\x01CompObj" stream naming the class `prog_id`.
Data CompObj(const std::string& prog_id, bool standard_clipboard_format = false) {
  Data d(28, 0);
  d[4] = 0xFE;
  d[5] = 0xFF;
  const std::string user_type = "Some Document";
  // String lengths in this stream include the terminator, so the 13 characters of the user type
  // are written as 14.
  Put32(d, static_cast<uint32_t>(user_type.size() + 1));
  PutZ(d, user_type);
  // This form takes eight bytes and the other takes four, so the position of `prog_id` depends on
  // the marker and cannot be a fixed offset.
  if (standard_clipboard_format) {
    Put32(d, 0xFFFFFFFF);
    Put32(d, 3);
  } else {
    Put32(d, 0);
  }
  Put32(d, static_cast<uint32_t>(prog_id.size() + 1));
  PutZ(d, prog_id);
  Put32(d, 0x71B239F4);  // the Unicode part that follows is not read
  return d;
}

struct Stream {
  std::string path;  // below ObjectPool
  Data data;
};

// A compound file whose ObjectPool holds `streams`; storages on the way are made as needed.
CfbWriter::Built PoolFile(const std::vector<Stream>& streams) {
  CfbWriter w;
  w.AddStream("WordDocument", Pattern(100, 1));
  w.AddStorage("ObjectPool");
  // Two streams in one object share a storage, and this set keeps it from being added twice.
  std::set<std::string> made;
  for (const Stream& s : streams) {
    // Cuts the path at each slash from the left, so parents are added before children: "_3/Sub/x"
    // adds ObjectPool/_3 and then ObjectPool/_3/Sub.
    for (size_t slash = s.path.find('/'); slash != std::string::npos;
         slash = s.path.find('/', slash + 1)) {
      const std::string dir = "ObjectPool/" + s.path.substr(0, slash);
      if (made.insert(dir).second) w.AddStorage(dir);
    }
    w.AddStream("ObjectPool/" + s.path, s.data);
  }
  return w.Build();
}

struct Want {
  uint32_t id;
  std::string name;
  Data data;
};

void ExpectObjects(const std::vector<EmbeddedObject>& got, const std::vector<Want>& want,
                   const std::string& what) {
  // A failed ASSERT leaves this helper at once, which keeps the loop from indexing past a short
  // result. The calling test carries on, so its remaining cases still run.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << what << " #" << i;
    EXPECT_EQ(got[i].file.name, want[i].name) << what << " #" << i;
    EXPECT_EQ(got[i].file.data, want[i].data) << what << " #" << i;
  }
}

std::vector<EmbeddedObject> Read(const std::vector<uint8_t>& file) {
  auto cf = cfb::CompoundFile::Open(file);
  // ASSERT cannot be used in a function that returns a value, so a failed open is recorded here
  // and an empty list returned. The error is read only when the check fails.
  EXPECT_TRUE(cf.ok()) << cf.error().message;
  return cf.ok() ? ReadEmbeddedObjects(*cf) : std::vector<EmbeddedObject>{};
}

const Data kPdf = Text("%PDF-1.4\n%\xE2\xE3\n1 0 obj\n<<>>\nendobj\n");

TEST(EmbeddedObjects, OlePackages) {
  const Data big = Pattern(5000, 9);  // in regular sectors rather than the mini stream
  struct Case {
    const char* what;
    Native native;
    Want want;
  };
  // The name falls back in steps: the last component of the label, then that of the source path,
  // then the numbered default. A total past the stream is cut to what is there and "abc" survives,
  // but a data size that does not fit gives no data at all rather than a shortened file. A bad
  // length after the label does not cost the label.
  const Case cases[] = {
      {"a file", {.label = "report.pdf", .data = kPdf}, {1, "report.pdf", kPdf}},
      {"a large file", {.label = "big.bin", .data = big}, {1, "big.bin", big}},
      {"an empty file", {.label = "empty.txt", .data = {}}, {1, "empty.txt", {}}},
      {"the label's last path component, without controls",
       {.label = "..\\dir/na\x07me\x1F.txt", .data = Text("x")},
       {1, "name.txt", Text("x")}},
      {"an ANSI label",
       {.label = "caf\xE9 \x93q\x94.txt", .data = Text("x")},
       {1, "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D.txt", Text("x")}},
      {"no label: the source file's name",
       {.label = "", .data = Text("x"), .source = "C:\\docs\\notes.txt"},
       {1, "notes.txt", Text("x")}},
      {"a label that is only a path",
       {.label = "C:\\dir\\..", .data = Text("x"), .source = ""},
       {1, "Embedded object 1", Text("x")}},
      {"a data size past the stream",
       {.label = "a.txt", .data = Text("abc"), .data_size = 0x10000},
       {1, "a.txt", {}}},
      {"a data size past the end of the total",
       {.label = "a.txt", .data = Text("abcdef"), .total_delta = -20},
       {1, "a.txt", {}}},
      {"a total past the stream",
       {.label = "a.txt", .data = Text("abc"), .total_delta = 1000},
       {1, "a.txt", Text("abc")}},
      {"a temporary path length past the stream",
       {.label = "a.txt", .data = Text("abc"), .temp_size = 0xFFFFFFF0},
       {1, "a.txt", {}}},
      {"an unterminated label",
       {.label = "a.txt", .label_unterminated = true},
       {1, "Embedded object 1", {}}},
  };
  for (const Case& c : cases) {
    // The digits in the storage name become the object's id, so "_1" is expected as 1.
    auto file = PoolFile({{"_1/\x01Ole10Native", c.native.Build()}});
    ExpectObjects(Read(file.bytes), {c.want}, c.what);
  }
  // Two bytes cannot hold the four-byte total. The object is still listed, under the name made
  // from its id.
  ExpectObjects(Read(PoolFile({{"_4/\x01Ole10Native", {1, 0}}}).bytes),
                {{4, "Embedded object 4", {}}}, "a stream shorter than its size field");
}

TEST(EmbeddedObjects, OfficeAndPdfContents) {
  const Data zip = Text("PK\x03\x04 rest of the package");
  struct Case {
    const char* what;
    std::vector<Stream> streams;
    Want want;
  };
  // A lone CONTENTS stream is named by its first bytes: "%PDF" gives .pdf and "data" gives .bin.
  // The legacy Office objects get their extension from the stream they hold, but no data, as their
  // document is spread over a storage and is not one stream to copy out.
  const Case cases[] = {
      {"Word",
       {{"_7/Package", zip}, {"_7/\x01CompObj", CompObj("Word.Document.12")}},
       {7, "Embedded object 7.docx", zip}},
      {"Word with macros",
       {{"_7/Package", zip}, {"_7/\x01CompObj", CompObj("Word.DocumentMacroEnabled.12")}},
       {7, "Embedded object 7.docm", zip}},
      {"Excel",
       {{"_7/Package", zip}, {"_7/\x01CompObj", CompObj("Excel.Sheet.12", true)}},
       {7, "Embedded object 7.xlsx", zip}},
      {"PowerPoint",
       {{"_7/Package", zip}, {"_7/\x01CompObj", CompObj("PowerPoint.Show.12")}},
       {7, "Embedded object 7.pptx", zip}},
      {"an unknown class",
       {{"_7/Package", zip}, {"_7/\x01CompObj", CompObj("Word.Documents")}},
       {7, "Embedded object 7.bin", zip}},
      {"a damaged class",
       {{"_7/Package", zip}, {"_7/\x01CompObj", Data(40, 0xFF)}},
       {7, "Embedded object 7.bin", zip}},
      {"no class", {{"_7/Package", zip}}, {7, "Embedded object 7.bin", zip}},
      {"Acrobat",
       {{"_8/CONTENTS", Text("%PDF-1.7")}, {"_8/\x01CompObj", CompObj("AcroExch.Document.DC")}},
       {8, "Embedded object 8.pdf", Text("%PDF-1.7")}},
      {"a PDF without a class", {{"_8/CONTENTS", kPdf}}, {8, "Embedded object 8.pdf", kPdf}},
      {"other contents",
       {{"_8/CONTENTS", Text("data")}},
       {8, "Embedded object 8.bin", Text("data")}},
      {"legacy Word",
       {{"_9/WordDocument", Pattern(600, 2)}, {"_9/1Table", Pattern(80, 3)}},
       {9, "Embedded object 9.doc", {}}},
      {"legacy Excel", {{"_9/Workbook", Pattern(600, 2)}}, {9, "Embedded object 9.xls", {}}},
      {"legacy PowerPoint",
       {{"_9/PowerPoint Document", Pattern(600, 2)}},
       {9, "Embedded object 9.ppt", {}}},
      {"an unknown object",
       {{"_3/\x01Ole", Pattern(20, 4)}, {"_3/EPRINT", Pattern(90, 5)}},
       {3, "Embedded object 3", {}}},
      {"an empty storage", {{"_3/Sub/x", Pattern(20, 4)}}, {3, "Embedded object 3", {}}},
  };
  for (const Case& c : cases) ExpectObjects(Read(PoolFile(c.streams).bytes), {c.want}, c.what);
}

TEST(EmbeddedObjects, PoolShapeAndOrder) {
  const Native a{.label = "a.txt", .data = Text("A")};
  // The objects are added as 10, 2, 1 and expected as 1, 2, 10. Plain string order would put "_10"
  // before "_2", so the ids show that the shorter names come first.
  auto file = PoolFile({{"_10/\x01Ole10Native", a.Build()},
                        {"_2/CONTENTS", Text("B")},
                        {"_1/WordDocument", Text("C")},
                        {"_x1/CONTENTS", Text("not an object")},
                        {"1/CONTENTS", Text("not an object")},
                        {"_99999999999/CONTENTS", Text("id out of range")},
                        {"_5", Text("a stream, not a storage")}});
  ExpectObjects(Read(file.bytes),
                {{1, "Embedded object 1.doc", {}},
                 {2, "Embedded object 2.bin", Text("B")},
                 {10, "a.txt", Text("A")}},
                "in storage order, others skipped");

  CfbWriter none;
  none.AddStream("WordDocument", Pattern(100, 1));
  EXPECT_TRUE(Read(none.Build().bytes).empty()) << "no pool";
  CfbWriter stream;
  stream.AddStream("ObjectPool", Pattern(100, 1));
  EXPECT_TRUE(Read(stream.Build().bytes).empty()) << "a pool that is a stream";
}

TEST(EmbeddedObjects, DamagedStreamGivesTheNameOnly) {
  // Both streams are above the 4096-byte limit of the mini stream, so their sectors are chained in
  // the FAT and the entries changed below belong to them.
  const Native n{.label = "big.bin", .data = Pattern(5000, 7)};
  auto file = PoolFile({{"_1/\x01Ole10Native", n.Build()}, {"_2/Package", Pattern(6000, 8)}});
  file.SetFat(file.start["ObjectPool/_1/\x01Ole10Native"], 0xFFFFFFFF);
  file.SetFat(file.start["ObjectPool/_2/Package"], 0xFFFFFFFF);
  // The first object's label lies inside the broken stream and is lost with it. The second is
  // named from its id and the presence of Package, so it keeps its .bin name and loses only the
  // data.
  ExpectObjects(Read(file.bytes), {{1, "Embedded object 1", {}}, {2, "Embedded object 2.bin", {}}},
                "broken sector chains");
}

TEST(EmbeddedObjects, ReadsNoMoreThanTheBudget) {
  const Native n{.label = "a.bin", .data = Pattern(3000, 7)};
  const Data native = n.Build();
  auto file = PoolFile({{"_1/\x01Ole10Native", native}, {"_2/CONTENTS", Pattern(3000, 8)}});
  auto cf = cfb::CompoundFile::Open(file.bytes);
  ASSERT_TRUE(cf.ok());
  // The budget is charged with whole stream sizes, here native.size() and then 3000. One byte too
  // few leaves the second object listed without data instead of cutting its data short.
  ExpectObjects(ReadEmbeddedObjects(*cf, native.size() + 2999),
                {{1, "a.bin", n.data}, {2, "Embedded object 2.bin", {}}}, "budget for one");
  ExpectObjects(ReadEmbeddedObjects(*cf, native.size() + 3000),
                {{1, "a.bin", n.data}, {2, "Embedded object 2.bin", Pattern(3000, 8)}},
                "budget for both");
}

TEST(EmbeddedObjects, StopsAfterTheLimit) {
  CfbWriter w;
  w.AddStorage("ObjectPool");
  // The bound is inclusive, so there is one storage more than the limit. Ids start at 0, which
  // makes the limit minus one the last id expected.
  for (size_t i = 0; i <= kMaxEmbeddedObjects; ++i)
    w.AddStorage("ObjectPool/_" + std::to_string(i));
  const auto got = Read(w.Build().bytes);
  ASSERT_EQ(got.size(), kMaxEmbeddedObjects);
  EXPECT_EQ(got.back().file.name, "Embedded object " + std::to_string(kMaxEmbeddedObjects - 1));
}

}  // namespace
}  // namespace velarix::ole
