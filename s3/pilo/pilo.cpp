/*
 * pilo: binding, the engine presence test, screen initialisation with its
 * grafinfo keys, visual and memory detection, the fixed off-screen layouts,
 * best sizes, and window and GC validation.
 */
#include "pilo.h"

// Slot of the screen private in each screen's devPrivates; it stays -1 until
// drv::screenPrivateIndex fills it at the first Init, and PILO_PRIV reads through it.
int piloScreenPrivateIndex = -1;
// Passed with the index to drv::screenPrivateIndex on every Init; it starts at the largest
// unsigned value.
static uint32_t piloServerGeneration = (uint32_t)-1;

/* Rewritten by piloInit for the depth. */
static VisualRec piloVisual = {0, PseudoColor, 6, 256, 8, 0, 0, 0, 0, 0, 0};

// Handed to vexoSysInfoInit as the last step of a successful Init, carrying the mode-switch, state
// save and close routines.
static SysInfo piloSysInfo = {
    0,   piloSetGraphics, piloSetText, piloSaveGState, piloRestoreGState, piloCloseScreen, 1, 1, 1,
    5.0f};

// Declared ahead because the WinOps tables below hold them before their definitions.
static int piloValidateWindowGC(GCPtr, uint32_t changes, DrawablePtr);
static int piloValidateWindowGC16(GCPtr, uint32_t changes, DrawablePtr);

// Depth 4 and 8 solid fills: only zero-width segments are the driver's own. This is also the GC
// template's starting set (piloSetUpHooks) and what piloOpsFor falls back to.
static PrivOps piloSolidPrivOps = {genSolidFillRects, genSolidFS,    {.ZeroSeg = piloFillZeroSeg},
                                   genSolidGCOp4,     genSolidGCOp5, genSolidGCOp6};
// Tiled fills use only generic routines, built at compile time.
static constinit PrivOps piloTiledPrivOps = drv::genericTiledOps();
static PrivOps piloStippledPrivOps = {
    piloStippledFillRects, genStippledFS,    {.GCOp3 = genStippledGCOp3},
    genStippledGCOp4,      genStippledGCOp5, genStippledGCOp6};
static PrivOps piloOpStippledPrivOps = {
    piloOpStippledFillRects, genOpStippledFS,    {.GCOp3 = genOpStippledGCOp3},
    genOpStippledGCOp4,      genOpStippledGCOp5, genOpStippledGCOp6};

// The depth-16 sets differ from the ones above only in the zero-width segment and the stipple
// fill-rectangle routines.
static PrivOps piloSolidPrivOps16 = {
    genSolidFillRects, genSolidFS,    {.ZeroSeg = piloFillZeroSeg16},
    genSolidGCOp4,     genSolidGCOp5, genSolidGCOp6};
static constinit PrivOps piloTiledPrivOps16 = drv::genericTiledOps();
static PrivOps piloStippledPrivOps16 = {
    piloStippledFillRects16, genStippledFS,    {.GCOp3 = genStippledGCOp3},
    genStippledGCOp4,        genStippledGCOp5, genStippledGCOp6};
static PrivOps piloOpStippledPrivOps16 = {
    piloOpStippledFillRects16, genOpStippledFS,    {.GCOp3 = genOpStippledGCOp3},
    genOpStippledGCOp4,        genOpStippledGCOp5, genOpStippledGCOp6};

/* The driver offers no text-font slots and no hardware clip. Without slots
 * the layer calls the text slot in its ten-argument form (the font's
 * private), so that is the generic routine it holds. */
static WinOps piloWinOps = {piloCopyRect,
                            piloDrawSolidRects,
                            piloDrawImage,
                            piloDrawMonoImage,
                            piloDrawOpaqueMonoImage,
                            piloReadImage,
                            piloDrawPoints,
                            piloTileRects,
                            piloDrawMonoGlyphs,
                            {.DrawFontText = genDrawFontText},
                            genWinOp11,
                            genWinOp12,
                            genWinOp13,
                            genWinOp14,
                            piloValidateWindowGC};

