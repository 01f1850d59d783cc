// UTF-8 appending as ICU spells it (only what libcdr uses).
#ifndef VELARIX_ICU_SHIM_UTF8_H
#define VELARIX_ICU_SHIM_UTF8_H

#include "unicode/utypes.h"

// Covers the longest sequence U8_APPEND_UNSAFE writes for a code point up to 0x10ffff, so this
// many free bytes from i are enough for one append.
#define U8_MAX_LENGTH 4

// Leaves i just past the last byte written, with no check of the room in s or of the value of c. c
// is evaluated once, but s and i once or more per byte, so neither may have side effects. For
// example, 0x20ac takes the three-byte path and writes 0xe2, 0x82, 0xac.
#define U8_APPEND_UNSAFE(s, i, c)                               \
  do {                                                          \
    uint32_t __uc = (uint32_t)(c);                              \
    if (__uc <= 0x7f) {                                         \
      (s)[(i)++] = (uint8_t)__uc;                               \
    } else {                                                    \
      if (__uc <= 0x7ff) {                                      \
        (s)[(i)++] = (uint8_t)((__uc >> 6) | 0xc0);             \
      } else {                                                  \
        if (__uc <= 0xffff) {                                   \
          (s)[(i)++] = (uint8_t)((__uc >> 12) | 0xe0);          \
        } else {                                                \
          (s)[(i)++] = (uint8_t)((__uc >> 18) | 0xf0);          \
          (s)[(i)++] = (uint8_t)(((__uc >> 12) & 0x3f) | 0x80); \
        }                                                       \
        (s)[(i)++] = (uint8_t)(((__uc >> 6) & 0x3f) | 0x80);    \
      }                                                         \
      (s)[(i)++] = (uint8_t)((__uc & 0x3f) | 0x80);             \
    }                                                           \
  } while (0)

#endif
