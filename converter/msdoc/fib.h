// File Information Block: the header of the WordDocument stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace velarix::msdoc {

struct FcLcb {
  uint32_t fc = 0;
  uint32_t lcb = 0;
};

struct Fib {
  int version = 8;  // 8: Word 97-2003; 6: Word 6.0 and Word 95 (8-bit text, no table stream)
  uint16_t nfib = 0;
  uint16_t lid = 0;
  uint16_t lid_fe = 0;
  bool complex = false;
  bool table_1 = false;  // fWhichTblStm: "1Table" instead of "0Table"
  bool far_east = false;
  uint16_t chs = 0;       // Word 6/95: character set of the text (256: Macintosh)
  bool ext_char = false;  // Word 6/95: fExtChar, the text is UTF-16 (Far East editions)
  uint32_t fc_min = 0;  // Word 6/95: where the text starts in a file that is not complex
  uint32_t fc_mac = 0;
  uint32_t cb_mac = 0;
  uint32_t ccp_text = 0;
  uint32_t ccp_ftn = 0;
  uint32_t ccp_hdd = 0;
  uint32_t ccp_atn = 0;
  uint32_t ccp_edn = 0;
  uint32_t ccp_txbx = 0;
  uint32_t ccp_hdr_txbx = 0;
  FcLcb stshf;
  FcLcb plcffnd_ref;
  FcLcb plcffnd_txt;
  FcLcb plcf_hdd;
  FcLcb plcf_bte_chpx;
  FcLcb plcf_bte_papx;
  FcLcb sttbf_ffn;
  FcLcb plcf_fld_mom;
  FcLcb sttbf_bkmk;
  FcLcb plcf_bkf;
  FcLcb plcf_bkl;
  FcLcb clx;
  FcLcb plc_spa_mom;
  FcLcb plcfend_ref;
  FcLcb plcfend_txt;
  FcLcb dgg_info;
  FcLcb plcftxbx_txt;
  FcLcb plf_lst;
  FcLcb plf_lfo;
};

// Fails on anything that is not a Word 6.0 to Word 2003 FIB, and on encrypted or obfuscated
// files. The layout follows the FIB's version number (nFib), whichever edition's identifier
// the file carries.
Result<Fib> ParseFib(Bytes word_document);

// The product name of a Word file from before Word 6.0 ("Word for Windows 2.0"): those are
// plain files, not compound files. Nothing when `file` does not start like one.
std::optional<std::string_view> OlderWordVersion(Bytes file);

}  // namespace velarix::msdoc
