/*
 * Reads an OLE compound file held in memory and hands out its streams by entry number or by path.
 * Open checks the header, then loads the FAT, the directory and the mini stream in that order, as
 * each step follows chains or entries from the ones before. Stream sizes, sector numbers and tree
 * links come from the file, so they are checked before they are used as sizes or indexes. Chain is
 * the one place where FAT and mini FAT links are followed, and it refuses loops and numbers out of
 * range. Find and ReadStream rely on the tree that CheckTree has walked.
 */
#include "cfb/compound_file.h"

#include <algorithm>
#include <cstring>

#include "common/utf.h"

namespace velarix::cfb {
namespace {

// The largest number that can name a sector. The values above it are markers, so they must never
// be used as an index or an offset.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The header itself lists this many FAT sectors, from 0x4C up to its end: 76 + 4 * 109 = 512.
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kDirEntrySize = 128;

// Wording for error messages. Callers deal with the end-of-chain mark first, so it needs no text
// of its own.
const char* DescribeReserved(uint32_t s) {
  switch (s) {
    case kFreeSect:
      return "a free sector";
    case kFatSect:
      return "a FAT sector marker";
    case kDifSect:
      return "a DIFAT sector marker";
    default:
      return "a reserved sector number";
  }
}

// Folds a to z only. Bytes of other UTF-8 letters must match exactly, so "é" and "É" count as
// different names.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<CompoundFile> CompoundFile::Open(Bytes data) {
  // All header fields read below lie within the first 512 bytes, so this one check covers them.
  if (data.size() < 512) return MakeError("truncated header");
  if (std::memcmp(data.data(), kSignature, sizeof kSignature) != 0) {
    return MakeError("not a compound file");
  }
  CompoundFile cf;
  cf.data_ = data;
  const ByteCursor h(data);
  if (h.Field16(0x1C) != 0xFFFE) return MakeError("bad byte order mark");
  cf.major_version_ = h.Field16(0x1A);
  // The sector size as a power of two, tied to the version: 9 gives 512 bytes for version 3, and
  // 12 gives 4096 for version 4.
  const uint16_t shift = h.Field16(0x1E);
  if (cf.major_version_ == 3) {
    if (shift != 9) return MakeError("bad sector shift");
  } else if (cf.major_version_ == 4) {
    if (shift != 12) return MakeError("bad sector shift");
  } else {
    return MakeError("unsupported compound file version");
  }
  if (h.Field16(0x20) != 6) return MakeError("bad mini sector shift");
  cf.sector_size_ = 1u << shift;
  cf.mini_sector_size_ = 64;
  // The header takes up a whole sector, which in version 4 is 4096 bytes, more than the first
  // check asked for. Without this the subtraction for sector_count_ could wrap.
  if (data.size() < cf.sector_size_) return MakeError("truncated header");
  cf.num_fat_sectors_ = h.Field32(0x2C);
  cf.first_dir_sector_ = h.Field32(0x30);
  cf.mini_cutoff_ = h.Field32(0x38);
  if (cf.mini_cutoff_ != 4096) return MakeError("bad mini stream cutoff");
  cf.first_mini_fat_sector_ = h.Field32(0x3C);
  cf.num_mini_fat_sectors_ = h.Field32(0x40);
  cf.first_difat_sector_ = h.Field32(0x44);
  cf.num_difat_sectors_ = h.Field32(0x48);
  // A partial last sector is accepted (some writers truncate it); reads pad with zeros.
  cf.sector_count_ = (data.size() - cf.sector_size_ + cf.sector_size_ - 1) / cf.sector_size_;

