/*
 * pilo: the mode switch (with the built-in register set for the S3
 * extensions when MODEASSIST asks for it), the engine's reset and defaults,
 * the return to text mode, the console-switch callbacks, the palette and
 * blanking.
 */
#include "pilo.h"

/* The built-in register set of the graphics mode. */
static const uint8_t piloSerData[5] = {0x01, 0x21, 0x0F, 0x00, 0x0E};
// Used at depth 4 and 8, with piloCrtData16 at depth 16; each is written to CRTC indexes 0 to 24
// in order, and its entry 0 also gives CR3B.
static const uint8_t piloCrtData[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00,
                                        0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x8C,
                                        0xDF, 0x80, 0x60, 0xE7, 0x04, 0xAB, 0xFF};
static const uint8_t piloCrtData16[25] = {0xC3, 0x9F, 0xA1, 0x85, 0xA9, 0x01, 0x0B, 0x3E, 0x00,
                                          0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x8C,
                                          0xDF, 0x00, 0x60, 0xE7, 0x04, 0xAB, 0xFF};
static const uint8_t piloGrData[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
/* Entry 16 (mode control) gets its 8-bit-pixel bit by depth before use. */
static uint8_t piloAttData[20] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                  0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x01, 0x00, 0x0F, 0x00};

// The bit of attribute entry 16 that is cleared at depth 4 and set at 8 and 16.
#define ATTR_MODE_8BIT 0x40
// Retrace periods waited after the mode is set, before the engine is reset and memory cleared;
// SCREEN_ON_RETRACE_WAITS more follow before the screen is turned on.
#define MODE_RETRACE_WAITS 15
#define SCREEN_ON_RETRACE_WAITS 2
#define SR0_RUN 0x03
#define MISC_KEEP 0x11
#define MISC_GRAPHICS 0xEE
#define DAC_16BIT 0x80 /* DAC mask bit that the 16-bit mode sets */

/* CR bits the mode switch owns, as masks of the bits it keeps. */
#define CR31_KEEP 0xC5
#define CR31_ENGINE 0x08
#define CR31_2K_MAP 0x02
#define CR32_KEEP (uint8_t) ~0x40
#define CR32_2K_MAP 0x40
#define CR34_FIFO 0x10
#define CR35_KEEP 0xF0
#define CR3A_ENHANCED 0x10
#define CR3B_FROM_TOTAL 5
#define CR42_KEEP 0xD0
#define CR42_16BIT 0x04
#define CR43_KEEP 0xF0
#define CR43_DAC_ACCESS 0x02
#define CR43_16BIT 0x0D
#define CR45_KEEP 0xFC

// Spins on the status port: if no retrace is under way it waits for one to start, then waits for
// it to end, so it returns just after a retrace ends.
static void RetraceWait(const piloScreenPrivate *priv) {
    uint16_t status = (uint16_t)priv->statusPort;
    if (!(inb(status) & vga::kStatusRetrace))
        while (!(inb(status) & vga::kStatusRetrace))
            ;
    while (inb(status) & vga::kStatusRetrace)
        ;
}

/* The attribute index port after a flip-flop reset; with bit 5 clear the
 * display is off. */
static void piloAttrIndex(const piloScreenPrivate *priv, uint8_t index) {
    (void)inb((uint16_t)priv->statusPort);
    outb(vga::kAttrIndex, index);
}

static void piloWriteSR(uint8_t index, uint8_t value) {
    outb(vga::kSeqIndex, index);
    outb(vga::kSeqData, value);
}

static uint8_t piloReadSR(uint8_t index) {
    outb(vga::kSeqIndex, index);
    return inb(vga::kSeqData);
}

