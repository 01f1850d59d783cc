/*
 * These tests build compound files in memory with CfbWriter, open them with CompoundFile and
 * compare what it reads with what went in. One sample layout serves them throughout: the plain
 * tests check contents, name order and long FATs, while the parameterized DamagedFile suite
 * patches a built copy through the hooks of Built and looks for a fragment of the error message.
 * The last tests cover directory slots that no link reaches and files cut short. The patches rely
 * on how CfbWriter places sectors and directory entries, so a change to its layout or to the
 * sample can move them off target.
 */
#include "cfb/compound_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/cfb_writer.h"

namespace velarix::cfb {
namespace {

using velarix::testing::CfbWriter;

// The i / 251 term keeps sectors distinct. i * 7 alone repeats every 256 bytes, so all 512-byte
// sectors would look alike and a reader that mixed them up would still pass. With it, byte 512 is
// seed + 2, not seed.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return v;
}

// Sizes are chosen around the 4096-byte cutoff: 5000 bytes take 10 regular sectors, 700 take 11
// mini sectors and 20 take one. Six nodes plus the root fill 7 of the 8 slots in two directory
// sectors, which leaves the free slot that EntriesOutsideTheTreeAreFree needs.
CfbWriter SampleWriter() {
  CfbWriter w;
  w.AddStream("WordDocument", Pattern(5000, 1));  // regular sectors
  w.AddStream("1Table", Pattern(700, 2));         // mini stream
  w.AddStorage("ObjectPool");
  w.AddStorage("ObjectPool/_1234");
  w.AddStream("ObjectPool/_1234/\x01Ole", Pattern(20, 3));
  // The vector type is spelled out because a bare {} would fit both overloads of AddStream.
  w.AddStream("Empty", std::vector<uint8_t>{});
  return w;
}

TEST(CompoundFile, ReadsRegularMiniNestedAndEmptyStreams) {
  auto built = SampleWriter().Build();
  auto cf = CompoundFile::Open(built.bytes);
  ASSERT_TRUE(cf.ok()) << cf.error().message;
  struct Case {
    const char* path;
    std::vector<uint8_t> want;
  } cases[] = {
      {"WordDocument", Pattern(5000, 1)},
      {"1table", Pattern(700, 2)},  // names compare case-insensitively
      {"ObjectPool/_1234/\x01Ole", Pattern(20, 3)},
      {"Empty", {}},
  };
  for (const Case& c : cases) {
    auto data = cf->ReadStream(c.path);
    ASSERT_TRUE(data.ok()) << c.path << ": " << data.error().message;
    EXPECT_EQ(*data, c.want) << c.path;
  }
  EXPECT_FALSE(cf->ReadStream("Missing").ok());
  EXPECT_FALSE(cf->ReadStream("ObjectPool").ok());  // a storage, not a stream
  // A path cannot go on through a stream.
  EXPECT_FALSE(cf->ReadStream("WordDocument/x").ok());
}

TEST(CompoundFile, ListsChildrenInNameOrder) {
  auto built = SampleWriter().Build();
  auto cf = CompoundFile::Open(built.bytes);
  ASSERT_TRUE(cf.ok());
  auto kids = cf->Children(0);
  ASSERT_TRUE(kids.ok());
  std::vector<std::string> names;
  for (uint32_t id : *kids) names.push_back(cf->entries()[id].name_utf8);
  // Shorter names sort first, then by upper-cased name.
  EXPECT_EQ(names, (std::vector<std::string>{"Empty", "1Table", "ObjectPool", "WordDocument"}));
}

TEST(CompoundFile, FollowsExtraDifatSectors) {
  CfbWriter w = SampleWriter();
  w.SetMinFatSectors(300);  // 109 in the header, the rest in two DIFAT sectors
  auto built = w.Build();
  // 300 - 109 leaves 191 FAT sector numbers, and a DIFAT sector holds 127 of them beside its link
  // to the next, so two are needed.
  ASSERT_EQ(built.difat_sectors, 2u);
  auto cf = CompoundFile::Open(built.bytes);
  ASSERT_TRUE(cf.ok()) << cf.error().message;
  auto data = cf->ReadStream("WordDocument");
  ASSERT_TRUE(data.ok()) << data.error().message;
  EXPECT_EQ(*data, Pattern(5000, 1));
}

// Each case damages a valid file; opening it or reading WordDocument must fail cleanly.
struct Damage {
  const char* name;
  std::function<void(CfbWriter::Built&)> apply;
  // Matched as a substring, so a case fails if the file is refused for some other reason than the
  // damage it made.
  const char* expected;  // part of the error message
};

// GoogleTest picks this up to print a parameter by name in its reports; otherwise it would dump
// the bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

class DamagedFile : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFile, GivesAnError) {
  CfbWriter w = SampleWriter();
  // A DIFAT sector exists only above 109 FAT sectors. Without the padding, the patch of this case
  // would land in the directory, which follows the FAT directly.
  if (std::string(GetParam().name) == "difat_loop") w.SetMinFatSectors(300);
  auto built = w.Build();
  GetParam().apply(built);
  auto cf = CompoundFile::Open(built.bytes);
  std::string message;
  if (!cf.ok()) {
    message = cf.error().message;
  } else {
    // Damage may show only when a chain is followed, so both streams are read: WordDocument goes
    // through the FAT and 1Table through the mini FAT. One failure is enough, and the error of
    // WordDocument is reported first.
    auto a = cf->ReadStream("WordDocument");
    auto b = cf->ReadStream("1Table");
    ASSERT_FALSE(a.ok() && b.ok()) << "damage went unnoticed";
    message = !a.ok() ? a.error().message : b.error().message;
  }
  EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
}

