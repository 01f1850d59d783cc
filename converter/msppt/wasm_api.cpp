// The PowerPoint converter's WebAssembly module: the shared interface shape
// (common/wasm_module.h) under the name msppt. The HTML result is the presentation size
// ("width height" in CSS pixels) followed by one SVG element a slide, each part after a
// form feed (which the markup never holds); the attachments are the pictures, named by their
// media type, that the slides refer to with data-msppt-picture.
#include "msppt/wasm_api.h"

#include <cstdio>
#include <utility>

#include "common/wasm_module.h"
#include "msppt/msppt.h"

namespace {

velarix::Result<velarix::wasm::Converted> ConvertPpt(velarix::wasm::Input& input) {
  auto pres = velarix::msppt::ParsePresentation(input.bytes());
  input.Release();
  if (!pres) return pres.error();
  velarix::wasm::Converted out;
  char size[64];
  std::snprintf(size, sizeof size, "%.3f %.3f", pres->width, pres->height);
  out.html = size;
  for (size_t i = 0; i < pres->slides.size(); ++i) {
    out.html += '\f';
    out.html += velarix::msppt::RenderSlideSvg(*pres, i, velarix::msppt::PictureMode::kReference);
  }
  out.css = velarix::msppt::SlideCss();
  for (velarix::msppt::Picture& p : pres->pictures) {
    out.attachments.push_back({std::move(p.mime), std::move(p.data)});
  }
  return out;
}

}  // namespace

VELARIX_WASM_MODULE(msppt, ConvertPpt)
