/*
 * nte family: the engine side of the screen state. The mode switch with the
 * engine defaults and a cleared screen, the return to text mode, the
 * full-extent scissors, blanking and the 8-bit palette.
 */
#include "nte.h"

/* Scissors over the rectangle from (0, 0) to (right, bottom), after room
 * for their four writes; the monochrome routines learn where they stand. */
static void nteFullScissors(nteScreenPrivate *priv, int right, int bottom) {
    FifoSpaceWait(4);
    nteOutMulti(priv, ibm::kMultiScissorTop, 0);
    nteOutMulti(priv, ibm::kMultiScissorLeft, 0);
    nteOutMulti(priv, ibm::kMultiScissorRight, right);
    nteOutMulti(priv, ibm::kMultiScissorBottom, bottom);
    priv->scissorLeft = 0;
    priv->scissorTop = 0;
    priv->scissorRight = right & ibm::kMultiValueMask;
    priv->scissorBottom = bottom & ibm::kMultiValueMask;
}

/* The visible screen to pixel 0 with the engine. At 32-bit pixels the mask
 * and the colour take two writes each, so the ten writes go in two groups,
 * each behind its own wait. */
static void nteClearScreen(const nteScreenPrivate *priv) {
    const int setup = 2 * REG32_WRITES + 1; /* write mask, mix, colour */
    const int start = 5;                    /* positions, sizes, command */
    if (setup + start <= ibm::kFifoDepth)
        FifoSpaceWait(setup + start);
    else
        FifoSpaceWait(setup);
    nteOutReg32(priv, ibm::kWriteMask, PLANEMASK_ALL);
    nteOutReg(priv, ibm::kFgMix, (uint16_t)(ibm::kMixOfAlu[GXcopy] | ibm::kMixSrcFg));
    nteOutReg32(priv, ibm::kFgColour, 0);
    if (setup + start > ibm::kFifoDepth)
        FifoSpaceWait(start);
    nteOutReg(priv, ibm::kCurX, 0);
    nteOutReg(priv, ibm::kMajorAxis, (uint16_t)(priv->width - 1));
    nteOutReg(priv, ibm::kCurY, 0);
    nteOutMulti(priv, ibm::kMultiHeight, priv->height - 1);
    nteOutReg(priv, ibm::kCommand, ibm::kFillRect);
}

/* tunga: the window answers only once 0x4AE8 bit 0x20 is set, and that
 * register is reached by port, after the FIFO has drained. */
static void nteEnableWindow(void) {
    FifoSpaceWait(ibm::kFifoDepth);
    outw(ibm::kAdvFuncControl, (uint16_t)(inw(ibm::kAdvFuncControl) | ADV_FUNC_ENABLE_WINDOW));
}

/* The mode set: the mode procedure, then the engine's defaults, the screen
 * clear and the palette. Nothing past the procedure is done when it is
 * missing or fails, or when `fits` (given at Init) refuses the mode it set. */
NteModeResult nteSetMode(ScreenPtr pScreen, Bool (*fits)(ScreenPtr)) {
    nteScreenPrivPtr priv = NTE_PRIV(pScreen);
    if (!grafExec(drv::grafinfoOf(pScreen), "SetGraphics", 0))
        return NTE_MODE_NO_PROCEDURE;
    if (fits && !fits(pScreen))
        return NTE_MODE_TOO_LARGE;
    if (NTE_WINDOW)
        nteEnableWindow();
    else
        FifoSpaceWait(ibm::kFifoDepth);
    nteFullScissors(priv, priv->width - 1, priv->height - 1);

    /* The read mask takes two writes at 32-bit pixels. */
    FifoSpaceWait(REG32_WRITES + 1);
    nteOutReg32(priv, ibm::kReadMask, 0xFFFFFFFFu);
    nteOutReg(priv, ibm::kMultiFunction, ibm::kPixCtlForeground);

    nteClearScreen(priv);
    if (NTE_PSEUDOCOLOR)
        nteRestoreColormap(pScreen);
    return NTE_MODE_SET;
}