/* Step 3 of the mode switch: the built-in register set. */
static void piloLoadModeRegisters(const piloScreenPrivate *priv) {
    const int depth = priv->depth;
    // Set at depth 4 and 16 with 1024 KB of memory; only then are the CR31 and CR32 map bits set
    // below.
    const int twoK = depth != 8 && priv->memoryKB == 1024;

    RetraceWait(priv);
    // The display goes dark two ways: an attribute index with bit 5 clear, and the sequencer's
    // screen-off bit set with its other bits kept; both are undone only at the end of a successful
    // piloSetGraphicsMode.
    piloAttrIndex(priv, 0x00);
    piloWriteSR(vga::kSeqClockingMode,
                (uint8_t)(piloReadSR(vga::kSeqClockingMode) | vga::kSeqScreenOff));

    RetraceWait(priv);
    for (int i = 0; i < 5; i++)
        piloWriteSR((uint8_t)i, piloSerData[i]);

    const uint8_t *crt = depth == 16 ? piloCrtData16 : piloCrtData;
    // Clearing vertical-sync-end first lifts the VGA write protection of CRTC indexes 0 to 7; the
    // loop then writes the table's own value there.
    piloWriteCR(priv, vga::kCrtcVSyncEnd, 0);
    for (int i = 0; i < 25; i++)
        piloWriteCR(priv, (uint8_t)i, crt[i]);

    for (int i = 0; i < 9; i++) {
        outb(vga::kGcIndex, (uint8_t)i);
        outb(vga::kGcData, piloGrData[i]);
    }

    // The change is made in the static table itself, so it stays until the next call sets it
    // again.
    if (depth == 4)
        piloAttData[vga::kAttrModeControl] &= (uint8_t)~ATTR_MODE_8BIT;
    else
        piloAttData[vga::kAttrModeControl] |= ATTR_MODE_8BIT;
    (void)inb((uint16_t)priv->statusPort);
    // The status read just before resets the attribute flip-flop, so the writes alternate index
    // then data; indexes below 20 keep bit 5 clear, so the display stays off.
    for (int i = 0; i < 20; i++) {
        outb(vga::kAttrIndex, (uint8_t)i);
        outb(vga::kAttrIndex, piloAttData[i]);
    }

    outb(vga::kMiscWrite, (uint8_t)((inb(vga::kMiscRead) & MISC_KEEP) | MISC_GRAPHICS));
    // Unlocks the S3 registers for the CR writes below; piloSetGraphicsMode locks them again after
    // grafExec.
    piloWriteCR(priv, s3::kCrRegisterLock, s3::kRegisterUnlockKey);
    piloWriteCR(priv, s3::kCrSystemLock, CR39_UNLOCK);

    piloModifyCR(priv, CR31, CR31_KEEP, (uint8_t)(CR31_ENGINE | (twoK ? CR31_2K_MAP : 0)));
    piloModifyCR(priv, CR32, CR32_KEEP, twoK ? CR32_2K_MAP : 0);
    piloModifyCR(priv, CR34, 0xFF, CR34_FIFO);
    piloModifyCR(priv, CR35, CR35_KEEP, 0);
    piloModifyCR(priv, CR3A, (uint8_t)~CR3A_ENHANCED, depth != 4 ? CR3A_ENHANCED : 0);
    // Derived from the table that was actually written, so at depth 16 it follows piloCrtData16.
    piloWriteCR(priv, CR3B, (uint8_t)(crt[0] - CR3B_FROM_TOTAL));
    piloModifyCR(priv, s3::kCrSystemConfig, 0xFF, s3::kEngineEnable);
    piloModifyCR(priv, CR42, CR42_KEEP, depth == 16 ? CR42_16BIT : 0);
    // CR43_DAC_ACCESS stays set only while the DAC mask is changed below; the data-port write that
    // follows replaces CR43's low four bits, clearing that bit, with CR43_16BIT at depth 16 and 0
    // otherwise.
    piloModifyCR(priv, CR43, CR43_KEEP, CR43_DAC_ACCESS);
    /* CR43 is still the selected index: its data port is written directly. */
    if (depth == 16) {
        outb(vga::kDacMask, (uint8_t)(inb(vga::kDacMask) | DAC_16BIT));
        outb((uint16_t)priv->crtcDataPort,
             (uint8_t)((inb((uint16_t)priv->crtcDataPort) & CR43_KEEP) | CR43_16BIT));
    } else {
        outb(vga::kDacMask, (uint8_t)(inb(vga::kDacMask) & ~DAC_16BIT));
        outb((uint16_t)priv->crtcDataPort,
             (uint8_t)(inb((uint16_t)priv->crtcDataPort) & CR43_KEEP));
    }
    piloModifyCR(priv, s3::kCrCursorMode, CR45_KEEP, 0);
    outw(ibm::kAdvFuncControl, kAdvFuncGraphics);
}

