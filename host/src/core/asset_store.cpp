/*
 * Finds packed assets by path, unpacks them with Brotli and picks their content type. A path goes
 * through resolve, which tries a few names with find's binary search; the resulting entry is then
 * handed to decompress for the whole body or to leading_bytes for its start. Such a start is the
 * kind of input content_type_for takes as head, which it reads only when the file name's ending is
 * unknown. Lookups return pointers into the table, not copies.
 */
#include "core/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace velarix {

// AssetStore::compiled() is defined in the generated table source.

const AssetEntry* AssetStore::find(std::string_view path) const {
  // Needs entries_ sorted by path. The search gives the first entry not below path, so it can land
  // on a neighbour: with only /a and /c stored, /b lands on /c, which the comparison after it
  // rejects.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

// For /about this tries /about, /about.html, /about/index.html and finally /index.html. An unknown
// path therefore gets the root page, and null means that even this page is not stored.
const AssetEntry* AssetStore::resolve(std::string_view path) const {
  if (const AssetEntry* e = find(path)) return e;
  std::string candidate(path);
  candidate += ".html";
  if (const AssetEntry* e = find(candidate)) return e;
  candidate.assign(path);
  // "/" + "/index.html" would give "//index.html"; the final fallback covers it.
  candidate += "/index.html";
  if (const AssetEntry* e = find(candidate)) return e;
  return find("/index.html");
}

Result<std::vector<std::uint8_t>> AssetStore::decompress(const AssetEntry& entry) const {
  std::vector<std::uint8_t> out(entry.raw_size);
  std::size_t out_size = out.size();
  // A zero-length buffer pointer must still be valid for the decoder.
  std::uint8_t dummy = 0;
  BrotliDecoderResult r =
      BrotliDecoderDecompress(entry.size, entry.data, &out_size, out.empty() ? &dummy : out.data());
  // The decoder fails if the data needs more room than raw_size. Shorter output can still succeed,
  // so the produced size, which the decoder wrote to out_size, is compared as well.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.raw_size) {
    return Error{"corrupt asset: " + std::string(entry.path)};
  }
  return out;
}

Result<std::vector<std::uint8_t>> AssetStore::leading_bytes(const AssetEntry& entry,
                                                            std::size_t count) const {
  // A count above the asset's size is cut down to it. With zero bytes wanted the loop below is
  // skipped and the result is empty.
  std::vector<std::uint8_t> out(std::min(count, entry.raw_size));
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return Error{"out of memory"};
  std::size_t avail_in = entry.size;
  const std::uint8_t* next_in = entry.data;
  std::size_t avail_out = out.size();
  std::uint8_t* next_out = out.data();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The decoder stops as soon as the small output buffer is full.
  while (avail_out > 0 && r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // All the input is offered at once, so a request for more input means the data is cut short,
    // and it ends the loop.
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
  }
  // Released before the check, so that both returns below free the decoder.
  BrotliDecoderDestroyInstance(state);
  // Space left over means the data ended or broke before the wanted bytes were out. Only this
  // start is checked; decompress checks the whole.
  if (avail_out != 0) return Error{"corrupt asset: " + std::string(entry.path)};
  return out;
}

namespace {

struct ExtType {
  std::string_view ext;
  std::string_view type;
};

// The endings must be lower case, because ends_with_ci lowers only the name. The dot is part of
// each ending, so .js does not match a name ending in .mjs.
constexpr std::array<ExtType, 12> kByExtension{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".ico", "image/vnd.microsoft.icon"},
    {".csv", "text/csv; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".rtf", "application/rtf"},
    {".mp4", "video/mp4"},
    {".jsonld", "application/ld+json"},
}};

struct Magic {
  std::string_view bytes;
  std::size_t offset;
  std::string_view type;
};

// Patterns with zero bytes need an explicit length, as a plain literal would end at the first
// zero. WEBP sits at offset 8, so recognising it takes at least 12 leading bytes.
const std::array<Magic, 10> kByLeadingBytes{{
    {std::string_view("\x00\x61\x73\x6D", 4), 0, "application/wasm"},
    {"\x89PNG\r\n\x1A\n", 0, "image/png"},
    {"\xFF\xD8\xFF", 0, "image/jpeg"},
    {"GIF8", 0, "image/gif"},
    {"WEBP", 8, "image/webp"},
    {"wOF2", 0, "font/woff2"},
    {"wOFF", 0, "font/woff"},
    {"OTTO", 0, "font/otf"},
    {std::string_view("\x00\x01\x00\x00\x00", 5), 0, "font/ttf"},
    {"%PDF-", 0, "application/pdf"},
}};

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  std::string_view tail = s.substr(s.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> head) {
  // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole path is the
  // name.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  for (const ExtType& t : kByExtension) {
    if (ends_with_ci(name, t.ext)) return t.type;
  }
  for (const Magic& m : kByLeadingBytes) {
    // The size is tested first, so memcmp stays within a short or empty head.
    if (head.size() >= m.offset + m.bytes.size() &&
        std::memcmp(head.data() + m.offset, m.bytes.data(), m.bytes.size()) == 0) {
      return m.type;
    }
  }
  return "application/octet-stream";
}

// Compares only the start, so a type with a charset after it still counts.
bool is_html_type(std::string_view content_type) {
  return content_type.starts_with("text/html");
}

}  // namespace velarix