// Chosen by piloValidateWindowPriv for windows of 16 bits per pixel; each slot is the ByteHalves
// counterpart of piloWinOps.
static WinOps piloWinOps16 = {piloCopyBox16,
                              piloDrawSolidRects16,
                              piloDrawImage16,
                              piloDrawMonoImage16,
                              piloDrawOpaqueMonoImage16,
                              piloReadImage16,
                              piloDrawPoints16,
                              piloTileRects16,
                              piloDrawMonoGlyphs16,
                              {.DrawFontText = genDrawFontText},
                              genWinOp11,
                              genWinOp12,
                              genWinOp13,
                              genWinOp14,
                              piloValidateWindowGC16};

/* Defaults of the grafinfo keys. */
#define DEFAULT_RGBBITS 6
#define DEFAULT_RGBBITS16 5
// Monitor size handed to nfbScreenInit, used only when MON_WIDTH or MON_HEIGHT is missing.
#define DEFAULT_MON_WIDTH 250
#define DEFAULT_MON_HEIGHT 180
// X colour components are 16 bits wide; dacShift drops the low bits the DAC cannot take, e.g.
// RGBBITS 6 gives a shift of 10, so 0xFFFF becomes 63.
#define DAC_COMPONENT_BITS 16
/* 6-bit DAC at depth 16: the palette there is not what the picture shows,
 * but its writes must still use a defined shift. */
#define DAC_SHIFT16 (DAC_COMPONENT_BITS - 6)
// The default depth-16 masks are three 5-bit fields at bits 14-10, 9-5 and 4-0, giving offsets 10,
// 5 and 0.
#define DEFAULT_RED16 0x7C00
#define DEFAULT_GREEN16 0x3E0
#define DEFAULT_BLUE16 0x1F
// Test pattern the probe writes to the error-term port; the engine counts as present only if the
// same value reads back.
#define ENGINE_ERRTERM_ECHO 0x123

// Format for FatalError; the message strings below fill its %s.
static const char msgFatal[] = "piloInit(): %s.\n";
static const char msgBadWidth[] = "missing or invalid grafinfo value for PIXWIDTH";
static const char msgBadHeight[] = "missing or invalid grafinfo value for PIXHEIGHT";
static const char msgNoDepth[] = "missing grafinfo value for DEPTH";
static const char msgBadDepth[] = "invalid grafinfo value for DEPTH";
static const char msgMemory[] = "piloInit(): %s\n";
static const char msgMemoryCode[] = "card not reporting memory size correctly, assuming 1 Meg.";
static const char msgRequested[] = "piloInit(): requested width,height (%d, %d)\n";
static const char msgAllowed[] = "piloInit(): is greater than allowed width,height (%d, %d)\n";
static const char msgNoSetGraphics[] = "grafinfo file needs PROCEDURE SetGraphics\n";
static const char msgBadSize[] = "invalid grafinfo value for PIXWIDTH, PIXHEIGHT, or DEPTH";

/* ---- small routines ---- */

/* The bit number of the lowest set bit; 0 for none. */
static int piloRightMostOne(uint32_t mask) {
    // Without this return the loop below would never end on a zero mask.
    if (mask == 0)
        return 0;
    // Counts shifts until bit 0 is set, e.g. 0x3E0 shifts five times and gives 5.
    int bit = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        bit++;
    }
    return bit;
}

static void piloInitializeMultihead(ScreenPtr pScreen) {
    (void)pScreen;
}

// Only shrinks the caller's size. Cursors are answered outright, 32x64 at depth 16 and 64x64
// otherwise. Tiles are held to half the TileArea each way, e.g. the 512 KB depth-8 area of 384x480
// allows 192x240. Stipples are held to the GlyphArea. Other classes pass through unchanged.
static void piloQueryBestSize(int cls, uint16_t *width, uint16_t *height, ScreenPtr pScreen) {
    piloScreenPrivPtr priv = PILO_PRIV(pScreen);
    switch (cls) {
    case CursorShape:
        *width = priv->depth == 16 ? 32 : 64;
        *height = 64;
        break;
    case TileShape: {
        int w = priv->tileArea.width / 2, h = priv->tileArea.height / 2;
        if (*width > w)
            *width = (uint16_t)w;
        if (*height > h)
            *height = (uint16_t)h;
        break;
    }
    case StippleShape:
        if (*width > priv->glyphArea.width)
            *width = (uint16_t)priv->glyphArea.width;
        if (*height > priv->glyphArea.height)
            *height = (uint16_t)priv->glyphArea.height;
        break;
    default:
        break;
    }
}

