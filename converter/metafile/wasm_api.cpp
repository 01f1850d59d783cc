// The metafile converter's WebAssembly module: the shared interface shape
// (common/wasm_module.h) under the name metafile. The HTML result is the picture's size
// ("width height" in CSS pixels) and a form feed, then the SVG document; the style sheet
// result is empty, or "truncated" when a damaged record or the budget ended the drawing.
#include "metafile/wasm_api.h"

#include <cstdio>

#include "common/wasm_module.h"
#include "metafile/metafile.h"

namespace {

velarix::Result<velarix::wasm::Converted> ConvertMetafile(velarix::wasm::Input& input) {
  auto drawing = velarix::metafile::Parse(input.bytes());
  input.Release();
  if (!drawing) return drawing.error();
  if (!velarix::metafile::HasContent(*drawing))
    return velarix::MakeError("the metafile draws nothing");
  velarix::wasm::Converted out;
  std::string svg = velarix::metafile::RenderSvg(*drawing);
  char size[64];
  std::snprintf(size, sizeof size, "%.2f %.2f", drawing->width, drawing->height);
  out.html = size;
  out.html += '\f';
  out.html += svg;
  if (drawing->truncated) out.css = "truncated";
  return out;
}

}  // namespace

VELARIX_WASM_MODULE(metafile, ConvertMetafile)
