// Device-independent bitmaps to pictures the SVG can hold: PNG from raw DIB pixels (our own
// small encoder), JPEG and PNG bytes kept as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "metafile/model.h"
#include "metafile/reader.h"

namespace velarix::metafile {

// Pixels made transparent, for raster operations that only darken or lighten a white page.
enum class Key { kNone, kWhite, kBlack };

// A DIB given as its BITMAPINFO (header and colour table) and its pixel bits. The declared
// size is checked against the bits and the budget before any pixel is decoded.
Result<Image> DecodeDib(Bytes info, Bytes bits, Budget& budget, Key key = Key::kNone);
// A packed DIB: header, colour table and bits in one run (WMF records, EMF+ never).
Result<Image> DecodePackedDib(Bytes packed, Budget& budget, Key key = Key::kNone);
// Raw 8-bit RGBA rows, top row first, as a PNG file.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height);
// PNG or JPEG bytes as they are, when they are one (by signature).
const char* SniffPicture(Bytes data);
// Width and height read from a PNG or JPEG header; false when they cannot be found.
bool PictureSize(Bytes data, int& width, int& height);

}  // namespace velarix::metafile
