// Tiny compound-file writer (version 3, 512-byte sectors) for building test fixtures,
// with hooks to damage the result on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velarix::testing {

// Nodes are collected by AddStorage and AddStream, and Build lays them out as one file without
// changing the writer. The order on disk is header, FAT, DIFAT, directory, mini FAT, mini stream,
// then the large streams, each part in consecutive sectors. The hooks in Built compute their
// offsets from that order, so both must change together.
class CfbWriter {
 public:
  struct Built {
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> entry_id;  // path -> directory entry number
    // Holds non-empty streams only. The number counts 64-byte mini sectors for streams under 4096
    // bytes and regular sectors for the rest, which decides between SetMiniFat and SetFat.
    std::map<std::string, uint32_t> start;     // path -> first (mini) sector
    uint32_t dir_start = 0;
    uint32_t fat_sectors = 0;
    uint32_t difat_sectors = 0;
    uint32_t mini_fat_start = 0;

    // Little-endian, written in place: the four bytes must already exist.
    void Put32(size_t off, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // FAT sectors are the first sectors of the file, in order.
    void SetFat(uint32_t sector, uint32_t value) {
      // A FAT sector has 128 entries and the header takes the first 512 bytes: sector 130 is entry
      // 2 of the second FAT sector, at 2 * 512 + 8 = 1032.
      Put32((sector / 128 + 1) * 512 + 4 * (sector % 128), value);
    }
    // Needs at least one small stream in the file, since mini_fat_start is otherwise the end
    // marker and not a sector.
    void SetMiniFat(uint32_t mini_sector, uint32_t value) {
      Put32((mini_fat_start + 1) * 512 + 4 * mini_sector, value);
    }
    // Four 128-byte entries fit in a sector: with dir_start 1, entry 5 is at (1 + 1 + 1) * 512 +
    // 128 = 1664.
    size_t DirOffset(uint32_t id) const { return (dir_start + id / 4 + 1) * 512 + (id % 4) * 128; }
  };

