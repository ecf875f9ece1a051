/*
 * The S3 extension registers of the CRT controller that more than one of the
 * family's drivers programs, reached through the colour CRTC index/data pair
 * (hw::vga::kCrtcIndex) like the standard ones. A register or bit one driver
 * alone programs is named in that driver's header.
 *
 * The extension registers answer only when unlocked: the register lock key
 * at CR38 opens CR30-CR3F, the system lock key at CR39 opens CR40 and up.
 */
#ifndef S3_COMMON_S3_CRTC_H
#define S3_COMMON_S3_CRTC_H

#include <stdint.h>

namespace s3 {

/* ---- Locks ---- */
constexpr uint8_t kCrRegisterLock = 0x38;
constexpr uint8_t kRegisterUnlockKey = 0x48;
constexpr uint8_t kCrSystemLock = 0x39;
constexpr uint8_t kSystemUnlockKey = 0xAD; /* any value 0xA0-0xAF unlocks */

/* ---- Configuration ---- */
constexpr uint8_t kCrMemoryConfig = 0x36; /* set by the BIOS */
constexpr uint8_t kMemoryCode = 0xE0;     /* bits 7-5: the video memory size code */
constexpr uint8_t kCrSystemConfig = 0x40;
constexpr uint8_t kEngineEnable = 0x01; /* the drawing engine's registers answer */
constexpr uint8_t kCrLinearControl = 0x58;
constexpr uint8_t kLinearOn = 0x13; /* bit 4 turns the linear window on; bits 1-0 its size */

/* ---- Hardware cursor ---- */
constexpr uint8_t kCrCursorFg = 0x0E; /* the cursor's two colours */
constexpr uint8_t kCrCursorBg = 0x0F;
constexpr uint8_t kCrCursorMode = 0x45;
constexpr uint8_t kCursorOn = 0x01;
constexpr uint8_t kCrCursorXHigh = 0x46;
constexpr uint8_t kCrCursorXLow = 0x47;
constexpr uint8_t kCrCursorYHigh = 0x48;
constexpr uint8_t kCrCursorYLow = 0x49;
constexpr uint8_t kCrCursorFgStack = 0x4A; /* colour bytes, pushed in turn; a CR45 read rewinds */
constexpr uint8_t kCrCursorBgStack = 0x4B;
constexpr uint8_t kCrCursorAddrHigh = 0x4C; /* image address in 1024-byte units */
constexpr uint8_t kCrCursorAddrLow = 0x4D;
constexpr uint8_t kCrCursorXHidden = 0x4E; /* columns hidden off the left edge */
constexpr uint8_t kCrCursorYHidden = 0x4F; /* rows hidden off the top edge */

} // namespace s3

#endif
