/*
 * Mach64 screen state: blanking, the console-switch callbacks, the palette
 * saved at start-up and restored for the console, colormap loading, the GC
 * and window records, the hardware scissors and the best sizes.
 */
#include "drv/privops.h"
#include "mach64.h"

/* Every DAC access of this source is followed by an ErrorF that logs
 * nothing: the access pattern the DAC has always been driven with. */
#pragma GCC diagnostic ignored "-Wformat-zero-length"
static inline void m64DacPause(void) {
    ErrorF("");
}

/* ---- Operation records ---- */

PrivOps UNAME(SolidPrivOps) = {genSolidFillRects, UNAME(SolidFS), {.ZeroSeg = UNAME(FillZeroSeg)},
                               genSolidGCOp4,     genSolidGCOp5,  genSolidGCOp6};
constinit PrivOps UNAME(TiledPrivOps) = drv::genericTiledOps();
PrivOps UNAME(StippledPrivOps) = {
    UNAME(StippledFillRects), genStippledFS,    {.GCOp3 = genStippledGCOp3},
    genStippledGCOp4,         genStippledGCOp5, genStippledGCOp6};
PrivOps UNAME(OpStippledPrivOps) = {
    UNAME(OpStippledFillRects), genOpStippledFS,    {.GCOp3 = genOpStippledGCOp3},
    genOpStippledGCOp4,         genOpStippledGCOp5, genOpStippledGCOp6};

/* Writable: the server may rewrite slots. */
WinOps UNAME(WinOps) = {UNAME(CopyRect),
                        UNAME(DrawSolidRects),
                        UNAME(DrawImage),
                        UNAME(DrawMonoImage),
                        UNAME(DrawOpaqueMonoImage),
                        UNAME(ReadImage),
                        UNAME(DrawPoints),
                        UNAME(TileRects),
                        UNAME(DrawMonoGlyphs),
                        {.DrawFontText8 = UNAME(DrawFontText)},
                        genWinOp11,
                        genWinOp12,
                        genWinOp13,
                        UNAME(SetClipRegions),
                        UNAME(ValidateWindowGC)};

/* ---- Blanking ---- */

int UNAME(BlankScreen)(int on, ScreenPtr pScreen) {
    teskScreenPrivate *priv = M64_PRIV(pScreen);
    LNAME(CheckedWait)(priv, M64_PREFIX "BlankScreen");
    uint32_t crtc = m64In(priv, CRTC_GEN_CNTL);
    // Read-modify-write keeps every other CRTC_GEN_CNTL bit: a nonzero `on` sets CRTC_BLANK and
    // zero clears it, and the result is always 1, so ToText's call with 0 shows the screen again
    // before the console takes it.
    m64Out(priv, CRTC_GEN_CNTL, on ? crtc | CRTC_BLANK : crtc & ~CRTC_BLANK);
    return 1;
}

/* ---- Palette saved for the console ---- */

void UNAME(SaveDACState)(ScreenPtr pScreen) {
    teskScreenPrivate *priv = M64_PRIV(pScreen);
    LNAME(CheckedWait)(priv, M64_PREFIX "SaveDACState");
    // One write of index 0 and then 768 reads of the data port, 256 entries of three bytes in the
    // same red, green, blue order m64DacWrite uses, fill dacSave, which RestoreDACState later
    // writes back.
    m64OutByte(priv, priv->dacReadIndex, 0);
    m64DacPause();
    for (int i = 0; i < 768; i++)
        priv->dacSave[i] = m64InByte(priv, priv->dacData);
}

void UNAME(RestoreDACState)(ScreenPtr pScreen) {
    teskScreenPrivate *priv = M64_PRIV(pScreen);
    LNAME(CheckedWait)(priv, M64_PREFIX "RestoreDACState");
    m64OutByte(priv, priv->dacWriteIndex, 0);
    m64DacPause();
    // Unlike the save loop, which pauses once after the index, every byte written here is followed
    // by its own pause.
    for (int i = 0; i < 768; i++) {
        m64OutByte(priv, priv->dacData, priv->dacSave[i]);
        m64DacPause();
    }
}

/* ---- Console switch ---- */

void UNAME(SetGraphics)(ScreenPtr pScreen) {
    teskScreenPrivate *priv = M64_PRIV(pScreen);
    // After InitHW the scissors and source offset are written again from the shadow and pitch
    // values the drawing code keeps, and the installed colormap is loaded, so graphics resume with
    // the clip and palette they had.
    UNAME(InitHW)(pScreen);
    m64Out(priv, SC_LEFT_RIGHT, priv->shadowScissorX);
    m64Out(priv, SC_TOP_BOTTOM, priv->shadowScissorY);
    m64Out(priv, SRC_OFF_PITCH, priv->pitchWord);
    UNAME(RestoreColormap)(pScreen);
}