  // A nested path needs its parent storage added too, before or after it, as Build looks parents
  // up by their full path.
  void AddStorage(const std::string& path) { nodes_.push_back({path, true, {}}); }
  void AddStream(const std::string& path, std::vector<uint8_t> data) {
    nodes_.push_back({path, false, std::move(data)});
  }
  void AddStream(const std::string& path, const std::string& text) {
    AddStream(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Pads the FAT to at least this many sectors (more than 109 forces extra DIFAT sectors).
  void SetMinFatSectors(uint32_t n) { min_fat_ = n; }

  Built Build() const;

 private:
  struct Node {
    std::string path;
    bool storage;
    std::vector<uint8_t> data;
  };
  std::vector<Node> nodes_;
  uint32_t min_fat_ = 1;
};

inline CfbWriter::Built CfbWriter::Build() const {
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD,
                     kDifSect = 0xFFFFFFFC, kNone = 0xFFFFFFFF;
  // Rounds up: 700 bytes in units of 64 give 11, and 0 bytes give 0.
  auto sectors = [](size_t n, size_t size) { return static_cast<uint32_t>((n + size - 1) / size); };

  // Mini stream layout.
  std::vector<uint8_t> mini;
  std::vector<uint32_t> minifat;
  std::map<std::string, uint32_t> start;
  for (const Node& n : nodes_) {
    // Streams of 4096 bytes or more get regular sectors below, and empty ones get none at all. The
    // same limit goes into the header at 0x38 and must stay equal to it.
    if (n.storage || n.data.empty() || n.data.size() >= 4096) continue;
    const uint32_t first = static_cast<uint32_t>(mini.size() / 64);
    const uint32_t count = sectors(n.data.size(), 64);
    for (uint32_t i = 0; i < count; ++i) minifat.push_back(i + 1 < count ? first + i + 1 : kEnd);
    mini.insert(mini.end(), n.data.begin(), n.data.end());
    // Pads to a whole mini sector so that the next stream starts on a boundary.
    mini.resize((first + count) * 64, 0);
    start[n.path] = first;
  }
  // The extra entry is the root.
  const uint32_t dir_count = sectors((nodes_.size() + 1) * 128, 512);
  const uint32_t minifat_count = sectors(minifat.size() * 4, 512);
  const uint32_t mini_count = sectors(mini.size(), 512);
  uint32_t big = 0;
  for (const Node& n : nodes_) {
    if (!n.storage && n.data.size() >= 4096) big += sectors(n.data.size(), 512);
  }
  uint32_t fat = min_fat_, difat = 0;
  // The FAT also has to describe its own sectors and those of the DIFAT, so the counts depend on
  // each other and are recomputed until they settle. With a minimum of 300, the first pass gives
  // 300 and 2, and the second confirms them.
  for (;;) {
    const uint32_t total = fat + difat + dir_count + minifat_count + mini_count + big;
    const uint32_t need_fat = std::max(min_fat_, sectors(total, 128));
    const uint32_t need_difat = need_fat > 109 ? sectors(need_fat - 109, 127) : 0;
    if (need_fat == fat && need_difat == difat) break;
    fat = need_fat;
    difat = need_difat;
  }
  const uint32_t total = fat + difat + dir_count + minifat_count + mini_count + big;
  Built out;
  out.bytes.assign((total + 1) * 512, 0);
  out.fat_sectors = fat;
  out.difat_sectors = difat;
  std::vector<uint32_t> fatv(fat * 128, kFree);
  uint32_t next = 0;
  // Takes the next `count` sectors as one chain and returns the first, or the end marker for none.
  // The order of the calls is the order of the parts on disk.
  auto chain = [&](uint32_t count) {
    const uint32_t first = next;
    for (uint32_t i = 0; i < count; ++i) fatv[first + i] = i + 1 < count ? first + i + 1 : kEnd;
    next += count;
    return count ? first : kEnd;
  };
  for (uint32_t i = 0; i < fat; ++i) fatv[next++] = kFatSect;
  const uint32_t difat_start = next;
  for (uint32_t i = 0; i < difat; ++i) fatv[next++] = kDifSect;
  out.dir_start = chain(dir_count);
  out.mini_fat_start = chain(minifat_count);
  const uint32_t mini_start = chain(mini_count);
  for (const Node& n : nodes_) {
    if (!n.storage && n.data.size() >= 4096) {
      start[n.path] = chain(sectors(n.data.size(), 512));
    }
  }
  auto sector_off = [](uint32_t s) { return (static_cast<size_t>(s) + 1) * 512; };

  // Header.
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(sig, sig + 8, out.bytes.begin());
  auto put16 = [&](size_t off, uint16_t v) {
    out.bytes[off] = static_cast<uint8_t>(v);
    out.bytes[off + 1] = static_cast<uint8_t>(v >> 8);
  };
  // Format version 3; the shifts 9 and 6 below give sectors of 512 and mini sectors of 64 bytes.
  put16(0x18, 0x3E);
  put16(0x1A, 3);
  put16(0x1C, 0xFFFE);
  put16(0x1E, 9);
  put16(0x20, 6);
  out.Put32(0x2C, fat);
  out.Put32(0x30, out.dir_start);
  out.Put32(0x38, 4096);
  out.Put32(0x3C, minifat_count ? out.mini_fat_start : kEnd);
  out.Put32(0x40, minifat_count);
  out.Put32(0x44, difat ? difat_start : kEnd);
  out.Put32(0x48, difat);
  // FAT sector i is simply sector i, so the list counts up from 0; unused slots are marked free.
  for (uint32_t i = 0; i < 109; ++i) out.Put32(0x4C + 4 * i, i < fat ? i : kFree);
  for (uint32_t d = 0; d < difat; ++d) {
    const size_t off = sector_off(difat_start + d);
    for (uint32_t i = 0; i < 127; ++i) {
      // Continues after the 109 numbers in the header. With 300 FAT sectors the second DIFAT
      // sector starts at 236 and its 64th slot holds the last, 299.
      const uint32_t idx = 109 + d * 127 + i;
      out.Put32(off + 4 * i, idx < fat ? idx : kFree);
    }
    out.Put32(off + 4 * 127, d + 1 < difat ? difat_start + d + 1 : kEnd);
  }
  for (size_t i = 0; i < fatv.size(); ++i) out.Put32(sector_off(0) + 4 * i, fatv[i]);
  for (size_t i = 0; i < minifat.size(); ++i) {
    out.Put32(sector_off(out.mini_fat_start) + 4 * i, minifat[i]);
  }
  for (size_t i = 0; i < mini.size(); ++i) {
    out.bytes[sector_off(mini_start + static_cast<uint32_t>(i / 512)) + i % 512] = mini[i];
  }
  for (const Node& n : nodes_) {
    if (n.storage || n.data.size() < 4096) continue;
    for (size_t i = 0; i < n.data.size(); ++i) {
      // Consecutive sectors allow plain arithmetic here instead of following the chain.
      out.bytes[sector_off(start[n.path] + static_cast<uint32_t>(i / 512)) + i % 512] = n.data[i];
    }
  }

  // Directory: entry 0 is the root, then nodes in order; siblings form a balanced tree.
  struct Dir {
    std::string name;
    uint8_t type;
    uint32_t left = kNone, right = kNone, child = kNone, start = kEnd, size = 0;
  };
  std::vector<Dir> dirs = {{"Root Entry", 5}};
  // The root entry owns the mini stream: its start and size locate the 64-byte sectors that small
  // streams refer to.
  dirs[0].start = mini.empty() ? kEnd : mini_start;
  dirs[0].size = static_cast<uint32_t>(mini.size());
  std::map<std::string, std::vector<uint32_t>> kids;  // parent path -> children
  for (const Node& n : nodes_) {
    const size_t slash = n.path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : n.path.substr(0, slash);
    const std::string name = slash == std::string::npos ? n.path : n.path.substr(slash + 1);
    Dir d{name, static_cast<uint8_t>(n.storage ? 1 : 2)};
    if (!n.storage) {
      d.size = static_cast<uint32_t>(n.data.size());
      d.start = n.data.empty() ? kEnd : start[n.path];
    }
    // Ids follow the order of the Add calls, starting at 1 after the root.
    const uint32_t id = static_cast<uint32_t>(dirs.size());
    dirs.push_back(d);
    out.entry_id[n.path] = id;
    kids[parent].push_back(id);
  }
  // The sort order of the format: shorter names first, then upper-cased text, so "Empty" comes
  // before "1Table".
  auto key = [&](uint32_t id) {
    std::string up = dirs[id].name;
    for (char& c : up) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return std::make_pair(up.size(), up);
  };
  // Makes the middle id the parent of both halves; four sorted children put the second on top. The
  // bounds are signed because hi becomes -1 when the middle is index 0.
  auto build = [&](auto&& self, std::vector<uint32_t>& ids, int lo, int hi) -> uint32_t {
    if (lo > hi) return kNone;
    const int mid = (lo + hi) / 2;
    dirs[ids[mid]].left = self(self, ids, lo, mid - 1);
    dirs[ids[mid]].right = self(self, ids, mid + 1, hi);
    return ids[mid];
  };
  for (auto& [parent, ids] : kids) {
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    const uint32_t root = build(build, ids, 0, static_cast<int>(ids.size()) - 1);
    // Looked up after all nodes have ids, which is why a storage may be added later than its
    // contents.
    const uint32_t pid = parent.empty() ? 0 : out.entry_id[parent];
    dirs[pid].child = root;
  }
  for (uint32_t id = 0; id < dirs.size(); ++id) {
    const size_t off = out.DirOffset(id);
    const Dir& d = dirs[id];
    // A name field has 64 bytes: at most 31 UTF-16 units and the terminator, which is already
    // zero. Each byte becomes one unit, so names should be ASCII.
    for (size_t i = 0; i < d.name.size() && i < 31; ++i) {
      put16(off + 2 * i, static_cast<uint8_t>(d.name[i]));
    }
    // The length is in bytes and includes the terminator: 14 for "1Table".
    put16(off + 0x40, static_cast<uint16_t>((std::min<size_t>(d.name.size(), 31) + 1) * 2));
    out.bytes[off + 0x42] = d.type;
    out.bytes[off + 0x43] = 1;
    out.Put32(off + 0x44, d.left);
    out.Put32(off + 0x48, d.right);
    out.Put32(off + 0x4C, d.child);
    out.Put32(off + 0x74, d.start);
    out.Put32(off + 0x78, d.size);
  }
  // Unused directory slots: no siblings, no child.
  for (uint32_t id = static_cast<uint32_t>(dirs.size()); id < dir_count * 4; ++id) {
    const size_t off = out.DirOffset(id);
    // The zeros already there would be links to entry 0, the root.
    out.Put32(off + 0x44, kNone);
    out.Put32(off + 0x48, kNone);
    out.Put32(off + 0x4C, kNone);
  }
  out.start = start;
  return out;
}

}  // namespace velarix::testing
