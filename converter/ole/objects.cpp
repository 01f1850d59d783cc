#include "ole/objects.h"

#include <algorithm>
#include <string_view>

#include "common/bytes.h"
#include "common/utf.h"

namespace velarix::ole {
namespace {

constexpr uint64_t kDefaultReadBudget = uint64_t{256} << 20;
// A class description is a few hundred bytes; anything far larger is not one.
constexpr uint64_t kMaxCompObjSize = 64 * 1024;
constexpr size_t kMaxNameBytes = 255;

char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

// "_123" -> 123; anything else is not an object storage.
std::optional<uint32_t> ObjectId(std::string_view name) {
  if (name.size() < 2 || name.size() > 11 || name[0] != '_') return std::nullopt;
  uint64_t v = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::string DefaultName(uint32_t id, std::string_view ext = {}) {
  std::string name = "Embedded object " + std::to_string(id);
  if (!ext.empty()) name.append(".").append(ext);
  return name;
}

// The last path component of an ANSI file name, as UTF-8 that is safe to offer as a download
// name: no control characters, no separators, not "." or "..". Empty when nothing is left.
std::string CleanFileName(std::string_view ansi) {
  const size_t slash = ansi.find_last_of("/\\");
  if (slash != std::string_view::npos) ansi.remove_prefix(slash + 1);
  std::string out;
  for (char c : ansi) {
    const char16_t u = DecodeWindows1252(static_cast<uint8_t>(c));
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) continue;
    std::string one;
    AppendUtf8(one, u);
    if (out.size() + one.size() > kMaxNameBytes) break;
    out += one;
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  if (out == "." || out == "..") return {};
  return out;
}

// Reads streams while keeping count of the bytes read.
class Reader {
 public:
  Reader(const cfb::CompoundFile& cf, uint64_t budget) : cf_(cf), budget_(budget) {}

  // The stream's bytes; nothing when it is damaged, larger than `max_size` or over the budget.
  // A failed read is charged as well, so damaged streams cannot be retried without cost.
  std::optional<std::vector<uint8_t>> Read(uint32_t id, uint64_t max_size = UINT64_MAX) {
    const uint64_t size = cf_.entries()[id].size;
    if (size > max_size || size > budget_) return std::nullopt;
    budget_ -= size;
    auto r = cf_.ReadStream(id);
    if (!r) return std::nullopt;
    return std::move(r).value();
  }

 private:
  const cfb::CompoundFile& cf_;
  uint64_t budget_;
};

// The streams directly inside one object storage.
class Streams {
 public:
  Streams(const cfb::CompoundFile& cf, const std::vector<uint32_t>& ids) : cf_(cf), ids_(ids) {}

  std::optional<uint32_t> Find(std::string_view name) const {
    for (uint32_t id : ids_) {
      const cfb::DirEntry& e = cf_.entries()[id];
      if (e.type == cfb::EntryType::kStream && SameName(e.name_utf8, name)) return id;
    }
    return std::nullopt;
  }

 private:
  const cfb::CompoundFile& cf_;
  const std::vector<uint32_t>& ids_;
};

// An OLE Package's native data: u32 size, u16 flags, label, source path, u32, temp path with
// its u32 length, u32 data size and the data. `name` is set as soon as the label is read, so a
// truncated object keeps its file name.
void ParseOle10Native(Bytes s, std::string& name, std::vector<uint8_t>& data) {
  const auto total = ReadU32(s, 0);
  if (!total) return;
  const Bytes body = s.subspan(4, std::min<uint64_t>(*total, s.size() - 4));
  uint64_t pos = 2;
  auto c_string = [&](std::string_view& out) {
    if (pos >= body.size()) return false;
    const auto begin = body.begin() + static_cast<ptrdiff_t>(pos);
    const auto nul = std::find(begin, body.end(), uint8_t{0});
    if (nul == body.end()) return false;
    out =
        std::string_view(reinterpret_cast<const char*>(&*begin), static_cast<size_t>(nul - begin));
    pos += out.size() + 1;
    return true;
  };
  std::string_view label, source;
  if (!c_string(label)) return;
  name = CleanFileName(label);
  if (!c_string(source)) return;
  if (name.empty()) name = CleanFileName(source);
  pos += 4;  // unknown
  const auto temp_size = ReadU32(body, pos);
  if (!temp_size || !InRange(pos + 4, *temp_size, body.size())) return;
  pos += 4 + uint64_t{*temp_size};
  const auto size = ReadU32(body, pos);
  if (!size || !InRange(pos + 4, *size, body.size())) return;
  const Bytes file = body.subspan(pos + 4, *size);
  data.assign(file.begin(), file.end());
}

// A length-prefixed ANSI string at `pos`, without its terminator; advances `pos`.
std::optional<std::string_view> LengthPrefixed(Bytes s, uint64_t& pos) {
  const auto len = ReadU32(s, pos);
  if (!len || !InRange(pos + 4, *len, s.size())) return std::nullopt;
  std::string_view out(reinterpret_cast<const char*>(s.data() + pos + 4), *len);
  pos += 4 + uint64_t{*len};
  const size_t nul = out.find('\0');
  return nul == std::string_view::npos ? out : out.substr(0, nul);
}

// The ProgID in a CompObj stream ("Word.Document.12"), after its header, user type and
// clipboard format. Empty when absent or damaged.
std::string_view ProgId(Bytes s) {
  uint64_t pos = 28;
  if (!LengthPrefixed(s, pos)) return {};
  const auto marker = ReadU32(s, pos);
  if (!marker) return {};
  if (*marker == 0xFFFFFFFF || *marker == 0xFFFFFFFE) {
    pos += 8;  // a standard clipboard format number
  } else if (!LengthPrefixed(s, pos)) {
    return {};
  }
  return LengthPrefixed(s, pos).value_or(std::string_view());
}

// The usual extension of the files a class stores; the version suffix is optional.
std::string_view ExtensionOf(std::string_view prog_id) {
  static constexpr std::pair<std::string_view, std::string_view> kClasses[] = {
      {"Word.Document", "docx"},
      {"Word.DocumentMacroEnabled", "docm"},
      {"Excel.Sheet", "xlsx"},
      {"Excel.SheetMacroEnabled", "xlsm"},
      {"Excel.SheetBinaryMacroEnabled", "xlsb"},
      {"PowerPoint.Show", "pptx"},
      {"PowerPoint.ShowMacroEnabled", "pptm"},
      {"PowerPoint.Slide", "sldx"},
      {"AcroExch.Document", "pdf"},
  };
  for (const auto& [cls, ext] : kClasses) {
    if (prog_id.size() < cls.size() || !SameName(prog_id.substr(0, cls.size()), cls)) continue;
    if (prog_id.size() == cls.size() || prog_id[cls.size()] == '.') return ext;
  }
  return {};
}

EmbeddedFile ReadObject(const cfb::CompoundFile& cf, Reader& reader, uint32_t id,
                        const std::vector<uint32_t>& children) {
  const Streams streams(cf, children);
  EmbeddedFile out;
  if (auto native = streams.Find("\x01Ole10Native")) {
    if (auto s = reader.Read(*native)) ParseOle10Native(*s, out.name, out.data);
    if (out.name.empty()) out.name = DefaultName(id);
    return out;
  }
  auto contents = streams.Find("Package");
  if (!contents) contents = streams.Find("CONTENTS");
  if (contents) {
    std::string_view ext;
    std::optional<std::vector<uint8_t>> comp_obj;
    if (auto c = streams.Find("\x01CompObj")) comp_obj = reader.Read(*c, kMaxCompObjSize);
    if (comp_obj) ext = ExtensionOf(ProgId(*comp_obj));
    if (auto s = reader.Read(*contents)) out.data = std::move(*s);
    if (ext.empty()) {
      static constexpr std::string_view kPdf = "%PDF-";
      const bool pdf =
          out.data.size() >= kPdf.size() && std::equal(kPdf.begin(), kPdf.end(), out.data.begin());
      ext = pdf ? "pdf" : "bin";
    }
    out.name = DefaultName(id, ext);
    return out;
  }
  // A whole legacy document in the storage: naming it is all that is done for now.
  static constexpr std::pair<std::string_view, std::string_view> kLegacy[] = {
      {"WordDocument", "doc"}, {"Workbook", "xls"}, {"PowerPoint Document", "ppt"}};
  for (const auto& [stream, ext] : kLegacy) {
    if (streams.Find(stream)) {
      out.name = DefaultName(id, ext);
      return out;
    }
  }
  out.name = DefaultName(id);
  return out;
}

EmbeddedFile ReadStorage(const cfb::CompoundFile& cf, Reader& reader, uint32_t storage,
                         uint32_t id) {
  const auto children = cf.Children(storage);
  if (!children) return {DefaultName(id), {}};
  return ReadObject(cf, reader, id, *children);
}

}  // namespace

std::vector<EmbeddedObject> ReadEmbeddedObjects(const cfb::CompoundFile& cf) {
  return ReadEmbeddedObjects(cf, kDefaultReadBudget);
}

std::vector<EmbeddedObject> ReadEmbeddedObjects(const cfb::CompoundFile& cf, uint64_t read_budget) {
  std::vector<EmbeddedObject> out;
  const auto pool = cf.Find("ObjectPool");
  if (!pool || cf.entries()[*pool].type != cfb::EntryType::kStorage) return out;
  const auto storages = cf.Children(*pool);
  if (!storages) return out;
  Reader reader(cf, read_budget);
  for (uint32_t storage : *storages) {
    if (out.size() >= kMaxEmbeddedObjects) break;
    const cfb::DirEntry& e = cf.entries()[storage];
    const auto id = ObjectId(e.name_utf8);
    if (e.type != cfb::EntryType::kStorage || !id) continue;
    out.push_back({*id, ReadStorage(cf, reader, storage, *id)});
  }
  return out;
}

EmbeddedFile ReadObjectStorage(const cfb::CompoundFile& cf, uint32_t storage, uint32_t id,
                               uint64_t read_budget) {
  const bool is_storage =
      storage < cf.entries().size() && (cf.entries()[storage].type == cfb::EntryType::kStorage ||
                                        cf.entries()[storage].type == cfb::EntryType::kRoot);
  if (!is_storage) {
    return {DefaultName(id), {}};
  }
  Reader reader(cf, read_budget);
  return ReadStorage(cf, reader, storage, id);
}

}  // namespace velarix::ole
