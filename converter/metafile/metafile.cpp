/*
 * Tells the formats apart by header fields, plays the bytes into a Drawing and settles the
 * rectangle it shows. Parse may play an EMF twice, and for a WMF it first calls itself on an
 * embedded EMF; HasContent decides whether such a result is kept. FitToContent comes last because
 * it measures finished elements.
 */
#include "metafile/metafile.h"

#include <algorithm>
#include <cmath>

#include "metafile/players.h"

namespace velarix::metafile {
namespace {

bool IsWmfHeader(Bytes b, size_t at) {
  auto type = ReadU16(b, at), size = ReadU16(b, at + 2), version = ReadU16(b, at + 4);
  return type && size && version && (*type == 1 || *type == 2) && *size == 9 &&
         (*version == 0x0100 || *version == 0x0300);
}

// The drawing's extent, for files whose header gives none.
void FitToContent(Drawing& d) {
  // The inverted start lets the first accepted point set both corners; with no point at all, x1
  // stays below x0 and the default box applies.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  auto grow = [&](Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 1e7 || std::abs(p.y) > 1e7)
      return;
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  };
  for (const Element& e : d.elements) {
    if (e.kind == Element::kShape) {
      for (const PathCommand& c : e.path.commands) {
        if (c.op == PathCommand::kClose) continue;
        grow(c.p[0]);
        // A Bézier curve stays within the hull of its control points, so the box encloses it,
        // though perhaps loosely.
        if (c.op == PathCommand::kCubic) grow(c.p[1]), grow(c.p[2]);
      }
    } else if (e.kind == Element::kText) {
      grow(e.text.transform.Apply(e.text.origin));
      // A rough far corner: half an em per UTF-8 byte, so ten ASCII letters at size 12 reach 60
      // units across.
      grow(e.text.transform.Apply({e.text.origin.x + e.text.size * e.text.text.size() * 0.5,
                                   e.text.origin.y + e.text.size}));
    } else {
      // All four corners count, since the transform may rotate or shear the square.
      for (Point q : {Point{0, 0}, Point{1, 1}, Point{0, 1}, Point{1, 0}})
        grow(e.image.transform.Apply(q));
    }
  }
  if (x1 <= x0 || y1 <= y0) {
    x0 = y0 = 0, x1 = y1 = 100;
  }
  d.view_x = x0, d.view_y = y0, d.view_w = x1 - x0, d.view_h = y1 - y0;
  if (d.width <= 0 || d.height <= 0) {
    const double longest = std::max(d.view_w, d.view_h);
    // A 4000 by 1000 view gives k = 0.25 and a 1000 by 250 output; a longest side of 2000 or less
    // keeps its size.
    const double k = longest > 2000 ? 1000 / longest : 1;
    d.width = d.view_w * k, d.height = d.view_h * k;
  }
}

}  // namespace

std::optional<Format> Detect(Bytes b) {
  auto key = ReadU32(b, 0);
  if (!key) return std::nullopt;
  // GDI+ pads the 22-byte placeable header to 24 in the pictures it embeds.
  if (*key == 0x9AC6CDD7 && (IsWmfHeader(b, 22) || IsWmfHeader(b, 24)))
    return Format::kPlaceableWmf;
  if (IsWmfHeader(b, 0)) return Format::kWmf;
  auto sig = ReadU32(b, 40);
  if (*key == 1 && sig && *sig == 0x464D4520) return Format::kEmf;
  return std::nullopt;
}

Result<Drawing> Parse(Bytes bytes, Budget budget) {
  const auto format = Detect(bytes);
  if (!format) return MakeError("not a Windows metafile");
  Drawing d;
  if (*format == Format::kEmf) {
    // Copied before the first pass spends from it, so the fallback pass gets the full allowance.
    const Budget start = budget;
    VELARIX_CHECK(PlayEmf(bytes, d, budget, true));
    if (d.emf_plus && !HasContent(d)) {
      // EMF+ records that drew nothing: the GDI records are the picture.
      Drawing fallback;
      Budget again = start;
      VELARIX_CHECK(PlayEmf(bytes, fallback, again, false));
      fallback.emf_plus = false;
      fallback.truncated = fallback.truncated || d.truncated;
      d = std::move(fallback);
    }
  } else {
    // A WMF written as the stand-in of an EMF draws as that EMF.
    const std::vector<uint8_t> emf = EmbeddedEmf(bytes);
    if (!emf.empty() && budget.nesting > 0) {
      Budget inner = budget;
      // Lowering the nesting at each level bounds the recursion through metafiles embedded in one
      // another.
      inner.nesting = budget.nesting - 1;
      auto inside = Parse(Bytes(emf.data(), emf.size()), inner);
      if (inside.ok() && HasContent(*inside)) return inside;
    }
    VELARIX_CHECK(PlayWmf(bytes, d, budget));
  }
  // The negated test also catches NaN sizes.
  if (!(d.view_w > 0 && d.view_h > 0)) FitToContent(d);
  return d;
}

Result<std::string> ConvertToSvg(Bytes bytes, std::string_view id_prefix) {
  VELARIX_TRY(const Drawing d, Parse(bytes));
  return RenderSvg(d, id_prefix);
}

bool HasContent(const Drawing& d) {
  for (const Element& e : d.elements) {
    if (e.kind == Element::kText || e.kind == Element::kImage) return true;
    if (!e.path.empty() && (e.fill.kind != Paint::kNone || e.stroke.paint.kind != Paint::kNone))
      return true;
  }
  return false;
}

const Image* SolePicture(const Drawing& d) {
  const Image* found = nullptr;
  for (const Element& e : d.elements) {
    if (e.kind == Element::kImage) {
      if (found) return nullptr;
      if (e.image.image < 0 || static_cast<size_t>(e.image.image) >= d.images.size())
        return nullptr;
      // The result points into d.images, so it is valid only while the drawing lives and that
      // vector is unchanged.
      found = &d.images[static_cast<size_t>(e.image.image)];
    } else if (e.kind == Element::kText) {
      return nullptr;
    } else if (e.fill.kind != Paint::kNone && e.fill.kind != Paint::kSolid) {
      return nullptr;
    }
  }
  return found;
}

}  // namespace velarix::metafile
