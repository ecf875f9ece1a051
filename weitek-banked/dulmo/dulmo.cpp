/*
 * dulmo: binding, controller assignment, screen initialisation (the
 * server's frame-buffer code, flat or banked operations), the console
 * switch with the palette save and restore, blanking, the palette hook,
 * the engine wait and GC validation.
 */
#include "dulmo.h"

// Set at most once per server generation by drv::screenPrivateIndex; dulmoInit, dulmoCloseScreen
// and the DULMO_PRIV macro all index pScreen->devPrivates with it.
int dulmoScreenPrivateIndex = -1;
// Starts at (uint32_t)-1, so the first dulmoInit sees a new generation unless serverGeneration
// happens to equal that value.
static uint32_t dulmoGeneration = (uint32_t)-1;

/* Controller assignment, per server generation. */
static int dulmo_first_screen = 1;
// Set when the first screen of a generation is on a controller other than 0; every later screen of
// that generation then fails in dulmoInitHW.
static int dulmo_no_multi_screen = 0;
// The id handed to the next non-first screen; becomes 1 once the first screen turns out to be
// controller 0, so later screens get 1, 2, 3 in order.
static uint8_t dulmo_next_id = 0;
/* The id each screen's board reported when it was first set up, plus one,
 * by screen number (0: not yet). The select port shows the board last
 * selected, so it tells a screen's own id only before any other board was
 * selected: a later generation takes the id kept here. */
static uint16_t dulmo_screen_id[MAXSCREENS];

/* The palette each controller showed before the server took it: saved once
 * per controller for the whole life of the process, as every later switch to
 * text restores it, whatever generation the screen was set up in. */
static uint8_t dulmoSavedDac[256][768];
// One flag per possible uint8_t controller id: 1 once that controller's row of dulmoSavedDac holds
// its palette, so the palette is read only once.
static uint8_t dulmoDacSaved[256];

// Used for MON_WIDTH and MON_HEIGHT when the grafinfo omits them.
#define DEFAULT_MONITOR_MM 300
// Line pitches in bytes, matched to pitchShift in dulmoInit: 2048 is 1 << 11 and 1024 is 1 << 10.
#define DULMO_PITCH_WIDE 2048
#define DULMO_PITCH_NARROW 1024
#define DULMO_CURSOR_WIDE 64
#define DULMO_CURSOR_NARROW 32
// Chip classes, compared with the chip id shifted right by three in dulmoInitHW.
#define DULMO_CLASS_1024 6
#define DULMO_CLASS_1280 14
// The one chip id for which GR_CHIP_REV is also read to set chipRevisionFlag.
#define DULMO_REVISION_CHIP 0x71
// 2 MB, the reach of the 1280-wide set-up; dulmoBankReach halves it for every other width.
#define DULMO_MAX_MEMORY 0x200000u
/* The banked window: two halves of 32 KB. */
#define DULMO_BANK_WINDOW 0x10000u

// Messages passed straight to ErrorF or FatalError; only msgCfb carries a format argument, the
// screen index.
static const char msgIndex[] = "dulmo: Screen private index allocation error.\n";
static const char msgPrivate[] = "dulmo: Screen private data memory allocation error.\n";
static const char msgSize[] = "dulmo: Grafinfo PIXWIDTH or PIXHEIGHT error.\n";
static const char msgFbType[] = "dulmo: Grafinfo FBTYPE error.\n";
static const char msgMemory[] = "dulmo: Grafinfo MEMORY error.\n";
static const char msgDepth[] = "dulmo: Grafinfo DEPTH error.\n";
static const char msgUsedfbBank[] = "dulmo: Incompatible grafinfo USEDFB and BANK.\n";
static const char msgCfb[] = "dulmo: Using CFB code, index %d\n";
static const char msgScreenInit[] = "dulmo: nfbScreenInit error.\n";
static const char msgAddVisual[] = "dulmo: nfbAddVisual error.\n";
static const char msgNoCache[] = "dulmo: Could not enable glyph cache.\n";
static const char msgHardware[] = "dulmo: FAILED TO INITIALIZE HARDWARE.\n";
static const char msgNoMulti[] = "dulmo: Dulmoion multi-screen support NOT enabled.\n";
static const char msgPrimaryFirst[] = "dulmo: Primary controller must be first (ID = 0).\n";
static const char msgAdapter[] =
    "dulmo: The configured graphics adapter is not a Dulmoion 1024 or 1280.\n";
