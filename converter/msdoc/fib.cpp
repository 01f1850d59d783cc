#include "msdoc/fib.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velarix::msdoc {
namespace {

// wIdent of Word 97 and later, of Word 6.0/95, and of the Far East editions of Word 95.
constexpr uint16_t kWordIdents[] = {0xA5EC, 0xA5DC, 0xA697, 0xA698, 0xA699};
// Word for Windows 1.x and 2.0 files start with their own identifiers.
constexpr std::pair<uint16_t, std::string_view> kOlderIdents[] = {
    {0xA59B, "Word for Windows 1.0"},
    {0xA59C, "Word for Windows 1.x"},
    {0xA5DB, "Word for Windows 2.0"},
};
constexpr uint16_t kFirstWord97Nfib = 0x00C0;
constexpr uint16_t kFirstWord6Nfib = 101;
constexpr size_t kWord6FibSize = 0x58 + 34 * 8;  // through the piece table's pair
constexpr size_t kWord6Pairs = 0x58;
constexpr size_t kFibBaseSize = 32;
constexpr uint16_t kMinRgLw = 22;
constexpr uint16_t kMinRgFcLcb = 34;  // through fcClx/lcbClx

// Positions inside FibRgFcLcb97, counted in fc/lcb pairs.
enum FcLcbIndex : size_t {
  kStshf = 1,
  kPlcffndRef = 2,
  kPlcffndTxt = 3,
  kPlcfHdd = 11,
  kPlcfBteChpx = 12,
  kPlcfBtePapx = 13,
  kSttbfFfn = 15,
  kPlcfFldMom = 16,
  kSttbfBkmk = 21,
  kPlcfBkf = 22,
  kPlcfBkl = 23,
  kClx = 33,
  kPlcSpaMom = 40,
  kPlcfendRef = 46,
  kPlcfendTxt = 47,
  kDggInfo = 50,
  kPlcftxbxTxt = 56,
  kPlfLst = 73,
  kPlfLfo = 74,
};

// The structures every version from Word 6.0 on stores alike.
template <typename PairFn>
void SharedPairs(Fib& fib, PairFn pair) {
  fib.plcffnd_ref = pair(kPlcffndRef);
  fib.plcffnd_txt = pair(kPlcffndTxt);
  fib.plcf_hdd = pair(kPlcfHdd);
  fib.plcf_bte_chpx = pair(kPlcfBteChpx);
  fib.plcf_bte_papx = pair(kPlcfBtePapx);
  fib.clx = pair(kClx);
}

// Word 6.0 and Word 95: fixed positions, the same fc/lcb order as later versions.
Result<Fib> ParseWord6Fib(Bytes w) {
  if (w.size() < kWord6FibSize) return MakeError("FIB truncated");
  const ByteCursor in(w);
  Fib fib;
  fib.version = 6;
  fib.nfib = in.Field16(2);
  fib.lid = in.Field16(6);
  const uint16_t flags = in.Field16(0x0A);
  if (flags & 0x0100) return MakeError("encrypted");
  if (fib.nfib < kFirstWord6Nfib) return MakeError("unsupported Word version (Word 2 or older)");
  fib.complex = flags & 0x0004;
  fib.ext_char = flags & 0x1000;
  fib.chs = in.Field16(0x14);
  fib.fc_min = in.Field32(0x18);
  fib.fc_mac = in.Field32(0x1C);
  fib.cb_mac = in.Field32(0x20);
  fib.ccp_text = in.Field32(0x34);
  fib.ccp_ftn = in.Field32(0x38);
  fib.ccp_hdd = in.Field32(0x3C);
  fib.ccp_atn = in.Field32(0x44);
  fib.ccp_edn = in.Field32(0x48);
  fib.ccp_txbx = in.Field32(0x4C);
  auto pair = [&](size_t i) {
    return FcLcb{in.Field32(kWord6Pairs + 8 * i), in.Field32(kWord6Pairs + 8 * i + 4)};
  };
  // Only what the older format stores the same way; its style sheet, font table and
  // bookmark names hold 8-bit strings and are left out.
  SharedPairs(fib, pair);
  return fib;
}

}  // namespace

