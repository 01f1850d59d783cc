// The state behind every converter module's exports (see wasm_module.h).
#include "common/wasm_module.h"

#include <cstdlib>
#include <utility>

namespace velarix::wasm {
namespace {

struct State {
  uint8_t* input = nullptr;
  uint32_t input_size = 0;
  std::string html;
  std::string css;
  std::string error;
  std::vector<File> attachments;
};

State& state() {
  // Leaked on purpose: no static destructors in a module that never exits.
  static State* s = new State();
  return *s;
}

void ReleaseInput() {
  State& s = state();
  std::free(s.input);
  s.input = nullptr;
  s.input_size = 0;
}

const File* Attachment(uint32_t i) {
  const State& s = state();
  return i < s.attachments.size() ? &s.attachments[i] : nullptr;
}

}  // namespace

// Room for the next input; any previous input and results are dropped. Null when out of memory.
uint8_t* Alloc(uint32_t size) {
  ReleaseInput();
  State& s = state();
  s.html.clear();
  s.css.clear();
  s.error.clear();
  std::vector<File>().swap(s.attachments);
  // malloc(0) may answer null; one byte keeps an empty file distinct from out of memory.
  s.input = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (s.input) s.input_size = size;
  return s.input;
}

// 0 on success (html and css set), 1 on failure (error set). The input is released either way.
int32_t Convert(Converter converter, const uint8_t* data, uint32_t size) {
  State& s = state();
  if (!s.input || data != s.input || size > s.input_size) {
    s.error = "input was not allocated with the module's alloc";
    return 1;
  }
  Input input(Bytes(data, size), &ReleaseInput);
  auto out = converter(input);
  input.Release();
  if (!out) {
    s.error = out.error().message;
    return 1;
  }
  s.html = std::move(out->html);
  s.css = std::move(out->css);
  s.attachments = std::move(out->attachments);
  return 0;
}

const char* Html() {
  return state().html.data();
}
uint32_t HtmlLen() {
  return static_cast<uint32_t>(state().html.size());
}
const char* Css() {
  return state().css.data();
}
uint32_t CssLen() {
  return static_cast<uint32_t>(state().css.size());
}
const char* Error() {
  return state().error.data();
}
uint32_t ErrorLen() {
  return static_cast<uint32_t>(state().error.size());
}

// Embedded files of the last converted document. Names are UTF-8; an index out of range
// gives 0 or null, and so does the data of a file whose contents could not be extracted.
uint32_t AttachmentCount() {
  return static_cast<uint32_t>(state().attachments.size());
}
const char* AttachmentName(uint32_t i) {
  const File* a = Attachment(i);
  return a ? a->name.data() : nullptr;
}
uint32_t AttachmentNameLen(uint32_t i) {
  const File* a = Attachment(i);
  return a ? static_cast<uint32_t>(a->name.size()) : 0;
}
const uint8_t* AttachmentData(uint32_t i) {
  const File* a = Attachment(i);
  return a && !a->data.empty() ? a->data.data() : nullptr;
}
uint32_t AttachmentDataLen(uint32_t i) {
  const File* a = Attachment(i);
  return a ? static_cast<uint32_t>(a->data.size()) : 0;
}

// Gives back all memory held for the last conversion.
void FreeResult() {
  ReleaseInput();
  State& s = state();
  std::string().swap(s.html);
  std::string().swap(s.css);
  std::string().swap(s.error);
  std::vector<File>().swap(s.attachments);
}

}  // namespace velarix::wasm
