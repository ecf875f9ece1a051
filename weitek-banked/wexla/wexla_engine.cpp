/*
 * The drawing engine and the processor paths: the minterm tables, the wait,
 * the clip, solid rectangles, spans and screen copies in the engine; points,
 * zero-width segments and images by the processor in the frame buffer.
 *
 * The engine takes 16-bit minterms over its foreground, background, source
 * and destination operands; colours and plane masks go in unchanged.
 */
#include "wexla.h"
#include "xalu.h"

/* Polls of the status register before a wait gives up: far above any real
 * wait, and below the point where a caller would take the server for hung. */
#define WEXLA_WAIT_LIMIT 200000

// Printed once for each wait that gives up; the caller then drops the rest of its operation.
static const char msgTimeout[] = "wexla: drawing engine timed out, operation abandoned\n";

// Minterms for fills, indexed by alu 0 to 15 and filled by wexlaBuildRasterOps; until that runs
// every entry is zero.
uint32_t wexlaFGRasterOps[16];
// Minterms for screen copies, indexed the same way; wexlaCopyRect loads from here.
uint32_t wexlaFBRasterOps[16];

/* Operands: foreground 0xFF00 for fills, source 0xCCCC for copies,
 * destination 0xAAAA. The upper halves are part of the values the engine
 * has always been given. */
static const uint32_t wexlaFillMinterms[16] = {
    0x00000000, 0x0000AA00, 0x00005500, 0x0000FF00, 0x000000AA,       0x0000AAAA,
    0x000055AA, 0x0000FFAA, 0xFFFF0055, 0xFFFFAA55, WEXLA_NO_MINTERM, 0xFFFFFF55,
    0xFFFF00FF, 0xFFFFAAFF, 0xFFFF55FF, 0x0000FFFF};
// For GXxor (6), source 0xCCCC xor destination 0xAAAA gives 0x6666, just as the fill table's
// 0xFF00 xor 0xAAAA gives 0x55AA. Entry 10 is GXinvert, which every engine path sends to the
// generic routines instead.
static const uint32_t wexlaCopyMinterms[16] = {
    0x00000000, 0x00008888, 0x00004444, 0x0000CCCC, 0x00002222,       0x0000AAAA,
    0x00006666, 0x0000EEEE, 0xFFFF1111, 0xFFFF9999, WEXLA_NO_MINTERM, 0xFFFFDDDD,
    0xFFFF3333, 0xFFFFBBBB, 0xFFFF7777, 0x0000FFFF};

// Must run before any engine fill or copy; otherwise those paths load a zero minterm.
void wexlaBuildRasterOps(void) {
    for (int alu = 0; alu < 16; alu++) {
        wexlaFGRasterOps[alu] = wexlaFillMinterms[alu];
        wexlaFBRasterOps[alu] = wexlaCopyMinterms[alu];
    }
}

// The limit counts status reads, not time: there is no pause between polls. A return of 0 means
// the engine is still busy, and every caller then abandons its operation without writing more
// registers.
Bool EngineIdleWait(wexlaScreenPrivPtr priv) {
    for (int i = 0; i < WEXLA_WAIT_LIMIT; i++)
        if ((wexlaRead(priv, kWexlaStatus + weitek::kStatus) & weitek::kStatusBusy) == 0)
            return 1;
    ErrorF(msgTimeout);
    return 0;
}

static inline uint32_t wexlaXY(int x, int y) {
    return weitek::packXY((uint32_t)x, (uint32_t)y);
}

/* ---- Clip ---- */

void wexlaSetClipRegions(BoxPtr boxes, int n, DrawablePtr pDraw) {
    // With no boxes the clip opens to the whole of video memory, not just the visible screen.
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    /* The engine has one clip rectangle: only the first box counts. */
    const BoxRec box = n > 0 ? boxes[0] : priv->screenBox;
    // On a timeout neither the registers nor priv->clipBox change, so the two stay in step.
    if (!EngineIdleWait(priv))
        return;
    // A copy of the engine's clip, which the monochrome path reads to restore the left edge after
    // narrowing it.
    priv->clipBox = box;
    wexlaWrite(priv, kWexlaEngine + weitek::kClipMin, wexlaXY(box.x1, box.y1));
    // The box is half-open and the registers take the last pixel: box (0,0)-(640,480) loads max
    // (639,479).
    wexlaWrite(priv, kWexlaEngine + weitek::kClipMax, wexlaXY(box.x2 - 1, box.y2 - 1));
}

/* ---- Engine fills and copies ---- */

static Bool wexlaFillSetup(wexlaScreenPrivPtr priv, Pixel fg, int alu, uint32_t planemask) {
    // Minterm, plane mask and foreground are loaded once per call and serve every quad that
    // follows.
    if (!EngineIdleWait(priv))
        return 0;
    wexlaWrite(priv, kWexlaEngine + weitek::kRaster, wexlaFGRasterOps[alu]);
    wexlaWrite(priv, kWexlaEngine + weitek::kPlaneMask, planemask);
    wexlaWrite(priv, kWexlaForeground, (uint32_t)fg);
    return 1;
}

