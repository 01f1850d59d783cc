// PowerPoint record types, and walking the records of a stream or container (the records
// themselves are OfficeArt's: officeart::NextRecord).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "officeart/officeart.h"

namespace velarix::msppt {

using officeart::NextRecord;
using officeart::Record;

namespace rt {
inline constexpr uint16_t kDocument = 0x03E8;
inline constexpr uint16_t kDocumentAtom = 0x03E9;
inline constexpr uint16_t kSlide = 0x03EE;
inline constexpr uint16_t kSlideAtom = 0x03EF;
inline constexpr uint16_t kNotes = 0x03F0;
inline constexpr uint16_t kEnvironment = 0x03F2;
inline constexpr uint16_t kSlidePersistAtom = 0x03F3;
inline constexpr uint16_t kMainMaster = 0x03F8;
inline constexpr uint16_t kExObjList = 0x0409;
inline constexpr uint16_t kDrawingGroup = 0x040B;
inline constexpr uint16_t kDrawing = 0x040C;
inline constexpr uint16_t kFontCollection = 0x07D5;
inline constexpr uint16_t kColorScheme = 0x07F0;
inline constexpr uint16_t kPlaceholderAtom = 0x0BC3;
inline constexpr uint16_t kOutlineTextRef = 0x0F9E;
inline constexpr uint16_t kTextHeader = 0x0F9F;
inline constexpr uint16_t kTextChars = 0x0FA0;
inline constexpr uint16_t kStyleTextProp = 0x0FA1;
inline constexpr uint16_t kTextMasterStyle = 0x0FA3;
inline constexpr uint16_t kTextRuler = 0x0FA6;
inline constexpr uint16_t kTextBytes = 0x0FA8;
inline constexpr uint16_t kFontEntity = 0x0FB7;
inline constexpr uint16_t kCString = 0x0FBA;
inline constexpr uint16_t kExHyperlinkAtom = 0x0FD3;
inline constexpr uint16_t kExHyperlink = 0x0FD7;
inline constexpr uint16_t kSlideNumberMCAtom = 0x0FD8;
inline constexpr uint16_t kHeadersFooters = 0x0FD9;
inline constexpr uint16_t kHeadersFootersAtom = 0x0FDA;
inline constexpr uint16_t kTextInteractiveInfo = 0x0FDF;
inline constexpr uint16_t kSlideListWithText = 0x0FF0;
inline constexpr uint16_t kInteractiveInfo = 0x0FF2;
inline constexpr uint16_t kInteractiveInfoAtom = 0x0FF3;
inline constexpr uint16_t kUserEditAtom = 0x0FF5;
inline constexpr uint16_t kCurrentUserAtom = 0x0FF6;
inline constexpr uint16_t kPersistDirectory = 0x1772;
inline constexpr uint16_t kCryptSession = 0x2F14;
}  // namespace rt

// The record at `offset` in `stream`; nothing past its end.
std::optional<Record> RecordAt(Bytes stream, uint64_t offset);
// Children of a container body, in order.
std::vector<Record> Children(Bytes body);
// The first child of `type`.
std::optional<Record> FirstChild(Bytes body, uint16_t type);
// UTF-16 text, an odd last byte left out.
std::u16string ReadUtf16(Bytes b);
// A CString atom's text, without its terminating zeros.
std::string CString(Bytes b);

}  // namespace velarix::msppt
