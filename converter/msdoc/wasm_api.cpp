// The Word converter's WebAssembly module: the shared interface shape (common/wasm_module.h)
// under the name msdoc.
#include "msdoc/wasm_api.h"

#include <utility>

#include "common/wasm_module.h"
#include "msdoc/msdoc.h"

namespace {

velarix::Result<velarix::wasm::Converted> ConvertDoc(velarix::wasm::Input& input) {
  auto doc = velarix::msdoc::ParseDocument(input.bytes());
  input.Release();
  if (!doc) return doc.error();
  velarix::wasm::Converted out;
  out.html = velarix::msdoc::RenderHtml(*doc);
  out.css = velarix::msdoc::DefaultCss();
  for (velarix::msdoc::Attachment& a : doc->attachments) {
    out.attachments.push_back({std::move(a.name), std::move(a.data)});
  }
  return out;
}

}  // namespace

VELARIX_WASM_MODULE(msdoc, ConvertDoc)