// The two vertices are the box corners exactly as given, right and bottom edges included. They
// must both be written before the read of the quad command register.
static Bool wexlaQuad(wexlaScreenPrivPtr priv, int x1, int y1, int x2, int y2) {
    if (!EngineIdleWait(priv))
        return 0;
    wexlaWrite(priv, kWexlaCoords + weitek::kRectVertex, wexlaXY(x1, y1));
    wexlaWrite(priv, kWexlaCoords + weitek::kRectVertex, wexlaXY(x2, y2));
    (void)wexlaRead(priv, kWexlaEngine + weitek::kQuadCommand);
    return 1;
}

void wexlaDrawSolidRects(BoxPtr boxes, int n, Pixel fg, int alu, uint32_t planemask,
                         DrawablePtr pDraw) {
    // A negative result is an alu the engine does not take; the call then draws nothing.
    const int a = wexlaAlu(alu);
    if (a == GXinvert) {
        genDrawSolidRects(boxes, n, fg, alu, planemask, pDraw);
        return;
    }
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    // Nothing is waited for when there are no boxes. A timeout in any later quad drops the
    // remaining boxes.
    if (a < 0 || n <= 0 || !wexlaFillSetup(priv, fg, a, planemask))
        return;
    for (int i = 0; i < n; i++)
        if (!wexlaQuad(priv, boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2))
            return;
}

// Each span becomes a one-row quad: x=10, width 5 at row y gives corners (10,y) and (15,y+1).
void wexlaSolidFS(GCPtr pGC, DrawablePtr pDraw, DDXPointPtr points, int *widths, int n) {
    nfbGCPrivPtr gcPriv = NFB_GC_PRIV(pGC);
    const int a = wexlaAlu(gcPriv->alu);
    if (a == GXinvert) {
        genSolidFS(pGC, pDraw, points, widths, n);
        return;
    }
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    if (a < 0 || n <= 0 || !wexlaFillSetup(priv, gcPriv->fgPixel, a, gcPriv->planemask))
        return;
    for (int i = 0; i < n; i++)
        if (!wexlaQuad(priv, points[i].x, points[i].y, points[i].x + widths[i], points[i].y + 1))
            return;
}

// Source and destination corners are loaded inclusive. Box (100,50)-(164,82) with source (0,0)
// gives w=64, h=32, source (0,0)-(63,31) and destination (100,50)-(163,81).
void wexlaCopyRect(BoxPtr box, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr pDraw) {
    const int a = wexlaAlu(alu);
    if (a == GXinvert) {
        genCopyRect(box, src, alu, planemask, pDraw);
        return;
    }
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    if (a < 0 || !EngineIdleWait(priv))
        return;
    const int w = box->x2 - box->x1, h = box->y2 - box->y1;
    wexlaWrite(priv, kWexlaCoords + weitek::kDevX0Y0, wexlaXY(src->x, src->y));
    wexlaWrite(priv, kWexlaCoords + weitek::kDevX1Y1, wexlaXY(src->x + w - 1, src->y + h - 1));
    wexlaWrite(priv, kWexlaCoords + weitek::kDevX2Y2, wexlaXY(box->x1, box->y1));
    wexlaWrite(priv, kWexlaCoords + weitek::kDevX3Y3, wexlaXY(box->x2 - 1, box->y2 - 1));
    // The minterm and plane mask go in only after a second idle wait; on a timeout the blit is
    // never started.
    if (!EngineIdleWait(priv))
        return;
    wexlaWrite(priv, kWexlaEngine + weitek::kRaster, wexlaFBRasterOps[a]);
    wexlaWrite(priv, kWexlaEngine + weitek::kPlaneMask, planemask);
    (void)wexlaRead(priv, kWexlaEngine + weitek::kBlitCommand);
}

/* ---- Processor paths ---- */

/* A pixel the frame buffer holds: inside the box of all video memory. The
 * layer hands clipped coordinates; anything else must not reach past the
 * memory. */
static inline Bool wexlaInMemory(const wexlaScreenPrivate *priv, int x, int y) {
    // The test is half-open, matching BoxRec: x2 and y2 lie outside.
    return x >= priv->screenBox.x1 && x < priv->screenBox.x2 && y >= priv->screenBox.y1 &&
           y < priv->screenBox.y2;
}

static inline uint8_t *wexlaPixel(const wexlaScreenPrivate *priv, int x, int y) {
    // One byte per pixel, rows pixBytes apart: x=3, y=2 with pixBytes 1024 is byte 2051.
    return priv->frameBuffer + (size_t)y * (size_t)priv->pixBytes + (size_t)x;
}