/* ---- the engine presence test ---- */

static void piloCrtcPorts(uint16_t *index, uint16_t *data, uint16_t *status) {
    // The Misc Output addressing bit decides between the colour and the mono CRTC and status
    // ports.
    if (inb(vga::kMiscRead) & vga::kMiscColourAddressing) {
        *index = vga::kCrtcIndex;
        *data = vga::kCrtcData;
        *status = vga::kInputStatus1;
    } else {
        *index = vga::kCrtcMonoIndex;
        *data = vga::kCrtcMonoData;
        *status = vga::kInputStatus1Mono;
    }
}

// Raw index/data access, because the probe runs before any screen private holds the ports.
static void piloProbeCR(uint16_t index, uint16_t data, uint8_t reg, uint8_t value) {
    outb(index, reg);
    outb(data, value);
}

static uint8_t piloProbeReadCR(uint16_t index, uint16_t data, uint8_t reg) {
    outb(index, reg);
    return inb(data);
}

// Unlocks CR38, then CR39, then sets the engine-enable bit in the system configuration register,
// echoes a pattern through the error-term port and relocks everything before judging. The board is
// therefore left locked and the engine disabled whether or not the test passes. On success the
// result of registering the pixmap format is returned.
static Bool piloProbe(int unused, ScreenConfig *config) {
    (void)unused;
    uint16_t index, data, status;
    piloCrtcPorts(&index, &data, &status);
    piloProbeCR(index, data, s3::kCrRegisterLock, s3::kRegisterUnlockKey);
    piloProbeCR(index, data, s3::kCrSystemLock, CR39_UNLOCK);
    piloProbeCR(index, data, s3::kCrSystemConfig,
                (uint8_t)(piloProbeReadCR(index, data, s3::kCrSystemConfig) | s3::kEngineEnable));
    outw(ibm::kErrorTerm, ENGINE_ERRTERM_ECHO);
    // Read while the engine is still enabled; the relocking below must not come between the write
    // and this read.
    uint16_t echo = inw(ibm::kErrorTerm);
    piloProbeCR(index, data, s3::kCrRegisterLock, CR38_LOCK);
    piloProbeCR(index, data, s3::kCrSystemLock, CR39_LOCK);
    piloProbeCR(index, data, s3::kCrSystemConfig,
                (uint8_t)(piloProbeReadCR(index, data, s3::kCrSystemConfig) & ~s3::kEngineEnable));
    // 0 means no engine was found; the pixmap format is then never added.
    if (echo != ENGINE_ERRTERM_ECHO)
        return 0;
    return ddxAddPixmapFormat(config->depth, config->bitsPerPixel, config->scanlinePad);
}

/* ---- the off-screen layouts ---- */

typedef struct _piloLayout {
    // Largest screen the layout accepts; piloLayOut ends the server when PIXWIDTH or PIXHEIGHT
    // exceeds it.
    int32_t maxWidth, maxHeight;
    // Right and bottom edges of the frame buffer the engine may address, copied to the private as
    // clipRight and clipBottom.
    int32_t clipRight, clipBottom;
    piloArea glyph, tile;
    // Non-zero selects the sprite cursor; cursorAddress and cursor are then unused.
    int32_t softwareCursor;
    uint16_t cursorAddress;
    piloArea cursor;
} piloLayout;

/* The areas of every layout lie apart: in the 2 MB wide depth-8 layout the
 * TileArea takes the free lines below the GlyphArea, and in the 1024-line
 * depth-4 layout it ends above the software cursor's areas. */
