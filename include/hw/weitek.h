/*
 * The Weitek register window both accelerator generations share: the system
 * block (video timing, memory, configuration), the drawing engine's
 * parameter registers, its coordinate registers and its 1-bit data port.
 *
 * Every offset is relative to the start of its block; where a block lies in
 * the register window differs between the chips, so each driver adds its
 * own bases. All registers are 32 bits wide.
 *
 * The second generation also has bytes of configuration space: its ids, its
 * mode and its clock synthesiser's serial lines. On PCI they are the
 * device's configuration space; a VL-bus board answers the same byte indices
 * at an index and a data port.
 */
#ifndef DRV_HW_WEITEK_H
#define DRV_HW_WEITEK_H

#include <stdint.h>

#include "hw/field.h"

namespace hw::weitek {

/* ---- Configuration space (second generation) ---- */
constexpr uint16_t kVendorId = 0x100E;
constexpr uint16_t kDeviceId = 0x9100;
/* VL bus, 8-bit accesses: the byte's index to the index port, then the
 * byte at the data port. */
constexpr uint16_t kVlbConfigIndex = 0x9100;
constexpr uint16_t kVlbConfigData = 0x9104;
constexpr uint8_t kCfgVendorId = 0x00; /* 16 bits, low byte first */
constexpr uint8_t kCfgDeviceId = 0x02;
constexpr uint8_t kCfgMemBase = 0x12; /* bits 16-23 of the memory base; 0x13 holds 24-31 */
constexpr uint8_t kCfgMode = 0x41;    /* bit 1 clear: native mode */
constexpr uint8_t kCfgClock = 0x42;   /* the clock synthesiser's serial lines */
constexpr uint8_t kModeNotNative = 0x02;

/* ---- System block ---- */
constexpr uint32_t kSysConfig = 0x004; /* pixel size and line length */
constexpr uint32_t kInterruptEnable = 0x008;
constexpr uint32_t kPrefetch = 0x00C;
constexpr uint32_t kHrzT = 0x108; /* horizontal timing */
constexpr uint32_t kHrzSr = 0x10C;
constexpr uint32_t kHrzBr = 0x110;
constexpr uint32_t kHrzBf = 0x114;
constexpr uint32_t kHrzIpt = 0x118;
constexpr uint32_t kVrtT = 0x120; /* vertical timing */
constexpr uint32_t kVrtSr = 0x124;
constexpr uint32_t kVrtBr = 0x128;
constexpr uint32_t kVrtBf = 0x12C;
constexpr uint32_t kVrtIpt = 0x130;
constexpr uint32_t kSrtCtl = 0x138;  /* screen repaint timing control */
constexpr uint32_t kSrtCtl2 = 0x140; /* sync polarities */
constexpr uint32_t kMemConf = 0x184;
constexpr uint32_t kRfPeriod = 0x188; /* memory refresh period */
constexpr uint32_t kRlMax = 0x190;
constexpr uint32_t kPowerUp = 0x198; /* strapping, read only */
/* The RAMDAC's registers, one to a word. */
constexpr uint32_t kDac(int k) {
    return 0x200 + 4 * (uint32_t)k;
}

constexpr uint32_t kSrtCtlPicture = 0x20; /* the picture is shown */

/* ---- Drawing engine: parameters, status and command reads ---- */
constexpr uint32_t kStatus = 0x000;
constexpr uint32_t kBlitCommand = 0x004; /* read: starts the prepared copy */
constexpr uint32_t kQuadCommand = 0x008; /* read: starts the prepared figure */
constexpr uint32_t kImageData = 0x00C;   /* a row of pixels, a word at a time */
constexpr uint32_t kPatternOrigin = 0x190;
/* The two colour registers: colour 0 and colour 1 of the second generation,
 * the foreground and the background of the first. */
constexpr uint32_t kColour0 = 0x200;
constexpr uint32_t kColour1 = 0x204;
constexpr uint32_t kPlaneMask = 0x208;
constexpr uint32_t kDrawMode = 0x20C;
constexpr uint32_t kPatternOriginX = 0x210;
constexpr uint32_t kPatternOriginY = 0x214;
constexpr uint32_t kRaster = 0x218;
constexpr uint32_t kClipMin = 0x220; /* x << 16 | y */
constexpr uint32_t kClipMax = 0x224; /* inclusive */
constexpr uint32_t kPattern(int i) {
    return 0x280 + 4 * (uint32_t)i;
}
constexpr uint32_t kByteClipMin = 0x2A0;
constexpr uint32_t kByteClipMax = 0x2A4;

/* Status: an operation runs; the engine cannot take another command. */
constexpr uint32_t kStatusBusy = 0x40000000u;
constexpr uint32_t kStatusNoCommand = 0x80000000u;

/* ---- Drawing engine: coordinates ---- */

/* A point as the clip and coordinate registers take it: x in the high half,
 * y in the low, each cut to 16 bits. */
using CoordX = hw::Field<31, 16>;
using CoordY = hw::Field<15, 0>;
constexpr uint32_t packXY(uint32_t x, uint32_t y) {
    return CoordX::prep(x) | CoordY::prep(y);
}

constexpr uint32_t kDevX0 = 0x008;
constexpr uint32_t kDevX0Y0 = 0x018;
constexpr uint32_t kDevX1Y1 = 0x058;
constexpr uint32_t kDevX2 = 0x088;
constexpr uint32_t kDevX2Y2 = 0x098;
constexpr uint32_t kDevY3 = 0x0D0;
constexpr uint32_t kDevX3Y3 = 0x0D8;
constexpr uint32_t kPointX = 0x208;
constexpr uint32_t kPointY = 0x210;
constexpr uint32_t kLineX = 0x248;
constexpr uint32_t kLineY = 0x250;
constexpr uint32_t kRectX = 0x308;
constexpr uint32_t kRectY = 0x310;
constexpr uint32_t kRectVertex = 0x318; /* x << 16 | y, one corner a write */

/* ---- Drawing engine: the 1-bit data port ---- */
/* The port for rows of n bits, n = 1-32. */
constexpr uint32_t kMonoData(int n) {
    return 0x080 + 4 * (uint32_t)(n - 1);
}

} // namespace hw::weitek

#endif