// The processor paths store whole bytes, so only a plain copy through the low eight plane bits
// qualifies; anything else goes to the generic routines.
static inline Bool wexlaPlainStore(int alu, uint32_t planemask) {
    return wexlaAlu(alu) == GXcopy && (planemask & 0xFF) == 0xFF;
}

void wexlaDrawPoints(DDXPointPtr points, int n, Pixel fg, int alu, uint32_t planemask,
                     DrawablePtr pDraw) {
    if (!wexlaPlainStore(alu, planemask)) {
        genDrawPoints(points, n, fg, alu, planemask, pDraw);
        return;
    }
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    // Earlier engine drawing must finish before the processor writes the same memory. Points
    // outside video memory are skipped one by one.
    if (!EngineIdleWait(priv))
        return;
    for (int i = 0; i < n; i++)
        if (wexlaInMemory(priv, points[i].x, points[i].y))
            *wexlaPixel(priv, points[i].x, points[i].y) = (uint8_t)fg;
}

// When axis is 1, y steps on every pixel and x only when e>0; otherwise the reverse. For example,
// axis 0 with e=-1, e1=2, e2=-4 moves only x first (e becomes 1), then both x and y (e becomes
// -3).
void wexlaSolidZeroSeg(GCPtr pGC, DrawablePtr pDraw, int signdx, int signdy, int axis, int x1,
                       int y1, int e, int e1, int e2, int len) {
    nfbGCPrivPtr gcPriv = NFB_GC_PRIV(pGC);
    if (!wexlaPlainStore(gcPriv->alu, gcPriv->planemask)) {
        genSolidZeroSeg(pGC, pDraw, signdx, signdy, axis, x1, y1, e, e1, e2, len);
        return;
    }
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    if (!EngineIdleWait(priv))
        return;
    const uint8_t fg = (uint8_t)gcPriv->fgPixel;
    int x = x1, y = y1;
    for (int i = 0; i < len; i++) {
        if (wexlaInMemory(priv, x, y))
            *wexlaPixel(priv, x, y) = fg;
        if (axis != 1 || e > 0)
            x += signdx;
        if (axis == 1 || e > 0)
            y += signdy;
        e += e <= 0 ? e1 : e2;
    }
}

/* A box wholly inside video memory, and not empty. */
static Bool wexlaBoxFits(const wexlaScreenPrivate *priv, const BoxRec *box) {
    // Both corners lying inside the rectangular memory box puts the whole box inside.
    return box->x1 < box->x2 && box->y1 < box->y2 && wexlaInMemory(priv, box->x1, box->y1) &&
           wexlaInMemory(priv, box->x2 - 1, box->y2 - 1);
}

// A stride of 0 means rows packed at the box's width. Boxes that do not fit are ignored, and dst
// is left untouched.
void wexlaReadImage(BoxPtr box, uint8_t *dst, int stride, DrawablePtr pDraw) {
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    if (!wexlaBoxFits(priv, box) || !EngineIdleWait(priv))
        return;
    const int row = box->x2 - box->x1;
    const int step = stride != 0 ? stride : row;
    for (int y = box->y1; y < box->y2; y++, dst += step)
        __builtin_memcpy(dst, wexlaPixel(priv, box->x1, y), (size_t)row);
}

void wexlaDrawImage(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                    DrawablePtr pDraw) {
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    const int a = wexlaAlu(alu);
    // Only the low eight plane bits matter for byte pixels.
    const uint8_t m = (uint8_t)planemask;
    if (a < 0 || !wexlaBoxFits(priv, box) || !EngineIdleWait(priv))
        return;
    // These cases leave every pixel as it is, so they return after the idle wait without touching
    // memory.
    if (m == 0 || a == GXnoop)
        return;
    const int row = box->x2 - box->x1;
    const int step = stride != 0 ? stride : row;
    for (int y = box->y1; y < box->y2; y++, pixels += step) {
        uint8_t *d = wexlaPixel(priv, box->x1, y);
        if (m == 0xFF && a == GXcopy) {
            int i = 0;
            // A row of 10 takes two 4-byte copies and then two single bytes.
            for (; i + 4 <= row; i += 4)
                __builtin_memcpy(d + i, pixels + i, 4);
            for (; i < row; i++)
                d[i] = pixels[i];
        } else if (m == 0xFF && (a == GXclear || a == GXset)) {
            __builtin_memset(d, a == GXset ? 0xFF : 0, (size_t)row);
        } else if (m == 0xFF) {
            for (int i = 0; i < row; i++)
                d[i] = (uint8_t)xApplyAlu(a, pixels[i], d[i]);
        } else {
            for (int i = 0; i < row; i++)
                d[i] = (uint8_t)xMergeAlu(a, pixels[i], d[i], m);
        }
    }
}