static const piloLayout piloLayouts[] = {
    /* 512 KB, depth 4 */
    {1024, 768, 1023, 1023, {0, 768, 1024, 128}, {0, 896, 1024, 126}, 0, 511, {0, 1022, 1024, 2}},
    /* 512 KB, depth 8 */
    {640, 480, 1023, 511, {0, 480, 1024, 30}, {640, 0, 384, 480}, 0, 511, {0, 511, 1024, 1}},
    /* 1 or 2 MB, depth 4, at most 1022 lines */
    {1280,
     1022,
     2047,
     1023,
     {1280, 0, 768, 512},
     {1280, 512, 768, 510},
     0,
     1023,
     {0, 1023, 2048, 1}},
    /* 1 or 2 MB, depth 4, more lines: the software cursor */
    {1280, 1024, 2047, 1023, {1280, 0, 768, 512}, {1280, 512, 768, 431}, 1, 0, {0, 0, 0, 0}},
    /* 1 MB, or 2 MB up to 1024 columns, depth 8 */
    {1024, 768, 1023, 1023, {0, 768, 1024, 128}, {0, 896, 1024, 126}, 0, 1023, {0, 1023, 1024, 1}},
    /* 2 MB, depth 8, wider than 1024 */
    {1280,
     1024,
     1279,
     1637,
     {0, 1024, 1280, 512},
     {0, 1536, 1280, 100},
     0,
     2045,
     {0, 1636, 1024, 1}},
    /* 1 or 2 MB, depth 16 */
    {640, 480, 2047, 511, {0, 480, 2048, 30}, {640, 0, 384, 480}, 0, 1022, {0, 511, 2048, 1}},
};

/* The software cursor's areas in the 1024-line depth-4 layout. */
#define SAVE_UNDER_X 1280
#define SPRITE_FG_X 1360
#define SPRITE_BG_X 1440
#define SPRITE_Y 943

/* The layout of memory and depth, or null where there is none (512 KB at
 * depth 16). */
static const piloLayout *piloChooseLayout(const piloScreenPrivate *priv) {
    // At 512 KB only depth 4 and 8 have layouts; depth 16 gets null, which piloLayOut turns into a
    // fatal error.
    if (priv->memoryKB == 512) {
        if (priv->depth == 4)
            return &piloLayouts[0];
        if (priv->depth == 8)
            return &piloLayouts[1];
        return 0;
    }
    switch (priv->depth) {
    case 4:
        return (uint32_t)priv->height <= 1022 ? &piloLayouts[2] : &piloLayouts[3];
    case 8:
        // Only 2 MB gets the wide layout; a 1 MB screen wider than 1024 takes layout 4 and is then
        // rejected by its 1024-column limit.
        if (priv->memoryKB == 2048 && (uint32_t)priv->width > 1024)
            return &piloLayouts[5];
        return &piloLayouts[4];
    default:
        // Depth 16 at 1 or 2 MB; piloReadPixelKeys has already limited depth to 4, 8 or 16.
        return &piloLayouts[6];
    }
}

// Copies clip and areas, then only the cursor fields of the layout's kind; the others keep the
// zeros from Init's memset.
static void piloApplyLayout(piloScreenPrivPtr priv, const piloLayout *l) {
    priv->clipRight = (int16_t)l->clipRight;
    priv->clipBottom = (int16_t)l->clipBottom;
    priv->glyphArea = l->glyph;
    priv->tileArea = l->tile;
    priv->softwareCursor = l->softwareCursor;
    if (l->softwareCursor) {
        priv->saveUnderX = SAVE_UNDER_X;
        priv->saveUnderY = SPRITE_Y;
        priv->spriteFgX = SPRITE_FG_X;
        priv->spriteFgY = SPRITE_Y;
        priv->spriteBgX = SPRITE_BG_X;
        priv->spriteBgY = SPRITE_Y;
    } else {
        priv->cursorAddress = l->cursorAddress;
        priv->cursorArea = l->cursor;
    }
}

/* ---- Init ---- */

/* Step 4: the size and depth keys; anything missing or out of range ends
 * the server. */
static void piloReadPixelKeys(piloScreenPrivPtr priv) {
    GrafinfoHandle graf = priv->grafinfo;
    int width, height, depth;
    // Only a lower bound here; the upper bounds come from the layout in piloLayOut. FatalError
    // does not return.
    if (!grafGetInt(graf, "PIXWIDTH", &width) || width < 1)
        FatalError(msgFatal, msgBadWidth);
    if (!grafGetInt(graf, "PIXHEIGHT", &height) || height < 1)
        FatalError(msgFatal, msgBadHeight);
    if (!grafGetInt(graf, "DEPTH", &depth))
        FatalError(msgFatal, msgNoDepth);
    if (depth != 4 && depth != 8 && depth != 16)
        FatalError(msgFatal, msgBadDepth);
    priv->width = width;
    priv->height = height;
    priv->depth = depth;
}