static const char msgConfigure[] = "dulmo: Configure the correct graphics adapter and try again.\n";
static const char msgSetGraphics[] = "grafinfo file needs PROCEDURE SetGraphics\n";
static const char msgFillStyle[] = "dulmoValidateWindowGC: illegal fillStyle\n";

/* ---- Records ---- */

static Bool dulmoProbe(int unused, ScreenConfig *config);
static Bool dulmoInit(int index, ScreenPtr pScreen, int argc, char **argv);
static void dulmoSaveGState(ScreenPtr pScreen);
static void dulmoRestoreGState(ScreenPtr pScreen);
static void dulmoCloseScreen(int index, ScreenPtr pScreen);
static void dulmoSetColor(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                          ScreenPtr pScreen);
static void dulmoValidateWindowPriv(WindowPtr pWin);

extern "C" {

// Default visibility keeps these records visible outside the library even when the rest of it is
// built hidden.
__attribute__((visibility("default")))
ScreenInfo dulmoScreenInfo = {dulmoProbe, dulmoInit, "dulmo", {0, 0, 0, 0, 0, 0, 0, 0, 0}};

// The console-switch hooks handed to vexoSysInfoInit at the end of dulmoInit.
__attribute__((visibility("default"))) SysInfo dulmoSysInfo = {0,
                                                               dulmoSetGraphics,
                                                               dulmoSetText,
                                                               dulmoSaveGState,
                                                               dulmoRestoreGState,
                                                               dulmoCloseScreen,
                                                               1,
                                                               1,
                                                               1,
                                                               5.0f};

__attribute__((visibility("default")))
VisualRec dulmoVisual = {0, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0};

// Flat and banked solid records differ only in span filling: the flat one uses
// dulmoSolidFillSpans, the banked one genSolidFS.
__attribute__((visibility("default"))) PrivOps dulmoFlatSolidPrivOps = {
    genSolidFillRects, dulmoSolidFillSpans, {.ZeroSeg = dulmoSolidZeroSeg},
    genSolidGCOp4,     genSolidGCOp5,       genSolidGCOp6};
__attribute__((visibility("default")))
PrivOps dulmoBankedSolidPrivOps = {genSolidFillRects, genSolidFS,    {.ZeroSeg = dulmoSolidZeroSeg},
                                   genSolidGCOp4,     genSolidGCOp5, genSolidGCOp6};
// Tiled and stippled GCs use the library's generic routines; dulmoValidateWindowGC picks among
// these records.
__attribute__((visibility("default"))) PrivOps dulmoTiledPrivOps = drv::genericTiledOps();
__attribute__((visibility("default"))) PrivOps dulmoStippledPrivOps = drv::genericStippledOps();
__attribute__((visibility("default"))) PrivOps dulmoOpStippledPrivOps = drv::genericOpStippledOps();

// Flat screens use the driver's own image, read and point routines.
__attribute__((visibility("default"))) WinOps dulmoFlatWinOps = {dulmoCopyRect,
                                                                 dulmoDrawSolidRects,
                                                                 dulmoDrawImage,
                                                                 dulmoDrawMonoImage,
                                                                 dulmoDrawOpaqueMonoImage,
                                                                 dulmoReadImage,
                                                                 dulmoDrawPoints,
                                                                 genTileRects,
                                                                 dulmoUncachedDrawMonoGlyphs,
                                                                 {.DrawFontText = genDrawFontText},
                                                                 genWinOp11,
                                                                 genWinOp12,
                                                                 genWinOp13,
                                                                 genWinOp14,
                                                                 dulmoValidateWindowGC};

// Same as dulmoFlatWinOps except for the glyph routine; installed only when dulmoInitGlyphCache
// succeeds.
__attribute__((visibility("default")))
WinOps dulmoGlyphCacheFlatWinOps = {dulmoCopyRect,
                                    dulmoDrawSolidRects,
                                    dulmoDrawImage,
                                    dulmoDrawMonoImage,
                                    dulmoDrawOpaqueMonoImage,
                                    dulmoReadImage,
                                    dulmoDrawPoints,
                                    genTileRects,
                                    dulmoCachedDrawMonoGlyphs,
                                    {.DrawFontText = genDrawFontText},
                                    genWinOp11,
                                    genWinOp12,
                                    genWinOp13,
                                    genWinOp14,
                                    dulmoValidateWindowGC};

// Banked screens swap in the banked image, read and point routines and the generic mono-image
// routine.
__attribute__((visibility("default")))
WinOps dulmoBankedWinOps = {dulmoCopyRect,
                            dulmoDrawSolidRects,
                            dulmoDrawBankedImage,
                            genDrawMonoImage,
                            dulmoDrawOpaqueMonoImage,
                            dulmoReadBankedImage,
                            dulmoDrawBankedPoints,
                            genTileRects,
                            dulmoUncachedDrawMonoGlyphs,
                            {.DrawFontText = genDrawFontText},
                            genWinOp11,
                            genWinOp12,
                            genWinOp13,
                            genWinOp14,
                            dulmoValidateWindowGC};

} /* extern "C" */

