/*
 * hobra: plane expansion. A 1-bit picture kept in one bit plane of
 * off-screen memory paints a destination box through a blit whose mix is
 * chosen by that plane (pixel control 0xA0C0). The monochrome images, the
 * stipples, the glyph and text stores and the cursor share these routines:
 * a set-up, any number of blits, then the reset.
 */
#include "hobra.h"

/* Transparent: the 1 bits take fg under alu, the 0 bits keep the
 * destination. `readMask` picks the plane (plane k: 1 << (k + 1), plane 7:
 * 0x101). */
void hobraSetupCardForBlit(Pixel fg, int alu, uint32_t readMask, uint32_t planemask) {
    FifoSpaceWait(6);
    outw(hobra::kBgMix, (uint16_t)ibm::kMixOfAlu[GXnoop]);
    outw(hobra::kFgMix, (uint16_t)(ibm::kMixOfAlu[alu & 0xF] | ibm::kMixSrcFg));
    outw(hobra::kReadMask, (uint16_t)readMask);
    outw(hobra::kWriteMask, (uint16_t)planemask);
    outw(hobra::kFgColour, (uint16_t)fg);
    outw(hobra::kMultiFunction, ibm::kPixCtlMemoryBits);
}

/* Two colours: the 1 bits take fg, the 0 bits bg, both under alu. */
void hobraSetupCardForOpaqueBlit(Pixel fg, Pixel bg, int alu, uint32_t readMask,
                                 uint32_t planemask) {
    FifoSpaceWait(7);
    outw(hobra::kBgMix, (uint16_t)(ibm::kMixOfAlu[alu & 0xF] | ibm::kMixSrcBg));
    outw(hobra::kFgMix, (uint16_t)(ibm::kMixOfAlu[alu & 0xF] | ibm::kMixSrcFg));
    outw(hobra::kMultiFunction, ibm::kPixCtlMemoryBits);
    outw(hobra::kReadMask, (uint16_t)readMask);
    outw(hobra::kWriteMask, (uint16_t)planemask);
    outw(hobra::kBgColour, (uint16_t)bg);
    outw(hobra::kFgColour, (uint16_t)fg);
}

/* Paints `dst` from the plane bits whose top-left corner is `src`, under
 * the last set-up. An empty box would reach the engine as a count of -1,
 * a box of 2048 pixels: it draws nothing. */
void hobraStretchBlit(DrawablePtr pDraw, DDXPointPtr src, BoxPtr dst) {
    (void)pDraw;
    int w = dst->x2 - dst->x1, h = dst->y2 - dst->y1;
    if (w <= 0 || h <= 0)
        return;
    FifoSpaceWait(7);
    outw(hobra::kCurX, (uint16_t)(src->x & ibm::kPosMask));
    outw(hobra::kCurY, (uint16_t)(src->y & ibm::kPosMask));
    outw(hobra::kDestX, (uint16_t)(dst->x1 & ibm::kPosMask));
    outw(hobra::kDestY, (uint16_t)(dst->y1 & ibm::kPosMask));
    outw(hobra::kMajorAxis, (uint16_t)(w - 1));
    outw(hobra::kMultiFunction, hobraHeight(h));
    outw(ibm::kCommand, ibm::kBlitRect);
}

/* Every routine sets the pixel control it draws with, so nothing is left
 * to undo. */
void hobraResetCardFromBlit(void) {}