/* Step 7: the engine reset and its defaults. */
static void piloResetEngine(const piloScreenPrivate *priv) {
    // Each FIFO wait covers the writes up to the next one: seven, then eight.
    FifoSpaceWait(7);
    outw(ibm::kSubsysControl, kSubsysResetWord);
    outw(ibm::kSubsysControl, kSubsysRunWord);
    piloOut(ibm::kWriteMask, 0xFF);
    piloOut(ibm::kReadMask, 0xFF);
    piloOut(ibm::kMultiFunction, ibm::kPixCtlForeground);
    piloOut(ibm::kBgColour, 0);
    piloOut(ibm::kFgColour, 0);
    FifoSpaceWait(8);
    piloOut(ibm::kBgMix, ibm::kMixSrc);
    piloOut(ibm::kFgMix, ibm::kMixSrcFg | ibm::kMixSrc);
    piloOutMulti(ibm::kMultiScissorTop, 0);
    piloOutMulti(ibm::kMultiScissorLeft, 0);
    piloOutMulti(ibm::kMultiScissorRight, priv->clipRight);
    piloOutMulti(ibm::kMultiScissorBottom, priv->clipBottom);
    piloOut(ibm::kCurX, 0);
    piloOut(ibm::kCurY, 0);
}

/* Step 8: every line of the frame buffer as the engine sees it to 0. */
static void piloClearMemory(const piloScreenPrivate *priv) {
    // Draws with the state piloResetEngine left: foreground 0, its foreground mix, full masks and
    // position 0,0, so it must follow that reset. Width and height minus one are clipRight and
    // clipBottom, which covers the whole scissor area.
    FifoSpaceWait(3);
    piloOut(ibm::kMajorAxis, (uint32_t)priv->clipRight);
    piloOutMulti(ibm::kMultiHeight, priv->clipBottom);
    piloOut(ibm::kCommand, ibm::kFillRect);
}

Bool piloSetGraphicsMode(ScreenPtr pScreen) {
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    RetraceWait(priv);
    // A DAC mask of 0 hides the picture through the whole switch; it is opened again only on
    // success.
    outb(vga::kDacMask, 0);
    if (priv->textDacOn && !priv->graphicsShown)
        priv->graphicsShown = 1;

    // With modeAssist the built-in registers go in before grafExec runs SetGraphics, and the S3
    // locks are set again after it, whether it ran or not.
    if (priv->modeAssist)
        piloLoadModeRegisters(priv);
    Bool ran = grafExec(priv->grafinfo, "SetGraphics", 0) != 0;
    if (priv->modeAssist) {
        // Only at depth 4 with 512 KB and adjustCR13: the offset grafExec left is halved, for
        // example 0x50 to 0x28.
        if (priv->depth == 4 && priv->memoryKB == 512 && priv->adjustCR13)
            piloWriteCR(priv, vga::kCrtcOffset, (uint8_t)(piloReadCR(priv, vga::kCrtcOffset) >> 1));
        piloWriteCR(priv, s3::kCrRegisterLock, CR38_LOCK);
        piloWriteCR(priv, s3::kCrSystemLock, CR39_LOCK);
    }
    /* Without the mode the engine may not be there: nothing is started. */
    if (!ran)
        return 0;
    for (int i = 0; i < MODE_RETRACE_WAITS; i++)
        RetraceWait(priv);

    piloResetEngine(priv);
    piloClearMemory(priv);
    // After the engine reset and clear, the sequencer gets SR0_RUN; two more retraces then pass
    // before the screen-off bit is cleared, the DAC opened and the palette shown.
    piloWriteSR(vga::kSeqReset, SR0_RUN);

    for (int i = 0; i < SCREEN_ON_RETRACE_WAITS; i++)
        RetraceWait(priv);
    piloWriteSR(vga::kSeqClockingMode,
                (uint8_t)(piloReadSR(vga::kSeqClockingMode) & ~vga::kSeqScreenOff));
    outb(vga::kDacMask, 0xFF);
    piloAttrIndex(priv, vga::kAttrPaletteOn);
    priv->blanked = 0;
    return 1;
}

