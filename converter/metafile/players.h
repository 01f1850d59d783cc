// The record readers behind Parse (metafile.cpp); each plays one format into a Drawing.
#pragma once

#include <memory>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "metafile/gdi.h"
#include "metafile/model.h"
#include "metafile/reader.h"

namespace velarix::metafile {

Result<void> PlayWmf(Bytes bytes, Drawing& out, Budget& budget);
// The EMF a WMF carries whole in its comments (META_ESCAPE "WMFC" pieces), or nothing.
std::vector<uint8_t> EmbeddedEmf(Bytes wmf);
// `plus`: draw from EMF+ records where the file has them.
Result<void> PlayEmf(Bytes bytes, Drawing& out, Budget& budget, bool plus);

// EMF+ records carried in EMF comments, drawn through the same output as the GDI records.
class EmfPlus {
 public:
  EmfPlus(Gdi& gdi, Budget& budget);
  ~EmfPlus();
  // One comment's worth of EMF+ records (after the "EMF+" identifier).
  void Play(Bytes records);
  bool seen_header() const;
  // An EmfPlusGetDC was the last EMF+ record: the GDI records that follow are drawn.
  bool gdi_allowed() const;
  // EMF+ units of the reference device to EMF device units.
  void SetDeviceScale(double sx, double sy);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Six floats (m11 m12 m21 m22 dx dy), as XFORM and the EMF+ matrix store a transform.
inline Result<Matrix> ReadMatrix(Reader& r) {
  float v[6];
  for (float& f : v) {
    VELARIX_TRY(f, r.F32());
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Adds `inner` (drawn in its own units) to `out` through `place`, inside `clip`.
void MergeDrawing(Drawing& out, const Drawing& picture, const Matrix& place, int clip,
                  Budget& budget);

}  // namespace velarix::metafile
