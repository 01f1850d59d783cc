// File Information Block: the header of the WordDocument stream.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/result.h"

namespace velarix::msdoc {

struct FcLcb {
  uint32_t fc = 0;
  uint32_t lcb = 0;
};

struct Fib {
  uint16_t nfib = 0;
  uint16_t lid = 0;
  uint16_t lid_fe = 0;
  bool complex = false;
  bool table_1 = false;  // fWhichTblStm: "1Table" instead of "0Table"
  bool far_east = false;
  uint32_t cb_mac = 0;
  uint32_t ccp_text = 0;
  uint32_t ccp_ftn = 0;
  uint32_t ccp_hdd = 0;
  uint32_t ccp_atn = 0;
  uint32_t ccp_edn = 0;
  uint32_t ccp_txbx = 0;
  uint32_t ccp_hdr_txbx = 0;
  FcLcb stshf;
  FcLcb plcf_bte_chpx;
  FcLcb plcf_bte_papx;
  FcLcb sttbf_ffn;
  FcLcb clx;
};

// Fails on anything that is not a Word 97-2003 FIB, and on encrypted or obfuscated files.
Result<Fib> ParseFib(Bytes word_document);

}  // namespace velarix::msdoc