void piloSetGraphics(ScreenPtr pScreen) {
    piloSetGraphicsMode(pScreen);
}

Bool piloSetText(ScreenPtr pScreen) {
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    // Waits for an empty FIFO and an idle engine before any register changes, so no queued drawing
    // is still running across the switch.
    FifoSpaceWait(8);
    EngineIdleWait();
    if (priv->modeAssist) {
        RetraceWait(priv);
        outb(vga::kDacMask, 0);
        piloAttrIndex(priv, 0x00);
        outw(ibm::kAdvFuncControl, ibm::kAdvFuncOne);
        piloWriteCR(priv, s3::kCrRegisterLock, s3::kRegisterUnlockKey);
        piloWriteCR(priv, s3::kCrSystemLock, CR39_UNLOCK);
        // Clears the bits the graphics switch set, with the same keep masks; CR34's FIFO bit,
        // CR3A's enhanced bit and kEngineEnable are cleared through their inverted masks.
        piloModifyCR(priv, CR31, CR31_KEEP, 0);
        piloModifyCR(priv, CR32, CR32_KEEP, 0);
        piloModifyCR(priv, CR34, (uint8_t)~CR34_FIFO, 0);
        piloModifyCR(priv, CR35, CR35_KEEP, 0);
        piloModifyCR(priv, CR3A, (uint8_t)~CR3A_ENHANCED, 0);
        piloModifyCR(priv, s3::kCrSystemConfig, (uint8_t)~s3::kEngineEnable, 0);
        piloModifyCR(priv, CR42, CR42_KEEP, 0);
        // CR43 is cleared, then the DAC access bit is set only while the DAC mask loses DAC_16BIT
        // and cleared again, the same order the mode load uses.
        piloModifyCR(priv, CR43, CR43_KEEP, 0);
        piloModifyCR(priv, CR43, CR43_KEEP, CR43_DAC_ACCESS);
        outb(vga::kDacMask, (uint8_t)(inb(vga::kDacMask) & ~DAC_16BIT));
        piloModifyCR(priv, CR43, CR43_KEEP, 0);
        piloModifyCR(priv, s3::kCrCursorMode, CR45_KEEP, 0);
    }
    // The result of SetText is not checked, and this function always returns 1.
    grafExec(priv->grafinfo, "SetText", 0);
    if (priv->modeAssist) {
        piloWriteCR(priv, s3::kCrRegisterLock, CR38_LOCK);
        piloWriteCR(priv, s3::kCrSystemLock, CR39_LOCK);
    }
    // textDacOn decides whether the text screen is shown with the DAC open or kept dark.
    outb(vga::kDacMask, priv->textDacOn ? 0xFF : 0);
    priv->graphicsShown = 0;
    return 1;
}

/* The mode set on the way back clears video memory, cached glyphs too. */
void piloSaveGState(ScreenPtr pScreen) {
    piloGlFlushCache(pScreen);
}

static Bool piloRestoreColormap(ScreenPtr pScreen) {
    nfbScreenPrivPtr nfb = NFB_SCREEN_PRIV(pScreen);
    if (nfb->LoadColormap)
        nfb->LoadColormap(nfb->installedCmap);
    return 1;
}