/* A colour mask key of depth 16: present, non-zero and within the pixel. */
static void piloMaskKey(GrafinfoHandle graf, const char *name, uint32_t *mask) {
    int value;
    // Keeps the default when the key is missing, zero or has bits above the 16-bit pixel, e.g.
    // 0x1F800 is ignored.
    if (grafGetInt(graf, name, &value) && value != 0 && ((uint32_t)value & ~0xFFFFu) == 0)
        *mask = (uint32_t)value;
}

/* Step 6: the visual of the depth. RGBBITS counts only where its shift and
 * entry count are ones the DAC and the visual can hold. */
static void piloSetUpVisual(piloScreenPrivPtr priv) {
    // piloVisual is one static record, so each Init overwrites what the previous one set.
    GrafinfoHandle graf = priv->grafinfo;
    VisualRec *v = &piloVisual;
    int rgbBits;
    v->nplanes = (uint16_t)priv->depth;
    // Depth 16 is TrueColor with a fixed DAC shift of 10; RGBBITS changes only the visual's entry
    // count, e.g. the default 5 gives 32 entries.
    if (priv->depth == 16) {
        uint32_t red = DEFAULT_RED16, green = DEFAULT_GREEN16, blue = DEFAULT_BLUE16;
        v->class_ = TrueColor;
        v->bitsPerRGBValue = DEFAULT_RGBBITS16;
        /* 1 << bits must fit the visual's 16-bit entry count. */
        if (grafGetInt(graf, "RGBBITS", &rgbBits) && rgbBits >= 1 && rgbBits <= 15)
            v->bitsPerRGBValue = (uint16_t)rgbBits;
        piloMaskKey(graf, "REDMASK", &red);
        piloMaskKey(graf, "GRNMASK", &green);
        piloMaskKey(graf, "BLUMASK", &blue);
        v->redMask = red;
        v->greenMask = green;
        v->blueMask = blue;
        v->offsetRed = (uint32_t)piloRightMostOne(red);
        v->offsetGreen = (uint32_t)piloRightMostOne(green);
        v->offsetBlue = (uint32_t)piloRightMostOne(blue);
        v->ColormapEntries = (uint16_t)(1u << v->bitsPerRGBValue);
        priv->dacShift = DAC_SHIFT16;
        return;
    }
    v->class_ = PseudoColor;
    v->bitsPerRGBValue = DEFAULT_RGBBITS;
    // The upper bound keeps dacShift from going negative, e.g. RGBBITS 8 gives a shift of 8.
    if (grafGetInt(graf, "RGBBITS", &rgbBits) && rgbBits >= 1 && rgbBits <= DAC_COMPONENT_BITS)
        v->bitsPerRGBValue = (uint16_t)rgbBits;
    v->redMask = v->greenMask = v->blueMask = 0;
    v->offsetRed = v->offsetGreen = v->offsetBlue = 0;
    priv->dacShift = DAC_COMPONENT_BITS - v->bitsPerRGBValue;
    // One entry per pixel value: 16 at depth 4, 256 at depth 8.
    v->ColormapEntries = (uint16_t)(1u << priv->depth);
}

/* Steps 9 to 12: the VGA ports, the DAC flag and the memory size. */
static void piloReadBoard(piloScreenPrivPtr priv) {
    uint16_t index, data, status;
    // Must come before any piloReadCR or piloWriteCR, which read these ports from the private.
    piloCrtcPorts(&index, &data, &status);
    priv->crtcIndexPort = index;
    priv->crtcDataPort = data;
    priv->statusPort = status;

    piloWriteCR(priv, s3::kCrRegisterLock, s3::kRegisterUnlockKey);
    if (piloReadCR(priv, CR32) & CR32_TEXT_DAC_OFF) {
        priv->textDacOn = 0;
        (void)piloReadCR(priv, CR32);
    } else {
        priv->textDacOn = 1;
    }
    // Graphics have not been shown yet; the mode switch comes later in Init.
    priv->graphicsShown = 0;

    // Codes 0, 2 and 3 map to 2 MB, 1 MB and 512 KB; any other code is logged and taken as 1 MB.
    switch (Cr36MemorySize::get(piloReadCR(priv, s3::kCrMemoryConfig))) {
    case 0:
        priv->memoryKB = 2048;
        break;
    case 2:
        priv->memoryKB = 1024;
        break;
    case 3:
        priv->memoryKB = 512;
        break;
    default:
        ErrorF(msgMemory, msgMemoryCode);
        priv->memoryKB = 1024;
        break;
    }
    // CR38 stays unlocked only for the reads above.
    piloWriteCR(priv, s3::kCrRegisterLock, CR38_LOCK);
}

