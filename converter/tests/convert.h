// Converts a fixture from any of the test writers and renders it, errors as text.
#pragma once

#include <string>

#include "msdoc/msdoc.h"

namespace velarix::testing {

template <typename Writer>
std::string Text(const Writer& w) {
  auto doc = msdoc::ParseDocument(w.Build());
  if (!doc) return "ERROR: " + doc.error().message;
  return msdoc::RenderText(*doc);
}

template <typename Writer>
std::string Html(const Writer& w) {
  auto doc = msdoc::ParseDocument(w.Build());
  if (!doc) return "ERROR: " + doc.error().message;
  return msdoc::RenderHtml(*doc);
}

}  // namespace velarix::testing