void piloRestoreGState(ScreenPtr pScreen) {
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    /* The sprite images were in the cleared memory. */
    if (priv->softwareCursor)
        priv->spriteCursor = 0;
    /* So were the hardware cursor's image and registers. */
    piloHWCursorRestore(pScreen);
    piloRestoreColormap(pScreen);
}

void piloCloseScreen(int index, ScreenPtr pScreen) {
    (void)index;
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    if (!priv)
        return;
    // Puts back the saved QueryBestSize hook, closes the glyph cache and frees the private block,
    // then clears its slot so the screen keeps no pointer to the freed block.
    pScreen->QueryBestSize = priv->savedQueryBestSize;
    piloGlCacheClose(pScreen);
    Xfree(priv);
    pScreen->devPrivates[piloScreenPrivateIndex].ptr = 0;
}

/* ---- palette ---- */

/* At depth 4 and 16 the picture reaches the DAC through 16-entry groups, so
 * every colour goes into all of them. */
static void DacWrite(const piloScreenPrivate *priv, int index, uint16_t red, uint16_t green,
                     uint16_t blue) {
    // dacShift drops the low bits of each 16-bit component; for example, a shift of 8 turns 0xABCD
    // into 0xAB.
    const int shift = priv->dacShift;
    const int copies = priv->depth == 8 ? 1 : 16;
    outb(vga::kDacMask, 0xFF);
    for (int k = 0; k < copies; k++) {
        // At depth 4 and 16, index 3 is written to entries 3, 19, 35 and so on up to 243.
        outb(vga::kDacWriteIndex, (uint8_t)(index + 16 * k));
        outb(vga::kDacData, (uint8_t)(red >> shift));
        outb(vga::kDacData, (uint8_t)(green >> shift));
        outb(vga::kDacData, (uint8_t)(blue >> shift));
    }
}

void piloSetColor(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                  ScreenPtr pScreen) {
    (void)unused;
    if (index < 0 || index >= pScreen->visuals[0].ColormapEntries)
        return;
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    DacWrite(priv, index, red, green, blue);
    /* The cursor's colours may have been matched to this entry. */
    if (!priv->softwareCursor && ((uint32_t)index == priv->cursorFgItem.pixel ||
                                  (uint32_t)index == priv->cursorBgItem.pixel))
        piloHWCursorRematch(pScreen);
}

void piloLoadColormap(ColormapPtr cmap) {
    if (!cmap || !cmap->red || !cmap->pVisual)
        return;
    ScreenPtr pScreen = cmap->pScreen;
    const piloScreenPrivate *priv = PILO_PRIV(pScreen);
    const int entries = cmap->pVisual->ColormapEntries;
    for (int i = 0; i < entries; i++) {
        uint16_t r, g, b;
        xEntryColor(&cmap->red[i], &r, &g, &b);
        DacWrite(priv, i, r, g, b);
    }
    // Cursor colours are matched once, after all entries are written, not once per entry.
    piloHWCursorRematch(pScreen);
}

void piloHWCursorOn(int on, ScreenPtr pScreen) {
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    piloWriteCR(priv, s3::kCrSystemLock, CR39_UNLOCK);
    piloModifyCR(priv, s3::kCrCursorMode, (uint8_t)~s3::kCursorOn, on ? s3::kCursorOn : 0);
}

int piloBlankScreen(int on, ScreenPtr pScreen) {
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    RetraceWait(priv);
    priv->blanked = on ? 1 : 0;
    // Blanking closes the DAC mask and selects an attribute index with bit 5 clear; unblanking
    // opens the mask and shows the palette.
    if (on) {
        outb(vga::kDacMask, 0);
        piloAttrIndex(priv, 0x00);
    } else {
        outb(vga::kDacMask, 0xFF);
        piloAttrIndex(priv, vga::kAttrPaletteOn);
    }
    /* The DAC mask does not hide the cursor at depth 16. Unblanking shows it
     * again only when it was shown. */
    if (priv->depth == 16 && !priv->softwareCursor && (on || priv->cursorShown))
        piloHWCursorOn(on ? 0 : 1, pScreen);
    return 1;
}