/* Steps 13 and 14: the layout, or the text mode back and the server ended
 * when the screen does not fit it. */
static void piloLayOut(ScreenPtr pScreen, piloScreenPrivPtr priv) {
    // With no layout, the limits reported are 0 x 0.
    const piloLayout *l = piloChooseLayout(priv);
    int maxWidth = l ? l->maxWidth : 0, maxHeight = l ? l->maxHeight : 0;
    // Cleared first, so softwareCursor is off when there is no layout to set it.
    priv->softwareCursor = 0;
    if (l)
        piloApplyLayout(priv, l);
    if (!l || (uint32_t)priv->width > (uint32_t)maxWidth ||
        (uint32_t)priv->height > (uint32_t)maxHeight) {
        // Text mode comes back before the fatal error so the console stays usable.
        piloSetText(pScreen);
        ErrorF(msgRequested, priv->width, priv->height);
        ErrorF(msgAllowed, maxWidth, maxHeight);
        FatalError(msgFatal, msgBadSize);
    }
}

// The previous QueryBestSize is saved so piloInitFailed can put it back.
static void piloSetUpHooks(ScreenPtr pScreen, piloScreenPrivPtr priv) {
    priv->savedQueryBestSize = pScreen->QueryBestSize;
    pScreen->QueryBestSize = piloQueryBestSize;
    nfbScreenPrivPtr nfb = NFB_SCREEN_PRIV(pScreen);
    nfb->gcTemplate->ops = &piloSolidPrivOps;
    nfb->SetColor = piloSetColor;
    nfb->LoadColormap = piloLoadColormap;
    nfb->BlankScreen = piloBlankScreen;
    nfb->ClearFont = piloGlClearCache;
    // Lets each window pick the depth-4/8 or depth-16 routine table as it is validated.
    nfb->ValidateWindowPriv = piloValidateWindowPriv;
}

/* A failed Init keeps nothing: the private goes and the screen's hook is
 * its own again. */
static Bool piloInitFailed(ScreenPtr pScreen, piloScreenPrivPtr priv) {
    // The hook is restored only if it is still this driver's, since a failure in nfbScreenInit
    // comes before piloSetUpHooks installs it.
    if (pScreen->QueryBestSize == piloQueryBestSize)
        pScreen->QueryBestSize = priv->savedQueryBestSize;
    piloGlCacheClose(pScreen);
    Xfree(priv);
    // Clearing the slot leaves PILO_PRIV giving null for this screen; returning 0 lets callers
    // return this call directly.
    pScreen->devPrivates[piloScreenPrivateIndex].ptr = 0;
    return 0;
}

