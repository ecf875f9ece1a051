/*
 * The BitBLT engine of the Cirrus Logic adapters: its registers as the two
 * ways of reaching them name them (the memory-mapped block of the GD5436,
 * GD5446 and GD5480, and the extended graphics-controller indices of the
 * banked chips), the mode and status bits, and the engine's raster-operation
 * codes by X alu.
 *
 * Names only: each driver keeps its own accessors (the memory-mapped block
 * through mmRead/mmWrite, the indices through the port accessors it uses).
 */
#ifndef DRV_HW_CIRRUS_BLT_H
#define DRV_HW_CIRRUS_BLT_H

#include <stdint.h>

namespace hw::cirrus_blt {

/* ---- Memory-mapped block: byte offsets from its base ---- */

/* The block's place in the linear aperture (its last 256 bytes of 4 MB). */
constexpr uint32_t kMmioBlockOffset = 0x3FFF00;

constexpr uint32_t kBg = 0x00;          /* background colour (up to 32 bits) */
constexpr uint32_t kFg = 0x04;          /* foreground colour (up to 32 bits) */
constexpr uint32_t kWidth = 0x08;       /* 16 bits: bytes less one */
constexpr uint32_t kHeight = 0x0A;      /* 16 bits: lines less one */
constexpr uint32_t kDstPitch = 0x0C;    /* 16 bits, bytes */
constexpr uint32_t kSrcPitch = 0x0E;    /* 16 bits, bytes */
constexpr uint32_t kDstAddr = 0x10;     /* with autostart on, writing bits 16-23 starts */
constexpr uint32_t kSrcAddr = 0x14;     /* bits 0-15 */
constexpr uint32_t kSrcAddrHigh = 0x16; /* bits 16-23 */
constexpr uint32_t kSkip = 0x17;        /* leading pixels of each expansion row */
constexpr uint32_t kMode = 0x18;
constexpr uint32_t kRop = 0x1A;
constexpr uint32_t kModeExt = 0x1B;
constexpr uint32_t kTrans = 0x1C; /* 16 bits: the transparent colour */
constexpr uint32_t kStatus = 0x40;

/* ---- Extended graphics-controller indices (banked chips) ---- */

/* Colours a byte at a time: background bytes 0-3 in GR0, GR10, GR12, GR14,
 * foreground bytes in GR1, GR11, GR13, GR15. */
constexpr uint8_t kGrBg0 = 0x00;
constexpr uint8_t kGrFg0 = 0x01;
constexpr uint8_t kGrBg1 = 0x10;
constexpr uint8_t kGrFg1 = 0x11;
constexpr uint8_t kGrBg2 = 0x12;
constexpr uint8_t kGrFg2 = 0x13;
constexpr uint8_t kGrBg3 = 0x14;
constexpr uint8_t kGrFg3 = 0x15;
/* Multi-byte values low byte first in consecutive indices. */
constexpr uint8_t kGrWidth = 0x20;    /* two bytes: bytes less one */
constexpr uint8_t kGrHeight = 0x22;   /* two bytes: lines less one */
constexpr uint8_t kGrDstPitch = 0x24; /* two bytes */
constexpr uint8_t kGrSrcPitch = 0x26; /* two bytes */
constexpr uint8_t kGrDstAddr = 0x28;  /* three bytes */
constexpr uint8_t kGrSrcAddr = 0x2C;  /* three bytes */
constexpr uint8_t kGrMode = 0x30;
constexpr uint8_t kGrStatus = 0x31;
constexpr uint8_t kGrRop = 0x32;
constexpr uint8_t kGrTrans = 0x34; /* two bytes */

/* ---- Mode byte ---- */

constexpr uint8_t kModeForward = 0x00;
constexpr uint8_t kModeBackward = 0x01;
constexpr uint8_t kModeTransparent = 0x08; /* colour-keyed copy */
constexpr uint8_t kModePixel16 = 0x10;     /* two pixel bytes (expansions, fills, keys) */
constexpr uint8_t kModePixel24 = 0x20;     /* three pixel bytes */
constexpr uint8_t kModePattern = 0x40;     /* 8 x 8 pattern source */
constexpr uint8_t kModeExpand = 0x80;      /* 1-bit source, colour expanded */
constexpr uint8_t kModeExpandTransparent = kModeExpand | kModeTransparent;
/* A pattern expansion, a solid fill with kExtSolidFill set. */
constexpr uint8_t kModeSolidFill = kModeExpand | kModePattern;

/* ---- Mode extension byte ---- */

constexpr uint8_t kExtNone = 0x00;
constexpr uint8_t kExtInvertSource = 0x02; /* an expansion takes the 0 bits as set */
/* Turns the pattern expansion into a solid fill in the foreground colour;
 * the drivers program it with bit 0 set beside it. */
constexpr uint8_t kExtSolidFill = 0x04;
constexpr uint8_t kExtSolid = kExtSolidFill | 0x01;

/* ---- Status byte ---- */

constexpr uint8_t kStatusBusy = 0x01;      /* read */
constexpr uint8_t kStatusStart = 0x02;     /* write */
constexpr uint8_t kStatusReset = 0x04;     /* write: abandon the running operation */
constexpr uint8_t kStatusNoRoom = 0x10;    /* read: no further autostart can be taken */
constexpr uint8_t kStatusAutostart = 0x80; /* write: the destination address starts */
constexpr uint8_t kStatusAutostartOff = 0x00;

/* ---- Raster operations ---- */

/* The engine's code for each X alu, GXclear to GXset. */
constexpr uint8_t kRopCodes[16] = {0x00, 0x05, 0x09, 0x0D, 0x50, 0x06, 0x59, 0x6D,
                                   0x90, 0x95, 0x0B, 0xAD, 0xD0, 0xD6, 0xDA, 0x0E};

} // namespace hw::cirrus_blt

#endif
