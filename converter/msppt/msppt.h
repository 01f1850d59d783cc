// PowerPoint 97-2003 binary presentations: parse to a model, render each slide as SVG.
#pragma once

#include <cstddef>
#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "msppt/model.h"

namespace velarix::msppt {

// `file` is a whole compound file. Encrypted presentations fail with "encrypted".
Result<Presentation> ParsePresentation(Bytes file);

enum class PictureMode {
  kInline,     // pictures as data URLs (a standalone file)
  kReference,  // <img data-msppt-picture="k"> for the page to fill from the picture list
};

// Slide `index` as one <svg class="pptjs-slide"> sized to the presentation.
std::string RenderSlideSvg(const Presentation& p, size_t index, PictureMode mode);
// The style sheet for the classes the slides use.
std::string SlideCss();
// The text of every slide, one paragraph a line, slides separated by a blank line.
std::string RenderText(const Presentation& p);

}  // namespace velarix::msppt