static Bool piloInit(int index, ScreenPtr pScreen, int argc, char **argv) {
    (void)index;
    (void)argc;
    (void)argv;
    if (!drv::screenPrivateIndex(&piloScreenPrivateIndex, &piloServerGeneration))
        return 0;
    piloScreenPrivPtr priv = (piloScreenPrivPtr)Xalloc(sizeof(piloScreenPrivate));
    // Stored before the null check, so a failed allocation leaves null in the slot.
    pScreen->devPrivates[piloScreenPrivateIndex].ptr = priv;
    if (!priv)
        return 0;
    // Zeroing makes every field not set below start at 0, which piloApplyLayout and piloReadBoard
    // rely on.
    __builtin_memset(priv, 0, sizeof(*priv));
    priv->grafinfo = drv::grafinfoOf(pScreen);
    GrafinfoHandle graf = priv->grafinfo;

    piloInitializeMultihead(pScreen);
    piloReadPixelKeys(priv);
    grafGetMemInfo(graf, 0, 0, &priv->memLength, &priv->memBase);
    piloSetUpVisual(priv);

    // Preset to 1, which stays unless grafGetInt stores a value from the key.
    priv->adjustCR13 = 1;
    grafGetInt(graf, "ADJCR13", &priv->adjustCR13);
    priv->modeAssist = 1;
    grafGetInt(graf, "MODEASSIST", &priv->modeAssist);

    int mmWidth, mmHeight;
    // Both keys are needed; if either is missing both fall back to the defaults, dropping a value
    // already read.
    if (!grafGetInt(graf, "MON_WIDTH", &mmWidth) || !grafGetInt(graf, "MON_HEIGHT", &mmHeight)) {
        mmWidth = DEFAULT_MON_WIDTH;
        mmHeight = DEFAULT_MON_HEIGHT;
    }

    piloReadBoard(priv);
    // The layout needs memoryKB from piloReadBoard and the size and depth from piloReadPixelKeys,
    // so this order is required.
    piloLayOut(pScreen, priv);

    if (!nfbScreenInit(pScreen, priv->width, priv->height, mmWidth, mmHeight) ||
        !nfbAddVisual(pScreen, &piloVisual))
        return piloInitFailed(pScreen, priv);
    piloSetUpHooks(pScreen, priv);

    // The mode is switched before the glyph cache and cursor are set up; on failure the text mode
    // is restored first.
    if (!piloSetGraphicsMode(pScreen)) {
        ErrorF(msgNoSetGraphics);
        /* The procedure may have stopped half way: leave text mode behind. */
        piloSetText(pScreen);
        return piloInitFailed(pScreen, priv);
    }
    piloGlCacheInit(pScreen);
    // The cursor kind follows the chosen layout.
    if (priv->softwareCursor)
        piloSWCursorInitialize(pScreen);
    else
        piloHWCursorInitialize(pScreen);

    if (!cfbCreateDefColormap(pScreen))
        return piloInitFailed(pScreen, priv);
    vexoSysInfoInit(pScreen, &piloSysInfo);
    nfbSetOptions(pScreen, 50, 0, 0);
    return 1;
}

/* ---- validation ---- */

static PrivOps *piloOpsFor(GCPtr pGC, PrivOps *solid, PrivOps *tiled, PrivOps *stippled,
                           PrivOps *opStippled) {
    // Maps the GC's fill style to one of the four sets passed in; styles not listed get the solid
    // set.
    switch (pGC->fillStyle) {
    case FillTiled:
        return tiled;
    case FillStippled:
        return stippled;
    case FillOpaqueStippled:
        /* An opaque stipple in one colour is a solid fill. */
        return pGC->fgPixel == pGC->bgPixel ? solid : opStippled;
    default:
        return solid;
    }
}

/* The opaque-stipple choice depends on the colours too. */
static int piloOpsChange(GCPtr pGC, uint32_t changes) {
    return (changes & GCFillStyle) ||
           (pGC->fillStyle == FillOpaqueStippled && (changes & (GCForeground | GCBackground)));
}

static int piloValidateWindowGC(GCPtr pGC, uint32_t changes, DrawablePtr pDraw) {
    if (piloOpsChange(pGC, changes))
        NFB_GC_PRIV(pGC)->ops = piloOpsFor(pGC, &piloSolidPrivOps, &piloTiledPrivOps,
                                           &piloStippledPrivOps, &piloOpStippledPrivOps);
    // The generic helper finishes validation; its result is this function's result.
    return nfbHelpValidateGC(pGC, changes, pDraw);
}

static int piloValidateWindowGC16(GCPtr pGC, uint32_t changes, DrawablePtr pDraw) {
    if (piloOpsChange(pGC, changes))
        NFB_GC_PRIV(pGC)->ops = piloOpsFor(pGC, &piloSolidPrivOps16, &piloTiledPrivOps16,
                                           &piloStippledPrivOps16, &piloOpStippledPrivOps16);
    return nfbHelpValidateGC(pGC, changes, pDraw);
}

void piloValidateWindowPriv(WindowPtr pWin) {
    // Only 8 and 16 bits per pixel pick a table; any other size leaves the window's ops unchanged.
    switch (pWin->drawable.bitsPerPixel) {
    case 8:
        NFB_WINDOW_PRIV(pWin)->ops = &piloWinOps;
        break;
    case 16:
        NFB_WINDOW_PRIV(pWin)->ops = &piloWinOps16;
        break;
    default:
        break;
    }
}

extern "C" {
// C linkage keeps the symbol name unmangled for the loader; the layer calls the probe first and
// Init after it.
DRV_EXPORT ScreenInfo piloScreenInfo = {piloProbe, piloInit, "pilo", {}};
}