/* Back from the console there is nobody to tell of a failed mode set; the
 * screen goes on with whatever the procedure did. */
void NAME(SetGraphics)(ScreenPtr pScreen) {
    nteSetMode(pScreen, 0);
}

Bool NAME(SetText)(ScreenPtr pScreen) {
    nteClearScreen(NTE_PRIV(pScreen));
    /* The text mode procedure reprograms the adapter: the clear must be
     * done before it runs. */
    EngineIdleWait();
    return grafExec(drv::grafinfoOf(pScreen), "SetText", 0);
}

/* Every operation programs the registers it uses, and SetGraphics sets the
 * rest: nothing to save. */
void NAME(SaveGState)(ScreenPtr pScreen) {
    (void)pScreen;
}

/* The scissors open over the OffScreenArea too, so the engine can stage
 * patterns and fonts there. */
void NAME(RestoreGState)(ScreenPtr pScreen) {
    nteScreenPrivPtr priv = NTE_PRIV(pScreen);
    nteFullScissors(priv, priv->clipRight, priv->clipBottom);
}

int NAME(BlankScreen)(int on, ScreenPtr pScreen) {
    (void)pScreen;
    outb(vga::kSeqIndex, vga::kSeqClockingMode);
    uint8_t sr1 = inb(vga::kSeqData);
    if (on)
        sr1 = (uint8_t)(sr1 | vga::kSeqScreenOff);
    else
        sr1 = (uint8_t)(sr1 & ~vga::kSeqScreenOff);
    outb(vga::kSeqData, sr1);
    return 1;
}

/* ---- palette (8-bit builds) ---- */

#define DAC_ENTRIES 256
#define DAC_REPEATS 16 /* a screen of fewer than 8 planes: every 16th entry alike */

/* Does the entry change under one of the cursor's colours? */
static int nteCursorColourChanges(const nteScreenPrivate *priv, int index, uint16_t red,
                                  uint16_t green, uint16_t blue) {
    const CursorRec *c = priv->currentCursor;
    if (!c)
        return 0;
    if (index == priv->cursorFgIndex &&
        (red != c->foreRed || green != c->foreGreen || blue != c->foreBlue))
        return 1;
    return index == priv->cursorBgIndex &&
           (red != c->backRed || green != c->backGreen || blue != c->backBlue);
}

void NAME(SetColor)(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                    ScreenPtr pScreen) {
    (void)unused;
    nteScreenPrivPtr priv = NTE_PRIV(pScreen);
    /* The cursor's colours are matched again before the entry changes. */
    if (nteCursorColourChanges(priv, index, red, green, blue))
        NAME(ColorCursor)(pScreen);
    int shift = priv->dacShift;
    uint8_t r = (uint8_t)(red >> shift), g = (uint8_t)(green >> shift),
            b = (uint8_t)(blue >> shift);
    int copies = priv->depth == 8 ? 1 : DAC_REPEATS;
    for (int k = 0; k < copies; k++) {
        outb(vga::kDacWriteIndex, (uint8_t)(index + DAC_REPEATS * k));
        outb(vga::kDacData, r);
        outb(vga::kDacData, g);
        outb(vga::kDacData, b);
    }
}

/* The mode procedure leaves the console's colours in the DAC. */
void nteRestoreColormap(ScreenPtr pScreen) {
    ColormapPtr cmap = NFB_SCREEN_PRIV(pScreen)->installedCmap;
    if (!cmap || !cmap->red || !cmap->pVisual)
        return;
    int entries = cmap->pVisual->ColormapEntries;
    if (entries > DAC_ENTRIES)
        entries = DAC_ENTRIES;
    for (int i = 0; i < entries; i++) {
        uint16_t r, g, b;
        xEntryColor(&cmap->red[i], &r, &g, &b);
        NAME(SetColor)(0, i, r, g, b, pScreen);
    }
}