Result<Fib> ParseFib(Bytes w) {
  if (w.size() < kFibBaseSize + 2) return MakeError("WordDocument stream too short for a FIB");
  const ByteCursor in(w);
  const uint16_t ident = in.Field16(0);
  if (std::find(std::begin(kWordIdents), std::end(kWordIdents), ident) == std::end(kWordIdents)) {
    return MakeError("not a Word document (bad FIB identifier)");
  }
  Fib fib;
  fib.nfib = in.Field16(2);
  // Word 6.0 and Word 95 number their FIBs from 101 up to well below Word 97's first.
  if (fib.nfib < kFirstWord97Nfib) return ParseWord6Fib(w);
  fib.lid = in.Field16(6);
  const uint16_t flags = in.Field16(0x0A);
  // Encryption is checked before the version, so any encrypted file is refused as such.
  if (flags & 0x0100) return MakeError("encrypted");
  if (flags & 0x8000) return MakeError("encrypted (obfuscated)");
  fib.complex = flags & 0x0004;
  fib.table_1 = flags & 0x0200;
  fib.far_east = flags & 0x4000;

  size_t pos = kFibBaseSize;
  const uint16_t csw = in.Field16(pos);
  pos += 2;
  if (!InRange(pos, csw * 2ull, w.size())) return MakeError("FIB truncated (fibRgW)");
  if (csw >= 14) fib.lid_fe = in.Field16(pos + 13 * 2);
  pos += csw * 2ull;

  auto cslw = in.U16At(pos);
  if (!cslw || *cslw < kMinRgLw) return MakeError("FIB truncated (fibRgLw)");
  pos += 2;
  if (!InRange(pos, *cslw * 4ull, w.size())) return MakeError("FIB truncated (fibRgLw)");
  auto lw = [&](size_t i) { return in.Field32(pos + 4 * i); };
  fib.cb_mac = lw(0);
  fib.ccp_text = lw(3);
  fib.ccp_ftn = lw(4);
  fib.ccp_hdd = lw(5);
  fib.ccp_atn = lw(7);
  fib.ccp_edn = lw(8);
  fib.ccp_txbx = lw(9);
  fib.ccp_hdr_txbx = lw(10);
  pos += *cslw * 4ull;

  auto cb = in.U16At(pos);
  if (!cb || *cb < kMinRgFcLcb) return MakeError("FIB truncated (fibRgFcLcb)");
  pos += 2;
  if (!InRange(pos, *cb * 8ull, w.size())) return MakeError("FIB truncated (fibRgFcLcb)");
  // Pairs past the FIB's own count are absent (zero), as in a file of an older version.
  auto pair = [&](size_t i) {
    if (i >= *cb) return FcLcb{};
    return FcLcb{in.Field32(pos + 8 * i), in.Field32(pos + 8 * i + 4)};
  };
  SharedPairs(fib, pair);
  fib.stshf = pair(kStshf);
  fib.sttbf_ffn = pair(kSttbfFfn);
  fib.plcf_fld_mom = pair(kPlcfFldMom);
  fib.sttbf_bkmk = pair(kSttbfBkmk);
  fib.plcf_bkf = pair(kPlcfBkf);
  fib.plcf_bkl = pair(kPlcfBkl);
  fib.plc_spa_mom = pair(kPlcSpaMom);
  fib.plcfend_ref = pair(kPlcfendRef);
  fib.plcfend_txt = pair(kPlcfendTxt);
  fib.dgg_info = pair(kDggInfo);
  fib.plcftxbx_txt = pair(kPlcftxbxTxt);
  fib.plf_lst = pair(kPlfLst);
  fib.plf_lfo = pair(kPlfLfo);
  return fib;
}

std::optional<std::string_view> OlderWordVersion(Bytes file) {
  const auto ident = ReadU16(file, 0);
  if (!ident) return std::nullopt;
  for (const auto& [id, name] : kOlderIdents) {
    if (id == *ident) return name;
  }
  return std::nullopt;
}

}  // namespace velarix::msdoc
