// Windows metafiles (WMF, placeable or not; EMF; EMF+ and EMF+ dual) to SVG: the record
// readers play the file into a Drawing (model.h), and RenderSvg writes it. Other
// converters (Word, PowerPoint, RTF pictures) call ConvertToSvg on the bytes of a picture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "metafile/model.h"
#include "metafile/reader.h"

namespace velarix::metafile {

enum class Format { kWmf, kPlaceableWmf, kEmf };

// The format by its first bytes: the placeable key 9AC6CDD7, a WMF header (type 1 or 2,
// header size 9 words, version 0x0100 or 0x0300), or an EMF header record with " EMF" at 40.
std::optional<Format> Detect(Bytes bytes);

// Plays a whole metafile. An unreadable header is an error; a damaged record later, or a
// spent budget, ends the drawing there (Drawing::truncated) with what came before it.
Result<Drawing> Parse(Bytes bytes, Budget budget = {});

// The drawing as one standalone SVG document: width and height in CSS pixels from the
// frame, the viewBox in the drawing's own units; nothing in it runs or fetches. Its clip and
// paint ids start with `id_prefix`, so that several pictures can share one page.
std::string RenderSvg(const Drawing& drawing, std::string_view id_prefix = "m");

// Parse and render in one step (pictures inside other documents: a byte span in, an SVG
// string out).
Result<std::string> ConvertToSvg(Bytes bytes, std::string_view id_prefix = "m");

// A metafile that is no more than one embedded picture (a preview bitmap drawn over the
// whole frame): that picture, for callers that want pixels rather than vectors.
const Image* SolePicture(const Drawing& drawing);

// True when the drawing has anything to show.
bool HasContent(const Drawing& drawing);

}  // namespace velarix::metafile
