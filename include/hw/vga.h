/*
 * The VGA core every adapter here keeps beside its own engine: the port map,
 * the standard indices of the sequencer, graphics controller, CRT controller
 * and attribute controller, and the indexed port pairs.
 *
 * One vocabulary for every driver. The helpers go through the project's port
 * accessors (hwio.h); a driver that reaches the ports through the server's
 * inb/outb uses the names only, and keeps its accessor.
 */
#ifndef DRV_HW_VGA_H
#define DRV_HW_VGA_H

#include <stdint.h>

#include "hw/field.h"
#include "hwio.h"

namespace hw::vga {

/* ---- Ports (colour addressing; the mono CRT controller at 0x3B4) ---- */
constexpr uint16_t kAttrIndex = 0x3C0; /* index and data through one flip-flop */
constexpr uint16_t kAttrDataRead = 0x3C1;
constexpr uint16_t kMiscWrite = 0x3C2;
constexpr uint16_t kInputStatus0 = 0x3C2; /* the same port, read */
constexpr uint16_t kSeqIndex = 0x3C4;     /* outw: index in the low byte, value in the high */
constexpr uint16_t kSeqData = 0x3C5;
constexpr uint16_t kDacMask = 0x3C6;
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kFeatureRead = 0x3CA;
constexpr uint16_t kMiscRead = 0x3CC;
constexpr uint16_t kGcIndex = 0x3CE; /* outw: index in the low byte, value in the high */
constexpr uint16_t kGcData = 0x3CF;
constexpr uint16_t kCrtcMonoIndex = 0x3B4;
constexpr uint16_t kCrtcMonoData = 0x3B5;
constexpr uint16_t kCrtcIndex = 0x3D4; /* colour addressing (misc output bit 0 set) */
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus1 = 0x3DA; /* reading it resets the attribute flip-flop */
constexpr uint16_t kInputStatus1Mono = 0x3BA;

/* Input status 1: display disabled (either blank) and vertical retrace. */
constexpr uint8_t kStatusDisplayOff = 0x01;
constexpr uint8_t kStatusRetrace = 0x08;
/* Misc output: colour addressing (CRT controller at 0x3D4), and the bits
 * that make each sync negative. */
constexpr uint8_t kMiscColourAddressing = 0x01;
constexpr uint8_t kMiscHSyncNegative = 0x40;
constexpr uint8_t kMiscVSyncNegative = 0x80;

/* ---- Sequencer indices ---- */
constexpr uint8_t kSeqReset = 0x00;
constexpr uint8_t kSeqClockingMode = 0x01; /* bit 5 blanks the screen */
constexpr uint8_t kSeqMapMask = 0x02;
constexpr uint8_t kSeqCharMap = 0x03;
constexpr uint8_t kSeqMemoryMode = 0x04;
constexpr uint8_t kSeqDotClock = 0x08;  /* clocking mode bit 3: the dot clock halved */
constexpr uint8_t kSeqScreenOff = 0x20; /* clocking mode bit 5 */

/* ---- Graphics controller indices ---- */
constexpr uint8_t kGcSetReset = 0x00;
constexpr uint8_t kGcEnableSetReset = 0x01;
constexpr uint8_t kGcColorCompare = 0x02;
constexpr uint8_t kGcDataRotate = 0x03;
constexpr uint8_t kGcReadMapSelect = 0x04;
constexpr uint8_t kGcMode = 0x05;
constexpr uint8_t kGcMisc = 0x06;
constexpr uint8_t kGcColorDontCare = 0x07;
constexpr uint8_t kGcBitMask = 0x08;

/* ---- CRT controller indices ---- */
constexpr uint8_t kCrtcHTotal = 0x00;
constexpr uint8_t kCrtcHDisplayEnd = 0x01;
constexpr uint8_t kCrtcHBlankStart = 0x02;
constexpr uint8_t kCrtcHBlankEnd = 0x03;
constexpr uint8_t kCrtcHSyncStart = 0x04;
constexpr uint8_t kCrtcHSyncEnd = 0x05;
constexpr uint8_t kCrtcVTotal = 0x06;
constexpr uint8_t kCrtcOverflow = 0x07;
constexpr uint8_t kCrtcPresetRowScan = 0x08;
constexpr uint8_t kCrtcMaxScanLine = 0x09;
constexpr uint8_t kCrtcCursorStart = 0x0A;
constexpr uint8_t kCrtcCursorEnd = 0x0B;
constexpr uint8_t kCrtcStartHigh = 0x0C;
constexpr uint8_t kCrtcStartLow = 0x0D;
constexpr uint8_t kCrtcCursorHigh = 0x0E;
constexpr uint8_t kCrtcCursorLow = 0x0F;
constexpr uint8_t kCrtcVSyncStart = 0x10;
constexpr uint8_t kCrtcVSyncEnd = 0x11; /* bit 7 write-protects indices 0-7 */
constexpr uint8_t kCrtcVDisplayEnd = 0x12;
constexpr uint8_t kCrtcOffset = 0x13;
constexpr uint8_t kCrtcUnderline = 0x14;
constexpr uint8_t kCrtcVBlankStart = 0x15;
constexpr uint8_t kCrtcVBlankEnd = 0x16;
constexpr uint8_t kCrtcModeControl = 0x17;
constexpr uint8_t kCrtcLineCompare = 0x18;

/* The standard CRT controller registers' fields: the counts' low bits and
 * the overflow bits of counts wider than a register. */
struct Cr03 {
    using HBlankEnd = hw::Field<4, 0>;
};
struct Cr05 {
    using HSyncEnd = hw::Field<4, 0>;
    using HBlankEnd5 = hw::Bit<7>;
};
struct Cr07 {
    using VTotal8 = hw::Bit<0>;
    using VDisplayEnd8 = hw::Bit<1>;
    using VSyncStart8 = hw::Bit<2>;
    using VBlankStart8 = hw::Bit<3>;
    using VTotal9 = hw::Bit<5>;
    using VDisplayEnd9 = hw::Bit<6>;
    using VSyncStart9 = hw::Bit<7>;
};
struct Cr09 {
    using ScanLines = hw::Field<4, 0>; /* lines a row shows, less one */
    using VBlankStart9 = hw::Bit<5>;
};
struct Cr11 {
    using VSyncEnd = hw::Field<3, 0>;
    using Protect = hw::Bit<7>; /* indices 0-7 read only */
};

/* ---- Attribute controller ---- */
constexpr uint8_t kAttrModeControl = 0x10;
constexpr uint8_t kAttrOverscan = 0x11;
constexpr uint8_t kAttrPlaneEnable = 0x12;
constexpr uint8_t kAttrHPan = 0x13;
constexpr uint8_t kAttrColorSelect = 0x14;
constexpr uint8_t kAttrPaletteOn = 0x20; /* index bit 5: the palette drives the screen */

/* ---- Indexed pairs through the project's accessors ---- */

/* The index to `port`, then a byte from the data port beside it. */
static inline uint8_t inIdx(uint16_t port, uint8_t index) {
    ioOut8(port, index);
    return ioIn8((uint16_t)(port + 1));
}
/* The index, then the value, as two byte writes. */
static inline void outIdx(uint16_t port, uint8_t index, uint8_t value) {
    ioOut8(port, index);
    ioOut8((uint16_t)(port + 1), value);
}
/* The index and the value in one word write (index in the low byte). */
static inline void outIdxW(uint16_t port, uint8_t index, uint8_t value) {
    ioOut16(port, (uint16_t)(index | (value << 8)));
}

} // namespace hw::vga

#endif
