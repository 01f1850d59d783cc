// Charset detection as ICU spells it, narrowed to the guesses libcdr can act on: the East
// Asian double-byte code pages against plain Western text.
#ifndef VELARIX_ICU_SHIM_UCSDET_H
#define VELARIX_ICU_SHIM_UCSDET_H

#include "unicode/utypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UCharsetDetector UCharsetDetector;
typedef struct UCharsetMatch UCharsetMatch;

UCharsetDetector* ucsdet_open(UErrorCode* status);
void ucsdet_close(UCharsetDetector* ucsd);
UBool ucsdet_enableInputFilter(UCharsetDetector* ucsd, UBool filter);
void ucsdet_setText(UCharsetDetector* ucsd, const char* textIn, int32_t len, UErrorCode* status);
const UCharsetMatch* ucsdet_detect(UCharsetDetector* ucsd, UErrorCode* status);
const char* ucsdet_getName(const UCharsetMatch* ucsm, UErrorCode* status);
int32_t ucsdet_getConfidence(const UCharsetMatch* ucsm, UErrorCode* status);

#ifdef __cplusplus
}
#endif

#endif