// Sixteen entries, one per X alu code, so any alu from 0 to 15 indexes it directly.
const uint8_t alu_to_hwrop[16] = {0x00, 0x08, 0x04, 0x0C, 0x02, 0x0A, 0x06, 0x0E,
                                  0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x07, 0x0F};

/* Grafinfo strings compared without the C library's string routines. */
static int dulmoSameString(const char *a, const char *b) {
    // Stops at the end of a or at the first mismatch; e.g. "BAN" against "BANK" stops at a's
    // terminator, then compares it with 'K' and returns 0.
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

/* ---- Engine wait ---- */

void dulmoEngineIdleWait(void) {
    // Returns at once when the engine is already idle, without entering the bounded loop.
    if (!(ioIn8(DULMO_STATUS) & DULMO_BUSY))
        return;
    // At most ENGINE_WAIT_READS further status reads before the engine is reset.
    for (int i = 0; i < ENGINE_WAIT_READS; i++)
        if (!(ioIn8(DULMO_STATUS) & DULMO_BUSY))
            return;
    /* A hung engine is reset rather than waited on for ever. */
    ioOut8(DULMO_CONTROL, ENGINE_RESET);
}

/* ---- Binding ---- */

static Bool dulmoProbe(int unused, ScreenConfig *config) {
    (void)unused;
    // Registers the configured depth, bits per pixel and scanline pad as a pixmap format; the
    // result is the probe's result.
    return ddxAddPixmapFormat(config->depth, config->bitsPerPixel, config->scanlinePad);
}

/* dacSave per screen mirrors the process-wide copy of its controller. */
static void dulmoKeepDac(dulmoScreenPrivPtr p) {
    // controllerId is int8_t; the uint8_t cast picks the same row of dulmoSavedDac that
    // dulmoSaveDACState filled.
    uint8_t id = (uint8_t)p->controllerId;
    memcpy(p->dacSave, dulmoSavedDac[id], sizeof p->dacSave);
}

static Bool dulmoCFBInit(ScreenPtr pScreen, void *fb, int width, int height, int mmWidth,
                         int mmHeight, int depth) {
    (void)depth;
    // Allocated before cfbScreenInit so a failed allocation leaves the screen untouched; a failed
    // cfbScreenInit frees it again.
    nfbScreenPrivPtr mine = (nfbScreenPrivPtr)Xalloc(sizeof(nfbScreenPrivate));
    if (!mine)
        return 0;
    // The last argument gives the frame buffer's line width in pixels, so each line is exactly
    // width bytes at 8 bits a pixel.
    if (!cfbScreenInit(pScreen, fb, width, height, mmWidth, mmHeight, width)) {
        Xfree(mine);
        return 0;
    }
    pScreen->InstallColormap = nfbInstallColormap;
    pScreen->UninstallColormap = nfbUninstallColormap;
    pScreen->ListInstalledColormaps = nfbListInstalledColormaps;
    pScreen->StoreColors = nfbStoreColors;
    pScreen->SaveScreen = nfbSaveScreen;
    // Pixel 0 is black and pixel 1 white on this screen.
    pScreen->blackPixel = 0;
    pScreen->whitePixel = 1;
    /* Every field the layer does not set here is left empty rather than
     * holding whatever the block held: the server reads hooks such as
     * ValidateWindowPriv and ClearFont from this record. */
    memset(mine, 0, sizeof *mine);
    mine->installedCmap = 0;
    mine->SetColor = dulmoSetColor;
    mine->LoadColormap = genLoadColormap;
    mine->BlankScreen = dulmoBlankScreen;
    // The pixmap cfb left in devPrivate is copied into the nfb private before the original block
    // is freed, and devPrivate then points at the new private.
    memcpy(&mine->screenPixmap, pScreen->devPrivate, sizeof(PixmapRec));
    Xfree(pScreen->devPrivate);
    pScreen->devPrivate = mine;
    return 1;
}

/* The video memory the banked window's page registers reach: 16 banks of
 * 64 KB in 4 KB units, and on the 1280-wide set-up (16 KB units) the 2 MB
 * the boards carry at most. */
static uint64_t dulmoBankReach(int width) {
    // e.g. width 1280 gives 0x200000 (2 MB); width 1024 gives 0x100000 (1 MB).
    return width == 1280 ? DULMO_MAX_MEMORY : DULMO_MAX_MEMORY / 2;
}

static Bool dulmoInit(int index, ScreenPtr pScreen, int argc, char **argv) {
    (void)argc;
    (void)argv;
    // Every grafinfo query below goes through this handle, which is also kept in the private for
    // the console switch.
    GrafinfoHandle graf = drv::grafinfoOf(pScreen);

    /* The generation is recorded only once the index is there, so a later
     * screen of the same generation tries again rather than using no index. */
    const bool newGeneration = dulmoGeneration != serverGeneration;
    if (!drv::screenPrivateIndex(&dulmoScreenPrivateIndex, &dulmoGeneration)) {
        ErrorF(msgIndex);
        return 0;
    }
    // A new generation starts controller assignment afresh, so its first screen again reads or
    // reuses controller ids.
    if (newGeneration) {
        dulmo_first_screen = 1;
        dulmo_no_multi_screen = 0;
    }

    dulmoScreenPrivPtr p = (dulmoScreenPrivPtr)Xalloc(sizeof(dulmoScreenPrivate));
    if (!p) {
        ErrorF(msgPrivate);
        return 0;
    }
    // Zeroed first; bankCache is then set to -1, the value dulmoRestoreGState also restores.
    memset(p, 0, sizeof *p);
    pScreen->devPrivates[dulmoScreenPrivateIndex].ptr = p;
    p->bankCache = -1;
    p->gr10Pending = 0;
    p->engineBusy = 0;
    p->glyphCacheOn = 0;
    p->grafinfo = graf;

    int width = 0, height = 0, depth = 8;
    // Both sizes are required and must be positive; without them the screen is refused.
    if (!grafGetInt(graf, "PIXWIDTH", &width) || !grafGetInt(graf, "PIXHEIGHT", &height) ||
        width <= 0 || height <= 0) {
        ErrorF(msgSize);
        return 0;
    }
    p->pixWidth = width;
    p->pixHeight = height;
    /* Without DEPTH the screen is the 8-bit screen the driver offers. */
    grafGetInt(graf, "DEPTH", &depth);

    // e.g. width 1280 at depth 8 gives pitch 2048 and shift 11; width 1024 at depth 8 gives 1024
    // and shift 10; any other depth halves both.
    if (width == 1280) {
        p->pitch = depth == 8 ? DULMO_PITCH_WIDE : DULMO_PITCH_NARROW;
        p->pitchShift = depth == 8 ? 11 : 10;
        p->cursorSize = DULMO_CURSOR_WIDE;
    } else {
        p->pitch = depth == 8 ? DULMO_PITCH_NARROW : DULMO_PITCH_NARROW / 2;
        p->pitchShift = depth == 8 ? 10 : 9;
        p->cursorSize = DULMO_CURSOR_NARROW;
    }

    // Monitor size in millimetres, defaulting to 300 by 300.
    int mmWidth = DEFAULT_MONITOR_MM, mmHeight = DEFAULT_MONITOR_MM;
    grafGetInt(graf, "MON_WIDTH", &mmWidth);
    grafGetInt(graf, "MON_HEIGHT", &mmHeight);
    char *fbType = 0;
    if (!grafGetString(graf, "FBTYPE", &fbType) || !fbType) {
        ErrorF(msgFbType);
        return 0;
    }
    // Only the exact string "BANK" selects banking; any other FBTYPE value gives a flat screen.
    int banked = dulmoSameString(fbType, "BANK");

    void *mapped = 0;
    uint32_t length = 0;
    // The first MEMORY area is required; its mapped address and length become the aperture.
    if (!grafGetMemInfo(graf, 0, 0, &length, &mapped) || !mapped) {
        ErrorF(msgMemory);
        return 0;
    }
    p->apertureBase = (uint8_t *)mapped;
    p->apertureLength = length;

    // USEDFB hands drawing to the server's cfb code, which the banked window cannot serve, hence
    // the fatal error when combined with BANK.
    if (grafQuery(graf, "USEDFB")) {
        if (banked)
            FatalError(msgUsedfbBank);
        /* The server's code draws the whole screen, line by line, there. */
        if ((uint64_t)width * (uint64_t)height > length) {
            ErrorF(msgMemory);
            return 0;
        }
        ErrorF(msgCfb, index);
        if (!dulmoCFBInit(pScreen, mapped, width, height, mmWidth, mmHeight, depth))
            return 0;
    } else {
        /* The visual and every drawing routine take one byte a pixel. */
        if (depth != 8) {
            ErrorF(msgDepth);
            return 0;
        }
        /* The processor must reach every pixel: a flat screen lies inside
         * the area, and a banked line inside the window. */
        uint64_t flatEnd = ((uint64_t)(height - 1) << p->pitchShift) + (uint64_t)width;
        // Whole lines at the pitch; e.g. 768 << 10 = 786432 fits the 1 MB reach, and 1024 << 11 =
        // 2097152 just fits the 2 MB reach at width 1280.
        uint64_t bankedBytes = (uint64_t)height << p->pitchShift;
        /* Every line within the pitch, on either kind of screen; a banked
         * screen's area holds the whole window. */
        if (width > p->pitch ||
            (banked ? bankedBytes > dulmoBankReach(width) || length < DULMO_BANK_WINDOW
                    : flatEnd > length)) {
            ErrorF(msgMemory);
            return 0;
        }
        if (!nfbScreenInit(pScreen, width, height, mmWidth, mmHeight)) {
            ErrorF(msgScreenInit);
            return 0;
        }
        if (!nfbAddVisual(pScreen, &dulmoVisual)) {
            ErrorF(msgAddVisual);
            return 0;
        }
        nfbScreenPrivPtr nfb = NFB_SCREEN_PRIV(pScreen);
        // The nfb layer calls these hooks for palette entries, colormap loads, blanking and window
        // validation.
        nfb->SetColor = dulmoSetColor;
        nfb->LoadColormap = genLoadColormap;
        nfb->BlankScreen = dulmoBlankScreen;
        nfb->ValidateWindowPriv = dulmoValidateWindowPriv;

        char *cache = 0;
        // The cache is asked for only when GLYPH_CACHE reads exactly "YES", and only on flat
        // screens; if it fails, the uncached record stays and a message is logged.
        int wantCache =
            grafGetString(graf, "GLYPH_CACHE", &cache) && cache && dulmoSameString(cache, "YES");
        if (!banked) {
            p->winOps = &dulmoFlatWinOps;
            if (wantCache) {
                p->glyphCacheOn = dulmoInitGlyphCache(pScreen);
                if (p->glyphCacheOn) {
                    p->winOps = &dulmoGlyphCacheFlatWinOps;
                    nfb->ClearFont = dulmoGlyphCacheClearFont;
                } else {
                    ErrorF(msgNoCache);
                }
            }
            p->solidOps = &dulmoFlatSolidPrivOps;
        } else {
            p->winOps = &dulmoBankedWinOps;
            p->glyphCacheOn = 0;
            p->solidOps = &dulmoBankedSolidPrivOps;
        }
        // New GCs start with the solid record, matching the default FillSolid before any
        // validation.
        nfb->gcTemplate->ops = p->solidOps;
        nfbSetOptions(pScreen, 50, 0, 0);
    }

    // Both the cfb and the accelerated path continue here to assign the controller and check the
    // chip.
    if (!dulmoInitHW(pScreen)) {
        ErrorF(msgHardware);
        return 0;
    }
    dulmoCursorInitialize(pScreen);
    // The default colormap comes from mfb at root depth 1 and from cfb otherwise.
    Bool made =
        pScreen->rootDepth == 1 ? mfbCreateDefColormap(pScreen) : cfbCreateDefColormap(pScreen);
    if (!made)
        return 0;
    // Registers the console-switch record for this screen.
    vexoSysInfoInit(pScreen, &dulmoSysInfo);
    return 1;
}

Bool dulmoInitHW(ScreenPtr pScreen) {
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    // Only the first screen of a generation reads the select port; the id is kept per screen
    // number plus one, so 0 means not yet read. E.g. a port value of 0 is stored as 1, giving
    // controllerId 0 and dulmo_next_id 1.
    if (dulmo_first_screen) {
        dulmo_first_screen = 0;
        uint16_t *known = &dulmo_screen_id[pScreen->myNum];
        if (*known == 0)
            *known = (uint16_t)(ioIn8(DULMO_SELECT) + 1);
        p->controllerId = (int8_t)(*known - 1);
        p->primaryScreen = 1;
        if (p->controllerId != 0)
            dulmo_no_multi_screen = 1;
        else
            dulmo_next_id = 1;
    } else {
        p->primaryScreen = 0;
        if (dulmo_no_multi_screen) {
            ErrorF(msgNoMulti);
            ErrorF(msgPrimaryFirst);
            return 0;
        }
        // Later screens take consecutive ids after the primary's 0.
        p->controllerId = (int8_t)dulmo_next_id;
        dulmo_next_id++;
    }

    // The board is selected and its graphics registers unlocked before the chip id is read; e.g.
    // chip 0x71 >> 3 = 14, the 1280 class.
    dulmoSelect(p);
    dulmoSetGR(GR_UNLOCK, GR_UNLOCK_KEY);
    uint8_t chip = dulmoGetGR(GR_CHIP_ID);
    int cls = chip >> 3;
    if (cls != DULMO_CLASS_1024 && cls != DULMO_CLASS_1280) {
        ErrorF(msgAdapter);
        ErrorF(msgConfigure);
        return 0;
    }
    p->chipRevisionFlag = 0;
    // Set only for chip 0x71 whose revision register reads 1.
    if (chip == DULMO_REVISION_CHIP && dulmoGetGR(GR_CHIP_REV) == 1)
        p->chipRevisionFlag = 1;

    // The palette is saved once per controller for the whole process, then mirrored into this
    // screen's dacSave.
    if (!dulmoDacSaved[(uint8_t)p->controllerId]) {
        dulmoSaveDACState(pScreen);
        dulmoDacSaved[(uint8_t)p->controllerId] = 1;
    }
    dulmoKeepDac(p);
    // Only in the server's first generation is SetGraphics run here, followed by the colormap
    // restore and unblanking; a grafinfo without that procedure fails the screen.
    if (serverGeneration == 1) {
        int result = 0;
        dulmoSelect(p);
        if (!grafExec(p->grafinfo, "SetGraphics", &result)) {
            ErrorF(msgSetGraphics);
            return 0;
        }
        dulmoRestoreColormap(pScreen);
        dulmoBlankScreen(0, pScreen);
    }
    return 1;
}

/* ---- Palette ---- */

static void dulmoSetColor(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                          ScreenPtr pScreen) {
    (void)unused;
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    dulmoSelect(p);
    // The board is selected even when the index is outside the first visual's colormap, which is
    // then ignored.
    if (index < 0 || index >= pScreen->visuals[0].ColormapEntries)
        return;
    // Each 16-bit channel keeps its top byte, e.g. 0xFFFF gives 0xFF, with a delay read between
    // DAC accesses.
    ioOut8(hw::vga::kDacWriteIndex, (uint8_t)index);
    ioIn8(DULMO_DELAY);
    ioOut8(hw::vga::kDacData, (uint8_t)(red >> 8));
    ioIn8(DULMO_DELAY);
    ioOut8(hw::vga::kDacData, (uint8_t)(green >> 8));
    ioIn8(DULMO_DELAY);
    ioOut8(hw::vga::kDacData, (uint8_t)(blue >> 8));
}

void dulmoRestoreColormap(ScreenPtr pScreen) {
    dulmoSelect(DULMO_PRIV(pScreen));
    nfbScreenPrivPtr nfb = NFB_SCREEN_PRIV(pScreen);
    // Does nothing until a colormap is installed and a LoadColormap hook is set.
    if (nfb && nfb->LoadColormap && nfb->installedCmap)
        nfb->LoadColormap(nfb->installedCmap);
}

void dulmoSaveDACState(ScreenPtr pScreen) {
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    // 256 entries of three bytes each, stored as save[3 * i + c]; e.g. entry 5's third component
    // lands at save[17].
    uint8_t *save = dulmoSavedDac[(uint8_t)p->controllerId];
    for (int i = 0; i < 256; i++) {
        ioIn8(DULMO_DELAY);
        ioOut8(hw::vga::kDacReadIndex, (uint8_t)i);
        for (int c = 0; c < 3; c++) {
            ioIn8(DULMO_DELAY);
            save[3 * i + c] = ioIn8(hw::vga::kDacData);
        }
        ioIn8(DULMO_DELAY);
    }
}

void dulmoRestoreDACState(ScreenPtr pScreen) {
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    const uint8_t *save = dulmoSavedDac[(uint8_t)p->controllerId];
    // Writes back in the same layout dulmoSaveDACState read.
    for (int i = 0; i < 256; i++) {
        ioOut8(hw::vga::kDacWriteIndex, (uint8_t)i);
        for (int c = 0; c < 3; c++) {
            ioIn8(DULMO_DELAY);
            ioOut8(hw::vga::kDacData, save[3 * i + c]);
        }
        ioIn8(DULMO_DELAY);
    }
}

int dulmoBlankScreen(int on, ScreenPtr pScreen) {
    dulmoSelect(DULMO_PRIV(pScreen));
    // Only the screen-off bit of the sequencer clocking mode changes: set when on is nonzero,
    // cleared otherwise, with the other bits kept.
    uint8_t v = hw::vga::inIdx(hw::vga::kSeqIndex, hw::vga::kSeqClockingMode);
    ioOut8(hw::vga::kSeqData,
           on ? (uint8_t)(v | hw::vga::kSeqScreenOff) : (uint8_t)(v & ~hw::vga::kSeqScreenOff));
    return 1;
}

/* ---- Console switch ---- */

void dulmoSetGraphics(ScreenPtr pScreen) {
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    dulmoSelect(p);
    // The grafinfo procedure's result is not checked on a switch back to graphics.
    grafExec(p->grafinfo, "SetGraphics", 0);
    dulmoRestoreColormap(pScreen);
    dulmoBlankScreen(0, pScreen);
}

Bool dulmoSetText(ScreenPtr pScreen) {
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    dulmoSelect(p);
    // Only the primary screen runs the grafinfo SetText procedure; any other screen is blanked
    // instead, and both then get the saved palette back.
    if (p->primaryScreen)
        grafExec(p->grafinfo, "SetText", 0);
    else
        dulmoBlankScreen(1, pScreen);
    dulmoRestoreDACState(pScreen);
    return 1;
}

static void dulmoSaveGState(ScreenPtr pScreen) {
    // Selects the board and lets any running engine operation finish before the console is
    // switched away.
    dulmoSelect(DULMO_PRIV(pScreen));
    dulmoEngineIdleWait();
}

static void dulmoRestoreGState(ScreenPtr pScreen) {
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    dulmoEngineIdleWait();
    // bankCache goes back to -1, its value at set-up, and glyph cache entries are dropped when the
    // cache is on.
    p->bankCache = -1;
    if (p->glyphCacheOn)
        dulmoInvalidateGlyphCache(p);
}

static void dulmoCloseScreen(int index, ScreenPtr pScreen) {
    (void)index;
    dulmoScreenPrivPtr p = DULMO_PRIV(pScreen);
    // The cursor is turned off and the glyph cache freed before the private that records them is
    // released; the slot is cleared afterwards.
    dulmoCursorOn(0, pScreen);
    if (p->glyphCacheOn)
        dulmoFreeGlyphCache(pScreen);
    Xfree(p);
    pScreen->devPrivates[dulmoScreenPrivateIndex].ptr = 0;
}

/* ---- Validation ---- */

int dulmoValidateWindowGC(GCPtr pGC, uint32_t changes, DrawablePtr pDraw) {
    dulmoScreenPrivPtr p = DULMO_DRAWABLE_PRIV(pDraw);
    nfbGCPrivPtr gcPriv = NFB_GC_PRIV(pGC);
    /* An opaque stipple drawn as a solid fill while its colours were equal
     * must go back to the stipple record once they differ. */
    uint32_t styleChanges = GCFillStyle;
    if (pGC->fillStyle == FillOpaqueStippled)
        styleChanges |= GCForeground | GCBackground;
    if (changes & styleChanges) {
        switch (pGC->fillStyle) {
        case FillSolid:
            gcPriv->ops = p->solidOps;
            break;
        case FillTiled:
            gcPriv->ops = &dulmoTiledPrivOps;
            break;
        case FillStippled:
            gcPriv->ops = &dulmoStippledPrivOps;
            break;
        case FillOpaqueStippled:
            // e.g. equal fg and bg pixels make every stipple bit the same colour, so the solid
            // record serves.
            gcPriv->ops = pGC->fgPixel == pGC->bgPixel ? p->solidOps : &dulmoOpStippledPrivOps;
            break;
        default:
            // Any fill style outside the four X styles stops the server.
            FatalError(msgFillStyle);
        }
    }
    // Runs for every validation, whether or not the record changed.
    return nfbHelpValidateGC(pGC, changes, pDraw);
}

static void dulmoValidateWindowPriv(WindowPtr pWin) {
    dulmoScreenPrivPtr p = DULMO_DRAWABLE_PRIV(&pWin->drawable);
    // Each window takes the record chosen at set-up: flat, flat with glyph cache, or banked.
    NFB_WINDOW_PRIV(pWin)->ops = p->winOps;
}
