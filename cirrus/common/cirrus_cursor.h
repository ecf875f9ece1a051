/*
 * The two-colour hardware cursor the Cirrus Logic chips share: its extended
 * sequencer registers, the DAC entries of its colours, and the shift of a
 * cursor's bitmaps for one that starts left of the screen.
 *
 * Header only, for the gd5436 and gd6 families; each library keeps its own
 * copy of what it uses.
 */
#ifndef CIRRUS_COMMON_CURSOR_H
#define CIRRUS_COMMON_CURSOR_H

#include <stdint.h>

#include "hw/field.h"

namespace cirrus {

/* Sequencer indices. */
constexpr uint8_t kSrCursorX = 0x10;
constexpr uint8_t kSrCursorY = 0x11;
constexpr uint8_t kSrCursorCtrl = 0x12;
constexpr uint8_t kSrCursorPattern = 0x13; /* which pattern of the pattern area is shown */

/* A position as one sequencer word write: index bits 7-5 take position bits
 * 2-0, the data byte bits 10-3. */
using CursorPositionWord = hw::Field<15, 5>;

/* Cursor control bits. */
constexpr uint8_t kCursorOff = 0x00;
constexpr uint8_t kCursorOn = 0x01;
constexpr uint8_t kCursorColourAccess = 0x02; /* the DAC entries below reach the cursor colours */
constexpr uint8_t kCursor64 = 0x04;           /* 64 x 64 pattern */

/* DAC entries of the cursor colours while kCursorColourAccess is set. */
constexpr uint8_t kDacCursorBackground = 0;
constexpr uint8_t kDacCursorForeground = 15;

/* Drops the leftmost `shift` (1 to 7) pixels of each row of both bitmaps:
 * `rows` rows of `bytesPerRow` bytes, `stride` apart in input and output;
 * the last byte of a row takes nothing from beyond it. */
static inline void shiftCursorRows(uint8_t *newSource, uint8_t *newMask, const uint8_t *source,
                                   const uint8_t *mask, int shift, int bytesPerRow, int stride,
                                   int rows) {
    for (int y = 0; y < rows; y++) {
        const uint8_t *s = source + (int64_t)y * stride, *m = mask + (int64_t)y * stride;
        uint8_t *ns = newSource + (int64_t)y * stride, *nm = newMask + (int64_t)y * stride;
        for (int i = 0; i < bytesPerRow; i++) {
            bool last = i == bytesPerRow - 1;
            ns[i] = (uint8_t)(s[i] >> shift | (last ? 0 : s[i + 1] << (8 - shift)));
            nm[i] = (uint8_t)(m[i] >> shift | (last ? 0 : m[i + 1] << (8 - shift)));
        }
    }
}

} // namespace cirrus

#endif
