// Code-page conversion as ICU spells it, for the code pages CorelDRAW text uses.
#ifndef VELARIX_ICU_SHIM_UCNV_H
#define VELARIX_ICU_SHIM_UCNV_H

#include "unicode/utypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UConverter UConverter;

// Known names: UTF-16LE, windows-874, windows-932, windows-936, windows-949, windows-950 and
// windows-1250 to windows-1258. Anything else fails with U_FILE_ACCESS_ERROR, as ICU does for
// a converter it has no data for.
UConverter* ucnv_open(const char* name, UErrorCode* err);
void ucnv_close(UConverter* converter);
// Decodes one character at *source and advances past it. A byte sequence the code page does
// not map yields U_INVALID_CHAR_FOUND (advanced past it), a cut sequence U_TRUNCATED_CHAR_FOUND.
UChar32 ucnv_getNextUChar(UConverter* converter, const char** source, const char* sourceLimit,
                          UErrorCode* err);

#ifdef __cplusplus
}
#endif

#endif
