// C interface of the WebAssembly module: the page copies a file into memory from
// msdoc_alloc, calls msdoc_convert, reads the results through the accessors, then
// calls msdoc_free_result. One conversion at a time; the page owns the sequencing.
#include "msdoc/wasm_api.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "msdoc/msdoc.h"

#if defined(__wasm__)
#define MSDOC_EXPORT(name) extern "C" __attribute__((export_name(#name), used))
#else
// Built natively for the tests.
#define MSDOC_EXPORT(name) extern "C"
#endif

namespace {

struct State {
  uint8_t* input = nullptr;
  uint32_t input_size = 0;
  std::string html;
  std::string css;
  std::string error;
  std::vector<velarix::msdoc::Attachment> attachments;
};

State& state() {
  // Leaked on purpose: no static destructors in a module that never exits.
  static State* s = new State();
  return *s;
}

void release_input() {
  State& s = state();
  std::free(s.input);
  s.input = nullptr;
  s.input_size = 0;
}

const velarix::msdoc::Attachment* attachment(uint32_t i) {
  const State& s = state();
  return i < s.attachments.size() ? &s.attachments[i] : nullptr;
}

}  // namespace

// Room for the next input; any previous input and results are dropped. Null when out of memory.
MSDOC_EXPORT(msdoc_alloc) uint8_t* msdoc_alloc(uint32_t size) {
  release_input();
  State& s = state();
  s.html.clear();
  s.css.clear();
  s.error.clear();
  std::vector<velarix::msdoc::Attachment>().swap(s.attachments);
  // malloc(0) may answer null; one byte keeps an empty file distinct from out of memory.
  s.input = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (s.input) s.input_size = size;
  return s.input;
}

// 0 on success (html and css set), 1 on failure (error set). The input is released either way.
MSDOC_EXPORT(msdoc_convert) int32_t msdoc_convert(const uint8_t* data, uint32_t size) {
  State& s = state();
  if (!s.input || data != s.input || size > s.input_size) {
    s.error = "input was not allocated with msdoc_alloc";
    return 1;
  }
  auto doc = velarix::msdoc::ParseDocument(velarix::Bytes(data, size));
  release_input();
  if (!doc) {
    s.error = doc.error().message;
    return 1;
  }
  s.html = velarix::msdoc::RenderHtml(*doc);
  s.css = velarix::msdoc::DefaultCss();
  s.attachments = std::move(doc->attachments);
  return 0;
}

MSDOC_EXPORT(msdoc_html) const char* msdoc_html() {
  return state().html.data();
}
MSDOC_EXPORT(msdoc_html_len) uint32_t msdoc_html_len() {
  return static_cast<uint32_t>(state().html.size());
}
MSDOC_EXPORT(msdoc_css) const char* msdoc_css() {
  return state().css.data();
}
MSDOC_EXPORT(msdoc_css_len) uint32_t msdoc_css_len() {
  return static_cast<uint32_t>(state().css.size());
}
MSDOC_EXPORT(msdoc_error) const char* msdoc_error() {
  return state().error.data();
}
MSDOC_EXPORT(msdoc_error_len) uint32_t msdoc_error_len() {
  return static_cast<uint32_t>(state().error.size());
}

// Embedded files of the last converted document, by the index the HTML refers to
// (data-msdoc-attachment). Names are UTF-8; an index out of range gives 0 or null, and so
// does the data of a file whose contents could not be extracted.
MSDOC_EXPORT(msdoc_attachment_count) uint32_t msdoc_attachment_count() {
  return static_cast<uint32_t>(state().attachments.size());
}
MSDOC_EXPORT(msdoc_attachment_name) const char* msdoc_attachment_name(uint32_t i) {
  const auto* a = attachment(i);
  return a ? a->name.data() : nullptr;
}
MSDOC_EXPORT(msdoc_attachment_name_len) uint32_t msdoc_attachment_name_len(uint32_t i) {
  const auto* a = attachment(i);
  return a ? static_cast<uint32_t>(a->name.size()) : 0;
}
MSDOC_EXPORT(msdoc_attachment_data) const uint8_t* msdoc_attachment_data(uint32_t i) {
  const auto* a = attachment(i);
  return a && !a->data.empty() ? a->data.data() : nullptr;
}
MSDOC_EXPORT(msdoc_attachment_data_len) uint32_t msdoc_attachment_data_len(uint32_t i) {
  const auto* a = attachment(i);
  return a ? static_cast<uint32_t>(a->data.size()) : 0;
}

// Gives back all memory held for the last conversion.
MSDOC_EXPORT(msdoc_free_result) void msdoc_free_result() {
  release_input();
  State& s = state();
  std::string().swap(s.html);
  std::string().swap(s.css);
  std::string().swap(s.error);
  std::vector<velarix::msdoc::Attachment>().swap(s.attachments);
}
