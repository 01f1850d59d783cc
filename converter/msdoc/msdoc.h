// Word 97-2003 binary documents: parse to a model, render the model as HTML or text.
#pragma once

#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "msdoc/model.h"

namespace velarix::msdoc {

// `file` is a whole compound file. Encrypted documents fail with "encrypted".
Result<Document> ParseDocument(Bytes file);

std::string RenderHtml(const Document& doc);
// The default style sheet for the classes RenderHtml emits.
std::string DefaultCss();
// Paragraphs one per line; table cells separated by tabs, rows by newlines.
std::string RenderText(const Document& doc);

}  // namespace velarix::msdoc