Bool UNAME(SetText)(ScreenPtr pScreen) {
    // The DAC saved at start-up is written back unless the grafinfo query for IGNOREPROBE
    // succeeds.
    return LNAME(ToText)(pScreen, !grafQuery(M64_PRIV(pScreen)->grafinfo, "IGNOREPROBE"));
}

Bool LNAME(ToText)(ScreenPtr pScreen, Bool restoreDac) {
    teskScreenPrivate *priv = M64_PRIV(pScreen);
    // Order: palette restored, engine idle, screen unblanked, engine idle again, and only then the
    // grafinfo SetText procedure, whose result is returned.
    if (restoreDac)
        UNAME(RestoreDACState)(pScreen);
    LNAME(CheckedWait)(priv, "Set Text");
    UNAME(BlankScreen)(0, pScreen);
    LNAME(CheckedWait)(priv, "Set Text");
    return grafExec(priv->grafinfo, "SetText", 0);
}

/* What the console leaves in off-screen memory is not the cache's: every
 * glyph goes. */
void UNAME(SaveGState)(ScreenPtr pScreen) {
    UNAME(GlFlushCache)(pScreen);
}

void UNAME(RestoreGState)(ScreenPtr pScreen) {
    (void)pScreen;
}

/* ---- Colormap ---- */

static void m64DacWrite(const teskScreenPrivate *priv, int index, uint8_t r, uint8_t g, uint8_t b) {
    // The index goes out as a byte, so it wraps modulo 256; SetColor checks it against the
    // visual's entry count first.
    m64OutByte(priv, priv->dacWriteIndex, (uint8_t)index);
    m64DacPause();
    m64OutByte(priv, priv->dacData, r);
    m64DacPause();
    m64OutByte(priv, priv->dacData, g);
    m64DacPause();
    m64OutByte(priv, priv->dacData, b);
    m64DacPause();
}

void UNAME(SetColor)(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                     ScreenPtr pScreen) {
    (void)unused;
    teskScreenPrivate *priv = M64_PRIV(pScreen);
    LNAME(CheckedWait)(priv, M64_PREFIX "SetColor");
    // The engine wait comes first, so an out-of-range index still waits before returning.
    // Components are cut to the DAC's width: with a dacShift of 10, 0xFFFF becomes 63.
    if (index < 0 || index >= pScreen->visuals[0].ColormapEntries)
        return;
    int shift = priv->dacShift;
    m64DacWrite(priv, index, (uint8_t)(red >> shift), (uint8_t)(green >> shift),
                (uint8_t)(blue >> shift));
}

static void m64EntryColour(const Entry *e, uint16_t *r, uint16_t *g, uint16_t *b) {
    // Shared entries hold pointers to the shared cells and are read through them; private entries
    // hold their colours inline.
    if (e->fShared) {
        *r = e->co.shco.red->color;
        *g = e->co.shco.green->color;
        *b = e->co.shco.blue->color;
    } else {
        *r = e->co.local.red;
        *g = e->co.local.green;
        *b = e->co.local.blue;
    }
}

void UNAME(LoadColormap)(ColormapPtr cmap) {
    if (!cmap)
        return;
    teskScreenPrivate *priv = M64_PRIV(cmap->pScreen);
    int entries = cmap->pVisual->ColormapEntries;
    int shift = priv->dacShift;
    for (int i = 0; i < entries; i++) {
        // Outside depth 8 the colormap's colours are ignored and entry i gets i in all three
        // components; an entry count above 256 would wrap the byte.
        if (priv->depth != 8) {
            /* Direct colour: the DAC is an identity ramp. */
            m64DacWrite(priv, i, (uint8_t)i, (uint8_t)i, (uint8_t)i);
            continue;
        }
        uint16_t r, g, b;
        m64EntryColour(&cmap->red[i], &r, &g, &b);
        m64DacWrite(priv, i, (uint8_t)(r >> shift), (uint8_t)(g >> shift), (uint8_t)(b >> shift));
    }
}

void UNAME(RestoreColormap)(ScreenPtr pScreen) {
    nfbScreenPrivPtr nfb = NFB_SCREEN_PRIV(pScreen);
    // Goes through the nfb hook with whatever map is installed; LoadColormap returns at once on a
    // null map.
    nfb->LoadColormap(nfb->installedCmap);
}