  // The order matters: the directory is found through the FAT, the tree check needs the entries,
  // and the mini stream is described by the root entry.
  VELARIX_CHECK(cf.LoadFat());
  VELARIX_CHECK(cf.LoadDirectory());
  VELARIX_CHECK(cf.CheckTree());
  VELARIX_CHECK(cf.LoadMini());
  return cf;
}

Result<void> CompoundFile::LoadFat() {
  // Bounds the memory reserved below by the size of the file, whatever count the header claims.
  if (num_fat_sectors_ > sector_count_) return MakeError("FAT sector count larger than the file");
  std::vector<uint32_t> fat_sectors;
  fat_sectors.reserve(num_fat_sectors_);
  const ByteCursor h(data_);
  for (size_t i = 0; i < kHeaderDifatEntries && fat_sectors.size() < num_fat_sectors_; ++i) {
    fat_sectors.push_back(h.Field32(0x4C + 4 * i));
  }
  // Extra DIFAT sectors: each holds sector_size/4 - 1 FAT sector numbers and a next pointer.
  const uint32_t per_difat = sector_size_ / 4 - 1;
  std::vector<bool> seen(sector_count_, false);
  uint32_t s = first_difat_sector_;
  uint64_t walked = 0;
  // Entered when the header's own list did not hold all the numbers, that is with more than 109
  // FAT sectors.
  while (fat_sectors.size() < num_fat_sectors_) {
    if (s == kEndOfChain || s == kFreeSect) return MakeError("DIFAT ends before the FAT does");
    if (s > kMaxRegSect)
      return MakeError(std::string("DIFAT chain reaches ") + DescribeReserved(s));
    if (s >= sector_count_) return MakeError("DIFAT chain points past the end of the file");
    if (seen[s]) return MakeError("DIFAT chain loops");
    if (++walked > num_difat_sectors_) return MakeError("DIFAT chain longer than its count");
    seen[s] = true;
    // Sector 0 starts after the header, hence the + 1. The sum is done in 64 bits because a sector
    // number times the sector size can exceed 32.
    const uint64_t off = (static_cast<uint64_t>(s) + 1) * sector_size_;
    for (uint32_t i = 0; i < per_difat && fat_sectors.size() < num_fat_sectors_; ++i) {
      auto v = ReadU32(data_, off + 4 * i);
      if (!v) return MakeError("DIFAT sector truncated");
      fat_sectors.push_back(*v);
    }
    auto next = ReadU32(data_, off + 4 * per_difat);
    // A missing next pointer does no harm once all FAT sector numbers have been collected.
    if (!next) {
      if (fat_sectors.size() < num_fat_sectors_) return MakeError("DIFAT sector truncated");
      break;
    }
    s = *next;
  }
  const uint32_t per_fat = sector_size_ / 4;
  // Filled with free marks first, so that entries a short sector does not supply end a chain with
  // an error instead of leading somewhere.
  fat_.assign(static_cast<size_t>(num_fat_sectors_) * per_fat, kFreeSect);
  for (size_t i = 0; i < fat_sectors.size(); ++i) {
    const uint32_t fs = fat_sectors[i];
    if (fs >= sector_count_) return MakeError("FAT sector points past the end of the file");
    const uint64_t off = (static_cast<uint64_t>(fs) + 1) * sector_size_;
    for (uint32_t j = 0; j < per_fat; ++j) {
      auto v = ReadU32(data_, off + 4 * j);
      if (!v) break;  // partial last sector: the rest stays free
      // The position in the table is the sector number: with 128 entries per sector, entry 5 of
      // the second FAT sector describes sector 133.
      fat_[i * per_fat + j] = *v;
    }
  }
  return {};
}

// Lists the sectors of a chain in order, starting at start. limit is the number of sectors that
// exist, and as none may come twice, the walk ends after at most that many steps. A start that is
// already the end mark gives an empty chain, so callers must compare the length with what they
// need.
Result<std::vector<uint32_t>> CompoundFile::Chain(uint32_t start,
                                                  const std::vector<uint32_t>& table,
                                                  uint64_t limit) const {
  std::vector<uint32_t> chain;
  std::vector<bool> seen(limit, false);
  uint32_t s = start;
  while (s != kEndOfChain) {
    if (s > kMaxRegSect)
      return MakeError(std::string("sector chain reaches ") + DescribeReserved(s));
    // Both bounds are needed: the table may cover more sectors than the file has, or fewer.
    if (s >= limit || s >= table.size()) return MakeError("sector chain points past the end");
    if (seen[s]) return MakeError("sector chain loops");
    seen[s] = true;
    chain.push_back(s);
    s = table[s];
  }
  return chain;
}

Result<std::vector<uint8_t>> CompoundFile::ReadRegular(uint32_t start, uint64_t size) const {
  // Checked before the buffer is allocated, so a made-up size cannot ask for more memory than the
  // file itself takes.
  if (size > data_.size()) return MakeError("stream size larger than the file");
  // Returns before start is looked at, so an empty stream needs no valid start sector.
  if (size == 0) return std::vector<uint8_t>{};
  VELARIX_TRY(auto chain, Chain(start, fat_, sector_count_));
  if (static_cast<uint64_t>(chain.size()) * sector_size_ < size) {
    return MakeError("sector chain shorter than the stream size");
  }
  std::vector<uint8_t> out(size, 0);
  uint64_t pos = 0;
  for (uint32_t s : chain) {
    if (pos >= size) break;
    const uint64_t off = (static_cast<uint64_t>(s) + 1) * sector_size_;
    uint64_t n = std::min<uint64_t>(sector_size_, size - pos);
    // The last sector of the file may be cut short. What is there gets copied, the rest keeps the
    // zeros from above, and pos still moves on by the full n.
    if (off < data_.size()) {
      const uint64_t avail = std::min<uint64_t>(n, data_.size() - off);
      std::memcpy(out.data() + pos, data_.data() + off, avail);
    }
    pos += n;
  }
  return out;
}

// Like ReadRegular, but over the mini stream, whose sectors are numbered from 0 with no header in
// front. The size is not compared with the file here; ReadStream does that before calling.
Result<std::vector<uint8_t>> CompoundFile::ReadMini(uint32_t start, uint64_t size) const {
  if (size == 0) return std::vector<uint8_t>{};
  // Division drops an incomplete last mini sector, so the copy below stays inside the mini stream:
  // 130 bytes give 2 sectors of 64.
  const uint64_t mini_count = mini_stream_.size() / mini_sector_size_;
  VELARIX_TRY(auto chain, Chain(start, mini_fat_, mini_count));
  if (static_cast<uint64_t>(chain.size()) * mini_sector_size_ < size) {
    return MakeError("mini sector chain shorter than the stream size");
  }
  std::vector<uint8_t> out(size, 0);
  uint64_t pos = 0;
  for (uint32_t s : chain) {
    if (pos >= size) break;
    const uint64_t n = std::min<uint64_t>(mini_sector_size_, size - pos);
    std::memcpy(out.data() + pos,
                mini_stream_.data() + static_cast<uint64_t>(s) * mini_sector_size_, n);
    pos += n;
  }
  return out;
}

Result<void> CompoundFile::LoadDirectory() {
  VELARIX_TRY(auto chain, Chain(first_dir_sector_, fat_, sector_count_));
  // The root check at the end reads entries_[0], so there must be at least one sector.
  if (chain.empty()) return MakeError("empty directory");
  const uint32_t per_sector = sector_size_ / kDirEntrySize;
  entries_.reserve(chain.size() * per_sector);
  for (uint32_t s : chain) {
    const uint64_t base = (static_cast<uint64_t>(s) + 1) * sector_size_;
    for (uint32_t i = 0; i < per_sector; ++i) {
      const uint64_t off = base + static_cast<uint64_t>(i) * kDirEntrySize;
      DirEntry e;
      // An entry cut off by the end of the file still takes its place in the list, because links
      // refer to entries by position.
      if (!InRange(off, kDirEntrySize, data_.size())) {
        entries_.push_back(std::move(e));  // cut off by a short last sector: unused
        continue;
      }
      const ByteCursor p(data_.subspan(off, kDirEntrySize));
      const uint8_t type = p.Field8(0x42);
      if (type == 1 || type == 2 || type == 5) {
        e.type = static_cast<EntryType>(type);
        // The length is in bytes and may count the terminating zero; it is held to the 64 bytes of
        // the name field. "Root" with its terminator has length 10 and gives four characters.
        const uint16_t name_bytes = std::min<uint16_t>(p.Field16(0x40), 64);
        for (uint16_t k = 0; k + 1 < name_bytes; k += 2) {
          const char16_t c = p.Field16(k);
          if (c == 0) break;
          e.name.push_back(c);
        }
        e.name_utf8 = Utf16ToUtf8(e.name);
        e.left = p.Field32(0x44);
        e.right = p.Field32(0x48);
        e.child = p.Field32(0x4C);
        e.start_sector = p.Field32(0x74);
        e.size = p.Field32(0x78);
        // Version 3 files may carry junk in the high half of the size.
        if (major_version_ == 4) e.size |= static_cast<uint64_t>(p.Field32(0x7C)) << 32;
      }
      entries_.push_back(std::move(e));
    }
  }
  if (entries_[0].type != EntryType::kRoot)
    return MakeError("first directory entry is not the root");
  return {};
}

Result<void> CompoundFile::CheckTree() {
  // Walk every storage's sibling tree once; an entry reached twice means a cycle or sharing.
  const size_t n = entries_.size();
  // Shared by all storages, so an entry that two of them claim is caught just like a cycle within
  // one.
  std::vector<bool> seen(n, false);
  seen[0] = true;
  // Storages still to be walked. An explicit list instead of recursion keeps deep nesting in the
  // file off the call stack.
  std::vector<uint32_t> storages = {0};
  while (!storages.empty()) {
    const uint32_t storage = storages.back();
    storages.pop_back();
    std::vector<uint32_t> stack;
    uint32_t cur = entries_[storage].child;
    while (cur != kNoStream || !stack.empty()) {
      // Goes down the left links and stacks what it passes; the right side follows when an entry
      // is taken off again.
      while (cur != kNoStream) {
        if (cur >= n) return MakeError("directory entry number out of range");
        if (seen[cur]) return MakeError("directory tree has a cycle");
        if (entries_[cur].type == EntryType::kUnused) {
          return MakeError("directory tree refers to an unused entry");
        }
        if (entries_[cur].type == EntryType::kRoot) {
          return MakeError("directory tree holds a second root");
        }
        // Marked before its links are followed, so a link back to it is found at the next step.
        seen[cur] = true;
        stack.push_back(cur);
        cur = entries_[cur].left;
      }
      const uint32_t id = stack.back();
      stack.pop_back();
      // Only a storage's child link is followed later; the child field of a stream is ignored.
      if (entries_[id].type == EntryType::kStorage) storages.push_back(id);
      cur = entries_[id].right;
    }
  }
  // Entries outside the tree were never checked; they count as free, so nothing follows
  // their links.
  for (size_t i = 1; i < n; ++i) {
    if (!seen[i]) entries_[i].type = EntryType::kUnused;
  }
  return {};
}

Result<void> CompoundFile::LoadMini() {
  // The root entry has no content of its own: its start and size describe the mini stream, which
  // is itself kept in regular sectors.
  const DirEntry& root = entries_[0];
  if (root.size > 0) {
    VELARIX_TRY(mini_stream_, ReadRegular(root.start_sector, root.size));
  }
  // Without a mini FAT the table stays empty, and reading a small stream that is not empty then
  // fails in Chain.
  if (num_mini_fat_sectors_ == 0 || first_mini_fat_sector_ == kEndOfChain) return {};
  VELARIX_TRY(auto chain, Chain(first_mini_fat_sector_, fat_, sector_count_));
  const uint32_t per = sector_size_ / 4;
  mini_fat_.reserve(chain.size() * per);
  for (uint32_t s : chain) {
    const uint64_t off = (static_cast<uint64_t>(s) + 1) * sector_size_;
    for (uint32_t j = 0; j < per; ++j) {
      auto v = ReadU32(data_, off + 4 * j);
      // A value missing from a short sector becomes a free mark, which Chain reports as an error
      // if a stream leads there.
      mini_fat_.push_back(v ? *v : kFreeSect);
    }
  }
  return {};
}

Result<std::vector<uint32_t>> CompoundFile::Children(uint32_t storage_id) const {
  if (storage_id >= entries_.size()) return MakeError("no such directory entry");
  const EntryType t = entries_[storage_id].type;
  if (t != EntryType::kStorage && t != EntryType::kRoot) return MakeError("not a storage");
  // CheckTree proved the sibling trees acyclic and in range.
  std::vector<uint32_t> out, stack;
  uint32_t cur = entries_[storage_id].child;
  while (cur != kNoStream || !stack.empty()) {
    while (cur != kNoStream) {
      stack.push_back(cur);
      cur = entries_[cur].left;
    }
    const uint32_t id = stack.back();
    stack.pop_back();
    // An entry is added after its left side and before its right, so the result follows the order
    // of the sibling tree.
    out.push_back(id);
    cur = entries_[id].right;
  }
  return out;
}

// Goes down from the root, entry 0, one path part at a time. An empty path gives the root, and
// empty parts are skipped, so "/a//b" finds the same entry as "a/b".
Result<uint32_t> CompoundFile::Find(std::string_view path) const {
  uint32_t cur = 0;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    VELARIX_TRY(auto kids, Children(cur));
    // Compares with all the children instead of searching down the tree, so a file whose siblings
    // are sorted differently still works.
    auto it = std::find_if(kids.begin(), kids.end(), [&](uint32_t id) {
      return EqualsIgnoreAsciiCase(entries_[id].name_utf8, part);
    });
    if (it == kids.end()) return MakeError("no entry named " + std::string(part));
    cur = *it;
  }
  return cur;
}

Result<std::vector<uint8_t>> CompoundFile::ReadStream(uint32_t id) const {
  if (id >= entries_.size()) return MakeError("no such directory entry");
  const DirEntry& e = entries_[id];
  if (e.type != EntryType::kStream) return MakeError("not a stream");
  // Needed here for the mini path, which has no such check of its own.
  if (e.size > data_.size()) return MakeError("stream size larger than the file");
  // The size decides where a stream lives: 4095 bytes are read from the mini stream, 4096 from
  // regular sectors.
  if (e.size < mini_cutoff_) return ReadMini(e.start_sector, e.size);
  return ReadRegular(e.start_sector, e.size);
}

Result<std::vector<uint8_t>> CompoundFile::ReadStream(std::string_view path) const {
  VELARIX_TRY(uint32_t id, Find(path));
  return ReadStream(id);
}

}  // namespace velarix::cfb
