/*
 * pilo: solid zero-width segments drawn by the engine's line command from
 * the Bresenham terms the server computes, at depth 4 and 8 and in the two
 * byte halves of depth 16.
 */
#include "pilo.h"

void piloLine(int x1, int y1, int e, int e1, int e2, int len, int code, Pixel fg,
              uint32_t planemask, uint16_t command) {
    FifoSpaceWait(5);
    piloOut(ibm::kWriteMask, planemask);
    piloOut(ibm::kReadMask, 0xFF);
    piloOut(ibm::kMultiFunction, ibm::kPixCtlForeground);
    piloOut(ibm::kFgMix, (uint32_t)code | ibm::kMixSrcFg);
    piloOut(ibm::kFgColour, fg);
    FifoSpaceWait(7);
    piloOutPos(ibm::kCurX, x1);
    piloOutPos(ibm::kCurY, y1);
    piloOut(ibm::kErrorTerm, (uint32_t)e);
    piloOut(ibm::kAxialStep, (uint32_t)e1);
    piloOut(ibm::kDiagonalStep, (uint32_t)e2);
    piloOut(ibm::kMajorAxis, (uint32_t)len);
    piloOut(ibm::kCommand, command);
}

static uint16_t piloLineCommand(int signdx, int signdy, int axis) {
    uint16_t command = axis ? ibm::kLineYMajor : ibm::kLineXMajor;
    if (signdx > 0)
        command |= ibm::kCmdIncX;
    if (signdy > 0)
        command |= ibm::kCmdIncY;
    return command;
}

void piloFillZeroSeg(GCPtr pGC, DrawablePtr pDraw, int signdx, int signdy, int axis, int x1, int y1,
                     int e, int e1, int e2, int len) {
    /* A term the line registers would cut would draw the line wrong. */
    if (!ibm::lineFits(e, e1, e2, len)) {
        genSolidZeroSeg(pGC, pDraw, signdx, signdy, axis, x1, y1, e, e1, e2, len);
        return;
    }
    if (len <= 0)
        return;
    const nfbGCPrivate *gcPriv = NFB_GC_PRIV(pGC);
    piloLine(x1, y1, e, e1, e2, len, ibm::kMixOfAlu[gcPriv->alu & 0xF], gcPriv->fgPixel & 0xFF,
             gcPriv->planemask & 0xFF, piloLineCommand(signdx, signdy, axis));
}

void piloFillZeroSeg16(GCPtr pGC, DrawablePtr pDraw, int signdx, int signdy, int axis, int x1,
                       int y1, int e, int e1, int e2, int len) {
    /* The byte halves take the same registers as one-byte pixels: the same
     * terms that do not fit them go to the server's routine. */
    if (!ibm::lineFits(e, e1, e2, len)) {
        genSolidZeroSeg(pGC, pDraw, signdx, signdy, axis, x1, y1, e, e1, e2, len);
        return;
    }
    if (len <= 0)
        return;
    const nfbGCPrivate *gcPriv = NFB_GC_PRIV(pGC);
    const int code = ibm::kMixOfAlu[gcPriv->alu & 0xF];
    const uint16_t command = piloLineCommand(signdx, signdy, axis);
    piloLine(x1, y1, e, e1, e2, len, code, gcPriv->fgPixel & 0xFF, gcPriv->planemask & 0xFF,
             command);
    piloLine(x1 + BYTE_HALF, y1, e, e1, e2, len, code, (gcPriv->fgPixel >> 8) & 0xFF,
             (gcPriv->planemask >> 8) & 0xFF, command);
}
