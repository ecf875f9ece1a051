/*
 * The 8514/A drawing engine as its register interface defines it: the
 * engine's 16-bit ports, the command word built from its bits, the status
 * word, the mix sources and the sixteen mix functions, the multifunction
 * register's indices, and the palette DAC's ports.
 *
 * One vocabulary for every driver of an engine of this kind. Registers a
 * maker added beyond these (more scissors, a memory-mapped window, wider
 * coordinates) belong in that driver's own header. Names only: the drivers
 * reach the ports with the accessor they always used.
 */
#ifndef DRV_HW_IBM8514_H
#define DRV_HW_IBM8514_H

#include <stdint.h>

namespace hw::ibm8514 {

/* ---- Ports (16-bit) ---- */
constexpr uint16_t kSubsysControl = 0x42E8;  /* read: subsystem status; outside the FIFO */
constexpr uint16_t kAdvFuncControl = 0x4AE8; /* outside the FIFO */
constexpr uint16_t kCurY = 0x82E8;
constexpr uint16_t kCurX = 0x86E8;
constexpr uint16_t kDestY = 0x8AE8;        /* destination y of a blit */
constexpr uint16_t kAxialStep = 0x8AE8;    /* the same register: a line's axial error step */
constexpr uint16_t kDestX = 0x8EE8;        /* destination x of a blit */
constexpr uint16_t kDiagonalStep = 0x8EE8; /* the same register: a line's diagonal error step */
constexpr uint16_t kErrorTerm = 0x92E8;
constexpr uint16_t kMajorAxis = 0x96E8; /* width less one, or a line's length */
constexpr uint16_t kCommand = 0x9AE8;   /* write */
constexpr uint16_t kStatus = 0x9AE8;    /* read */
constexpr uint16_t kBgColour = 0xA2E8;
constexpr uint16_t kFgColour = 0xA6E8;
constexpr uint16_t kWriteMask = 0xAAE8;
constexpr uint16_t kReadMask = 0xAEE8;
constexpr uint16_t kBgMix = 0xB6E8;
constexpr uint16_t kFgMix = 0xBAE8;
constexpr uint16_t kMultiFunction = 0xBEE8; /* index in bits 15-12, a 12-bit value below */
constexpr uint16_t kPixelTransfer = 0xE2E8; /* host data in and out of a command */

/* The palette DAC (byte ports). */
constexpr uint16_t kDacMask = 0x02EA;
constexpr uint16_t kDacReadIndex = 0x02EB;
constexpr uint16_t kDacWriteIndex = 0x02EC;
constexpr uint16_t kDacData = 0x02ED; /* red, green, blue in turn */

/* ---- Subsystem control ---- */
constexpr uint16_t kSubsysReset = 0x8000;      /* bits 15-14 = 2: the engine held in reset */
constexpr uint16_t kSubsysNormal = 0x4000;     /* bits 15-14 = 1: the reset released */
constexpr uint16_t kSubsysClearFlags = 0x000F; /* a one clears that status flag */

/* ---- Advanced function control ---- */
constexpr uint16_t kAdvFuncEnhanced = 0x0001; /* the engine's picture; clear: the VGA's */
constexpr uint16_t kAdvFuncOne = 0x0002;      /* always written as one */

/* ---- Status (read at kStatus) ---- */
constexpr uint16_t kStatusFifoBits = 0x00FF;  /* k queued entries set the k low bits */
constexpr uint16_t kStatusDataReady = 0x0100; /* a read-back word waits at kPixelTransfer */
constexpr uint16_t kStatusBusy = 0x0200;
constexpr int kFifoDepth = 8;
/* The status bit that is set while fewer than `n` (1 to 8) entries are free;
 * at n = 8 it is the FIFO's last entry, clear only when the FIFO is empty. */
constexpr int statusFifoShort(int n) {
    return 0x100 >> n;
}

/* ---- The command word ---- */
constexpr uint16_t kCmdWrite = 0x0001;        /* pixels written; clear: read back to the host */
constexpr uint16_t kCmdAcrossPlane = 0x0002;  /* host data: one bit a pixel */
constexpr uint16_t kCmdLastPixelOff = 0x0004; /* a line leaves its last pixel */
constexpr uint16_t kCmdRadial = 0x0008;       /* a line by direction and length, not error terms */
constexpr uint16_t kCmdDraw = 0x0010;         /* draw; clear: only move the position */
constexpr uint16_t kCmdIncX = 0x0020;         /* x increasing (a radial line: its direction bits) */
constexpr uint16_t kCmdYMajor = 0x0040;       /* a line's y axis is the major one */
constexpr uint16_t kCmdIncY = 0x0080;
constexpr uint16_t kCmdHostData = 0x0100; /* the data moves through kPixelTransfer */
constexpr uint16_t kCmdBus16 = 0x0200;    /* 16-bit host transfers; clear: 8-bit */
constexpr uint16_t kCmdByteSwap = 0x1000; /* of a 16-bit transfer, the low byte first */
/* The operation, bits 15-13. */
constexpr uint16_t kCmdCodeMask = 0xE000;
constexpr uint16_t kCmdLine = 0x2000;
constexpr uint16_t kCmdFill = 0x4000;         /* a rectangle, row by row */
constexpr uint16_t kCmdFillVertical = 0x8000; /* a rectangle, column by column */
constexpr uint16_t kCmdBlit = 0xC000;         /* screen to screen */

/* Commands as the drivers give them. A rectangle runs left to right and top
 * to bottom; a blit clears kCmdIncX or kCmdIncY to run the other way. */
constexpr uint16_t kFillRect = kCmdFill | kCmdByteSwap | kCmdBus16 | kCmdIncY | kCmdIncX |
                               kCmdDraw | kCmdAcrossPlane | kCmdWrite;
constexpr uint16_t kBlitRect =
    kCmdBlit | kCmdIncY | kCmdYMajor | kCmdIncX | kCmdDraw | kCmdAcrossPlane | kCmdWrite;
/* Host pixel data written to a rectangle, and a rectangle read back. */
constexpr uint16_t kHostPixels = kCmdFill | kCmdByteSwap | kCmdBus16 | kCmdHostData | kCmdIncY |
                                 kCmdYMajor | kCmdIncX | kCmdDraw | kCmdWrite;
constexpr uint16_t kReadBack = kHostPixels & ~kCmdWrite;
/* Host pixel data with x the major axis (the cursor images go so). */
constexpr uint16_t kHostPixelsXMajor = kHostPixels & ~kCmdYMajor;
/* Host bits, one a pixel, picking the foreground or background mix. */
constexpr uint16_t kHostBits = kHostPixels | kCmdAcrossPlane;
/* A radial line at 0 degrees: the major axis count plus one pixels rightward
 * from the current position (one pixel at a count of 0). */
constexpr uint16_t kStroke = kCmdLine | kCmdRadial | kCmdDraw | kCmdAcrossPlane | kCmdWrite;
/* A line by its error terms, its last pixel left; the caller adds kCmdIncX
 * and kCmdIncY by the line's octant. */
constexpr uint16_t kLineXMajor =
    kCmdLine | kCmdDraw | kCmdLastPixelOff | kCmdAcrossPlane | kCmdWrite;
constexpr uint16_t kLineYMajor = kLineXMajor | kCmdYMajor;

static_assert(kFillRect == 0x52B3 && kBlitRect == 0xC0F3 && kHostPixels == 0x53F1 &&
                  kReadBack == 0x53F0 && kHostPixelsXMajor == 0x53B1 && kHostBits == 0x53F3 &&
                  kStroke == 0x201B && kLineXMajor == 0x2017 && kLineYMajor == 0x2057,
              "the command words as the engine reads them");

/* ---- Mixes (kFgMix, kBgMix): a colour source ORed with a function ---- */
constexpr uint16_t kMixSrcBg = 0x00;     /* the background colour register */
constexpr uint16_t kMixSrcFg = 0x20;     /* the foreground colour register */
constexpr uint16_t kMixSrcHost = 0x40;   /* host pixel data */
constexpr uint16_t kMixSrcMemory = 0x60; /* video memory: a blit's source */

constexpr uint8_t kMixNotDst = 0x0;
constexpr uint8_t kMixZero = 0x1;
constexpr uint8_t kMixOne = 0x2;
constexpr uint8_t kMixDst = 0x3; /* the destination unchanged */
constexpr uint8_t kMixNotSrc = 0x4;
constexpr uint8_t kMixXor = 0x5;
constexpr uint8_t kMixXnor = 0x6;
constexpr uint8_t kMixSrc = 0x7; /* the source as it is */
constexpr uint8_t kMixNand = 0x8;
constexpr uint8_t kMixNotSrcOrDst = 0x9;
constexpr uint8_t kMixSrcOrNotDst = 0xA;
constexpr uint8_t kMixOr = 0xB;
constexpr uint8_t kMixAnd = 0xC;
constexpr uint8_t kMixSrcAndNotDst = 0xD;
constexpr uint8_t kMixNotSrcAndDst = 0xE;
constexpr uint8_t kMixNor = 0xF;

/* The mix function of each X alu (GXclear to GXset). */
constexpr uint8_t kMixOfAlu[16] = {
    kMixZero,   kMixAnd,         kMixSrcAndNotDst, kMixSrc,  kMixNotSrcAndDst, kMixDst,
    kMixXor,    kMixOr,          kMixNor,          kMixXnor, kMixNotDst,       kMixSrcOrNotDst,
    kMixNotSrc, kMixNotSrcOrDst, kMixNand,         kMixOne};

/* ---- The multifunction register (kMultiFunction) ---- */
constexpr uint16_t kMultiIndexMask = 0xF000;
constexpr uint16_t kMultiValueMask = 0x0FFF;
constexpr uint16_t kMultiHeight = 0x0000; /* the minor axis count: height less one */
constexpr uint16_t kMultiScissorTop = 0x1000;
constexpr uint16_t kMultiScissorLeft = 0x2000;
constexpr uint16_t kMultiScissorBottom = 0x3000;
constexpr uint16_t kMultiScissorRight = 0x4000;
constexpr uint16_t kMultiMemControl = 0x5000;
constexpr uint16_t kMultiPatternLow = 0x8000;
constexpr uint16_t kMultiPatternHigh = 0x9000;
constexpr uint16_t kMultiPixelControl = 0xA000;

/* Pixel control, bits 7-6: what picks the foreground or the background mix. */
constexpr uint16_t kPixSelectFg = 0x0000;     /* every pixel the foreground mix */
constexpr uint16_t kPixSelectHost = 0x0080;   /* host bits of an across-plane command */
constexpr uint16_t kPixSelectMemory = 0x00C0; /* the read-mask plane of video memory */
/* The whole multifunction words. */
constexpr uint16_t kPixCtlForeground = kMultiPixelControl | kPixSelectFg;
constexpr uint16_t kPixCtlHostBits = kMultiPixelControl | kPixSelectHost;
constexpr uint16_t kPixCtlMemoryBits = kMultiPixelControl | kPixSelectMemory;

/* Positions reach the engine as 11 bits. */
constexpr uint16_t kPosMask = 0x07FF;

/* A line's terms as the error registers hold them, signed: the error term
 * and the axial step in 13 bits, the diagonal step in 14. Its length, the
 * major axis count, takes 12 bits. */
constexpr int kLineErrMin = -4096, kLineErrMax = 4095;
constexpr int kLineDiagMin = -8192, kLineDiagMax = 8191;
constexpr int kLineLengthMax = 0x0FFF;

/* Whether a line's terms reach the error registers uncut. */
constexpr bool lineTermsFit(int e, int e1, int e2) {
    return e >= kLineErrMin && e <= kLineErrMax && e1 >= kLineErrMin && e1 <= kLineErrMax &&
           e2 >= kLineDiagMin && e2 <= kLineDiagMax;
}

/* Whether a line's terms and its length reach the engine uncut. */
constexpr bool lineFits(int e, int e1, int e2, int len) {
    return lineTermsFit(e, e1, e2) && len <= kLineLengthMax;
}

} // namespace hw::ibm8514

#endif