// A regular sector number, as SetFat expects, since the 5000-byte stream lies above the mini
// stream cutoff.
uint32_t WordStart(const CfbWriter::Built& b) {
  return b.start.at("WordDocument");
}

// Chain cases overwrite one FAT or mini FAT link of a valid chain; for example, ending
// WordDocument at its fourth sector leaves 2048 bytes for a size of 5000. Directory cases patch
// the links at 0x44 (left), 0x48 (right) and 0x4C (child). The case name becomes part of the test
// name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Hostile, DamagedFile,
    ::testing::Values(
        Damage{"truncated_header", [](auto& b) { b.bytes.resize(300); }, "truncated header"},
        Damage{"bad_signature", [](auto& b) { b.bytes[0] = 0; }, "not a compound file"},
        Damage{"bad_sector_shift", [](auto& b) { b.bytes[0x1E] = 30; }, "bad sector shift"},
        Damage{"looping_chain", [](auto& b) { b.SetFat(WordStart(b) + 2, WordStart(b)); }, "loops"},
        Damage{"chain_past_end", [](auto& b) { b.SetFat(WordStart(b) + 1, 90000); },
               "past the end"},
        Damage{"chain_into_free_sector", [](auto& b) { b.SetFat(WordStart(b), 0xFFFFFFFF); },
               "free sector"},
        Damage{"chain_into_fat_marker", [](auto& b) { b.SetFat(WordStart(b), 0xFFFFFFFD); },
               "FAT sector marker"},
        Damage{"chain_into_difat_marker", [](auto& b) { b.SetFat(WordStart(b), 0xFFFFFFFC); },
               "DIFAT sector marker"},
        Damage{"chain_ends_early", [](auto& b) { b.SetFat(WordStart(b) + 3, 0xFFFFFFFE); },
               "shorter than the stream size"},
        Damage{"mini_chain_loops",
               [](auto& b) { b.SetMiniFat(b.start.at("1Table") + 1, b.start.at("1Table")); },
               "loops"},
        Damage{"mini_chain_past_end", [](auto& b) { b.SetMiniFat(b.start.at("1Table"), 5000); },
               "past the end"},
        Damage{
            "stream_size_larger_than_file",
            [](auto& b) { b.Put32(b.DirOffset(b.entry_id.at("WordDocument")) + 0x78, 1u << 30); },
            "larger than the file"},
        Damage{"directory_cycle",
               [](auto& b) {
                 // The root's child points back at the root.
                 const uint32_t child = b.entry_id.at("1Table");
                 b.Put32(b.DirOffset(child) + 0x44, 0);
               },
               "cycle"},
        Damage{"directory_sibling_loop",
               [](auto& b) {
                 // 1Table is the top of the root's sibling tree, so its links are met at once.
                 // Here its right link names itself.
                 const uint32_t id = b.entry_id.at("1Table");
                 b.Put32(b.DirOffset(id) + 0x48, id);
               },
               "cycle"},
        Damage{"directory_entry_out_of_range",
               [](auto& b) { b.Put32(b.DirOffset(0) + 0x4C, 4000); }, "out of range"},
        Damage{"fat_count_larger_than_file", [](auto& b) { b.Put32(0x2C, 0x7FFFFFFF); },
               "larger than the file"},
        Damage{"directory_chain_loops", [](auto& b) { b.SetFat(b.dir_start, b.dir_start); },
               "loops"},
        Damage{"difat_loop",
               [](auto& b) {
                 // First DIFAT sector's next pointer refers to itself.
                 const uint32_t first = b.fat_sectors;
                 // The last of the 128 slots in a DIFAT sector is the link to the next one. The
                 // first DIFAT sector comes right after the FAT, so its number equals fat_sectors.
                 b.Put32((first + 1) * 512 + 4 * 127, first);
               },
               "DIFAT chain loops"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompoundFile, EntriesOutsideTheTreeAreFree) {
  auto built = SampleWriter().Build();
  auto cf = CompoundFile::Open(built.bytes);
  ASSERT_TRUE(cf.ok());
  uint32_t spare = 0;
  // Starts at 1 because entry 0 is the root, which also lets 0 mean that no slot was found.
  for (uint32_t id = 1; id < cf->entries().size() && !spare; ++id) {
    if (cf->entries()[id].type == EntryType::kUnused) spare = id;
  }
  ASSERT_NE(spare, 0u) << "the sample's directory has no free slot";
  // A storage in a free slot, with links no check has seen, pointing far away.
  const size_t at = built.DirOffset(spare);
  // A one-letter name: its length of 4 bytes counts the UTF-16 letter and the terminator. Type 1
  // at 0x42 makes it a storage.
  built.bytes[at] = 'X';
  built.bytes[at + 0x40] = 4;
  built.bytes[at + 0x42] = 1;
  built.Put32(at + 0x44, 0x40000000);
  built.Put32(at + 0x48, 0x40000000);
  built.Put32(at + 0x4C, 0x40000000);
  cf = CompoundFile::Open(built.bytes);
  ASSERT_TRUE(cf.ok()) << cf.error().message;
  ASSERT_GT(cf->entries().size(), spare);
  EXPECT_EQ(cf->entries()[spare].type, EntryType::kUnused);
  EXPECT_FALSE(cf->Children(spare).ok());
  // The same entry made a second root inside the tree is refused.
  built.bytes[at + 0x42] = 5;
  // The sibling links are made valid and the child link stays far out of range, yet the error must
  // be the one about the second root.
  built.Put32(at + 0x44, kNoStream);
  built.Put32(at + 0x48, kNoStream);
  built.Put32(at + 0x4C, 0x40000000);
  // Hangs the slot in the tree as the right sibling of 1Table, so a walk from the root now reaches
  // it.
  built.Put32(built.DirOffset(built.entry_id.at("1Table")) + 0x48, spare);
  cf = CompoundFile::Open(built.bytes);
  ASSERT_FALSE(cf.ok());
  EXPECT_NE(cf.error().message.find("second root"), std::string::npos) << cf.error().message;
}

TEST(CompoundFile, EveryTruncationFailsOrReadsWithoutCrashing) {
  auto built = SampleWriter().Build();
  // 97 shares no factor with 512, so the cuts fall at changing places within sectors and
  // structures instead of at sector boundaries.
  for (size_t n = 0; n < built.bytes.size(); n += 97) {
    std::vector<uint8_t> cut(built.bytes.begin(), built.bytes.begin() + n);
    auto cf = CompoundFile::Open(cut);
    if (!cf.ok()) continue;
    for (uint32_t id = 0; id < cf->entries().size(); ++id) {
      auto r = cf->ReadStream(id);
      if (r.ok()) {
        // Whatever still reads must fit in the bytes that are left; a larger result would mean a
        // size was believed without the data behind it.
        EXPECT_LE(r->size(), cut.size());
      }
    }
  }
}

}  // namespace
}  // namespace velarix::cfb
