// The few ICU types libcdr uses, for the converter's small stand-in for ICU (icu_shim.cpp).
#ifndef VELARIX_ICU_SHIM_UTYPES_H
#define VELARIX_ICU_SHIM_UTYPES_H

#include <stdint.h>

typedef int32_t UChar32;
typedef uint16_t UChar;
typedef int8_t UBool;

typedef enum UErrorCode {
  U_ZERO_ERROR = 0,
  U_ILLEGAL_ARGUMENT_ERROR = 1,
  U_FILE_ACCESS_ERROR = 4,
  U_INVALID_CHAR_FOUND = 10,
  U_TRUNCATED_CHAR_FOUND = 11,
  U_ILLEGAL_CHAR_FOUND = 12,
  U_INDEX_OUTOFBOUNDS_ERROR = 8,
} UErrorCode;

#define U_SUCCESS(x) ((x) <= U_ZERO_ERROR)
#define U_FAILURE(x) ((x) > U_ZERO_ERROR)

// Covers 0xfdd0 to 0xfdef and the last two values of each plane: 0x1fffe & 0xfffe is 0xfffe, so it
// matches.
#define U_IS_UNICODE_NONCHAR(c) \
  ((c) >= 0xfdd0 && ((c) <= 0xfdef || ((c)&0xfffe) == 0xfffe) && (c) <= 0x10ffff)
// The cast turns a negative c into a huge number, so it fails the first test, and the signed
// comparison then rejects it too.
#define U_IS_UNICODE_CHAR(c) \
  ((uint32_t)(c) < 0xd800 || (0xdfff < (c) && (c) <= 0x10ffff && !U_IS_UNICODE_NONCHAR(c)))

#endif