/* ---- GC and window records ---- */

/* An opaque stipple whose two colours agree draws as a solid fill, so a
 * change of either colour may call for the other record. */
int UNAME(ValidateWindowGC)(GCPtr pGC, uint32_t changes, DrawablePtr pDraw) {
    Bool opaque = pGC->fillStyle == FillOpaqueStippled;
    // A fill-style change always picks a record again; a colour change does so only for opaque
    // stipples, the one case whose record depends on the colours.
    if ((changes & GCFillStyle) || (opaque && (changes & (GCForeground | GCBackground)))) {
        PrivOps *ops;
        switch (pGC->fillStyle) {
        case FillSolid:
            ops = &UNAME(SolidPrivOps);
            break;
        case FillTiled:
            ops = &UNAME(TiledPrivOps);
            break;
        case FillStippled:
            ops = &UNAME(StippledPrivOps);
            break;
        default:
            // Reached only by FillOpaqueStippled: with fg 5 and bg 5 the solid record is chosen,
            // with fg 5 and bg 6 the opaque-stipple one.
            ops = pGC->fgPixel == pGC->bgPixel ? &UNAME(SolidPrivOps) : &UNAME(OpStippledPrivOps);
            break;
        }
        NFB_GC_PRIV(pGC)->ops = ops;
    }
    // Runs whether or not the record changed.
    return nfbHelpValidateGC(pGC, changes, pDraw);
}

/* Filled by Init for vandu's screens that leave text to the server. */
WinOps UNAME(ServerTextWinOps);

void UNAME(ValidateWindowPriv)(WindowPtr pWin) {
    const teskScreenPrivate *priv = M64_PRIV(pWin->drawable.pScreen);
    // Screens for which LeavesTextToServer holds get the ServerTextWinOps record instead of the
    // accelerated one.
    NFB_WINDOW_PRIV(pWin)->ops =
        LNAME(LeavesTextToServer)(priv) ? &UNAME(ServerTextWinOps) : &UNAME(WinOps);
}

/* ---- Scissors ---- */

void UNAME(SetClipRegions)(BoxPtr boxes, int count, DrawablePtr pDraw) {
    teskScreenPrivate *priv = M64_PRIV(pDraw->pScreen);
    FifoSpaceWait(priv, 2);
    uint32_t x, y;
    // Only the first box is used, clamped to the screen and made inclusive: x1 = -5 and x2 = 100
    // give left 0 and right 99, packed as 99 << 16 | 0. No boxes opens the whole screen, 0 to
    // clipMax.
    if (count != 0) {
        int left = boxes[0].x1 < 0 ? 0 : boxes[0].x1;
        int top = boxes[0].y1 < 0 ? 0 : boxes[0].y1;
        int right = boxes[0].x2 - 1 > priv->clipMaxX ? priv->clipMaxX : boxes[0].x2 - 1;
        int bottom = boxes[0].y2 - 1 > priv->clipMaxY ? priv->clipMaxY : boxes[0].y2 - 1;
        x = (uint32_t)(uint16_t)right << 16 | (uint32_t)(uint16_t)left;
        y = (uint32_t)(uint16_t)bottom << 16 | (uint32_t)(uint16_t)top;
    } else {
        x = (uint32_t)(uint16_t)priv->clipMaxX << 16;
        y = (uint32_t)(uint16_t)priv->clipMaxY << 16;
    }
    // Through the shadows, so the later restores in SetGraphics, ResetFromCompressed and the tile
    // code put back exactly this clip.
    m64OutShadowed(priv, &priv->shadowScissorX, SC_LEFT_RIGHT, x);
    m64OutShadowed(priv, &priv->shadowScissorY, SC_TOP_BOTTOM, y);
}

/* ---- Best sizes ---- */

void UNAME(QueryBestSize)(int cls, uint16_t *width, uint16_t *height, ScreenPtr pScreen) {
    const teskScreenPrivate *priv = M64_PRIV(pScreen);
    switch (cls) {
    case CursorShape:
        *width = *height = (uint16_t)priv->cursorSize;
        break;
    case TileShape:
    case StippleShape:
        // Tile and stipple sizes are only lowered to fit the TileArea, never raised: 64 x 16
        // against a 32 x 32 area gives 32 x 16. Other classes leave both values untouched.
        if (*width > priv->tileArea.width)
            *width = (uint16_t)priv->tileArea.width;
        if (*height > priv->tileArea.height)
            *height = (uint16_t)priv->tileArea.height;
        break;
    default:
        break;
    }
}
