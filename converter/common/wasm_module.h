// The one C interface shape of every converter's WebAssembly module (also built natively for
// the tests). A module named `name` exports name_alloc, name_convert, name_html(_len),
// name_css(_len), name_error(_len), name_attachment_count, name_attachment_name(_len),
// name_attachment_data(_len) and name_free_result: the page copies a file into memory from
// name_alloc, calls name_convert (0 success, 1 failure), reads the results through the
// accessors, then calls name_free_result. One conversion at a time; the page owns the
// sequencing. A converter supplies one function and VELARIX_WASM_MODULE(name, function).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace velarix::wasm {

// The file being converted. A converter releases it once parsed, so that the input and the
// rendered output are never held at the same time.
class Input {
 public:
  Input(Bytes bytes, void (*release)()) : bytes_(bytes), release_(release) {}
  Bytes bytes() const { return bytes_; }
  void Release() {
    bytes_ = {};
    if (release_) release_();
    release_ = nullptr;
  }

 private:
  Bytes bytes_;
  void (*release_)();
};

struct File {
  std::string name;           // UTF-8
  std::vector<uint8_t> data;  // empty when the contents could not be extracted
};

struct Converted {
  std::string html;
  std::string css;
  std::vector<File> attachments;  // by the index the HTML refers to
};

using Converter = Result<Converted> (*)(Input& input);

// The state behind the exports; VELARIX_WASM_MODULE forwards to these.
uint8_t* Alloc(uint32_t size);
int32_t Convert(Converter converter, const uint8_t* data, uint32_t size);
const char* Html();
uint32_t HtmlLen();
const char* Css();
uint32_t CssLen();
const char* Error();
uint32_t ErrorLen();
uint32_t AttachmentCount();
const char* AttachmentName(uint32_t i);
uint32_t AttachmentNameLen(uint32_t i);
const uint8_t* AttachmentData(uint32_t i);
uint32_t AttachmentDataLen(uint32_t i);
void FreeResult();

}  // namespace velarix::wasm

#if defined(__wasm__)
#define VELARIX_WASM_EXPORT(symbol) extern "C" __attribute__((export_name(#symbol), used))
#else
#define VELARIX_WASM_EXPORT(symbol) extern "C"
#endif

// Declares the exports of module `name`, for code that calls them natively (the tests).
// clang-format off
#define VELARIX_WASM_DECLARE(name)                                                              \
  extern "C" {                                                                                  \
  uint8_t* name##_alloc(uint32_t size);                                                         \
  int32_t name##_convert(const uint8_t* data, uint32_t size);                                   \
  const char* name##_html();                                                                    \
  uint32_t name##_html_len();                                                                   \
  const char* name##_css();                                                                     \
  uint32_t name##_css_len();                                                                    \
  const char* name##_error();                                                                   \
  uint32_t name##_error_len();                                                                  \
  uint32_t name##_attachment_count();                                                           \
  const char* name##_attachment_name(uint32_t i);                                               \
  uint32_t name##_attachment_name_len(uint32_t i);                                              \
  const uint8_t* name##_attachment_data(uint32_t i);                                            \
  uint32_t name##_attachment_data_len(uint32_t i);                                              \
  void name##_free_result();                                                                    \
  }

// Defines the exports of module `name`, forwarding to the state above and to `converter`.
#define VELARIX_WASM_MODULE(name, converter)                                                    \
  VELARIX_WASM_EXPORT(name##_alloc) uint8_t* name##_alloc(uint32_t size) {                      \
    return ::velarix::wasm::Alloc(size);                                                        \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_convert) int32_t name##_convert(const uint8_t* data, uint32_t size) { \
    return ::velarix::wasm::Convert(converter, data, size);                                     \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_html) const char* name##_html() { return ::velarix::wasm::Html(); } \
  VELARIX_WASM_EXPORT(name##_html_len) uint32_t name##_html_len() {                             \
    return ::velarix::wasm::HtmlLen();                                                          \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_css) const char* name##_css() { return ::velarix::wasm::Css(); }   \
  VELARIX_WASM_EXPORT(name##_css_len) uint32_t name##_css_len() {                               \
    return ::velarix::wasm::CssLen();                                                           \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_error) const char* name##_error() {                                \
    return ::velarix::wasm::Error();                                                            \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_error_len) uint32_t name##_error_len() {                           \
    return ::velarix::wasm::ErrorLen();                                                         \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_attachment_count) uint32_t name##_attachment_count() {             \
    return ::velarix::wasm::AttachmentCount();                                                  \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_attachment_name) const char* name##_attachment_name(uint32_t i) {  \
    return ::velarix::wasm::AttachmentName(i);                                                  \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_attachment_name_len)                                               \
  uint32_t name##_attachment_name_len(uint32_t i) {                                             \
    return ::velarix::wasm::AttachmentNameLen(i);                                               \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_attachment_data)                                                   \
  const uint8_t* name##_attachment_data(uint32_t i) {                                           \
    return ::velarix::wasm::AttachmentData(i);                                                  \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_attachment_data_len)                                               \
  uint32_t name##_attachment_data_len(uint32_t i) {                                             \
    return ::velarix::wasm::AttachmentDataLen(i);                                               \
  }                                                                                             \
  VELARIX_WASM_EXPORT(name##_free_result) void name##_free_result() {                           \
    ::velarix::wasm::FreeResult();                                                              \
  }
// clang-format on
