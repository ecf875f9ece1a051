/*
 * hobra: the engine's box, span and line operations: screen-to-screen
 * copies, points, solid boxes, solid spans, zero-width segments, and tiling
 * through the TileArea (the tile drawn once off screen, then copied).
 */
#include "hobra.h"

static inline uint16_t hobraPos(int v) {
    return (uint16_t)(v & ibm::kPosMask);
}

static inline uint16_t hobraFillMix(int alu) {
    return (uint16_t)(ibm::kMixOfAlu[alu & 0xF] | ibm::kMixSrcFg);
}

// Copies the box from the screen point `src` to the box `dst`. The blit starts in a corner chosen
// by the overlap. For example, a 10-pixel-wide copy from x=0 to x=5 starts at sx=9 and dx=14 and
// walks left. This way every source pixel is read before the copy writes over it.
void hobraCopyRect(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr) {
    int w = dst->x2 - dst->x1, h = dst->y2 - dst->y1;
    /* An empty box would reach the engine as 2047 once less one is masked. */
    if (w <= 0 || h <= 0)
        return;
    int sx = src->x, sy = src->y, dx = dst->x1, dy = dst->y1;
    uint16_t cmd = ibm::kBlitRect;
    /* Overlapping source and destination: walk away from the overlap. */
    if (dx > sx) {
        sx += w - 1;
        dx += w - 1;
        // With the increment bit clear, the engine steps X downward from the right-hand edge that
        // was just set.
        cmd &= (uint16_t)~ibm::kCmdIncX;
    }
    if (dy > sy) {
        sy += h - 1;
        dy += h - 1;
        cmd &= (uint16_t)~ibm::kCmdIncY;
    }
    // The eleven writes are split over two FIFO waits, 6 then 5, so neither wait asks for more
    // room than one batch needs.
    FifoSpaceWait(6);
    outw(hobra::kMultiFunction, ibm::kPixCtlForeground);
    outw(hobra::kReadMask, (uint16_t)planemask);
    outw(hobra::kWriteMask, (uint16_t)planemask);
    // The source is screen memory, not the foreground colour, so the alu mixes the copied pixels
    // into the destination.
    outw(hobra::kFgMix, (uint16_t)(ibm::kMixOfAlu[alu & 0xF] | ibm::kMixSrcMemory));
    outw(hobra::kCurX, hobraPos(sx));
    outw(hobra::kCurY, hobraPos(sy));
    FifoSpaceWait(5);
    outw(hobra::kDestX, hobraPos(dx));
    outw(hobra::kDestY, hobraPos(dy));
    outw(hobra::kMajorAxis, (uint16_t)((w - 1) & ibm::kPosMask));
    outw(hobra::kMultiFunction, hobraHeight(h));
    outw(ibm::kCommand, cmd);
}

// Each point is a stroke with major axis 0, which draws a single pixel. Colour, mix and masks go
// out once, so each point costs only three writes.
void hobraDrawPoints(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                     DrawablePtr) {
    FifoSpaceWait(6);
    outw(hobra::kMultiFunction, ibm::kPixCtlForeground);
    outw(hobra::kFgMix, hobraFillMix(alu));
    outw(hobra::kFgColour, (uint16_t)fg);
    outw(hobra::kWriteMask, (uint16_t)planemask);
    outw(hobra::kReadMask, ALL_PLANES);
    outw(hobra::kMajorAxis, 0);
    for (int i = 0; i < count; i++) {
        FifoSpaceWait(3);
        outw(hobra::kCurX, hobraPos(points[i].x));
        outw(hobra::kCurY, hobraPos(points[i].y));
        outw(ibm::kCommand, ibm::kStroke);
    }
}

/* One box with the fill set up beforehand: the values go whole, unmasked,
 * behind a wait on the status the block routines read. */
void hobraBlamOutBox(int x, int y, int widthLess1, int heightLess1) {
    while (ioIn16(hobra::kStatus2) & ibm::statusFifoShort(5))
        ;
    outw(hobra::kCurX, (uint16_t)x);
    outw(hobra::kCurY, (uint16_t)y);
    outw(hobra::kMajorAxis, (uint16_t)widthLess1);
    outw(hobra::kMultiFunction, (uint16_t)heightLess1);
    outw(ibm::kCommand, hobra::kFillColumns);
}

/* Foreground colour, mix and masks of a solid fill. */
static void hobraSolidSetup(Pixel fg, int alu, uint32_t planemask) {
    FifoSpaceWait(5);
    outw(hobra::kMultiFunction, ibm::kPixCtlForeground);
    outw(hobra::kFgMix, hobraFillMix(alu));
    outw(hobra::kFgColour, (uint16_t)fg);
    outw(hobra::kWriteMask, (uint16_t)planemask);
    outw(hobra::kReadMask, ALL_PLANES);
}

// Boxes with no area are skipped. The others go to hobraBlamOutBox with extents less one and
// unmasked, so each box must already lie in the engine's coordinate range.
void hobraDrawSolidRects(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                         DrawablePtr) {
    hobraSolidSetup(fg, alu, planemask);
    for (int i = 0; i < count; i++) {
        int w = boxes[i].x2 - boxes[i].x1, h = boxes[i].y2 - boxes[i].y1;
        if (w <= 0 || h <= 0)
            continue;
        hobraBlamOutBox(boxes[i].x1, boxes[i].y1, w - 1, h - 1);
    }
}

// Makes four register writes with no wait of its own, so the caller must already have made room
// for them in the FIFO.
static void hobraSpan(DDXPointPtr start, int width) {
    outw(hobra::kMajorAxis, (uint16_t)((width - 1) & ibm::kPosMask));
    outw(hobra::kCurX, hobraPos(start->x));
    outw(hobra::kCurY, hobraPos(start->y));
    outw(ibm::kCommand, ibm::kStroke);
}

/* The next span from `i` on with pixels to draw, or `count`. A zero width
 * would reach the engine as 2047 once less one is masked. */
static int hobraNextSpan(const int *widths, int i, int count) {
    while (i < count && widths[i] <= 0)
        i++;
    return i;
}

// Spans are sent in pairs behind one wait of kFifoDepth, and a lone last span gets a wait of 4.
// For example, widths {3,0,5,2} give i=0 and j=2, which are drawn together. Next, i=3 and j=4,
// which equals count, so span 3 is drawn alone.
void hobraSolidFS(GCPtr pGC, DrawablePtr, DDXPointPtr starts, int *widths, int count) {
    nfbGCPrivPtr gc = NFB_GC_PRIV(pGC);
    hobraSolidSetup(gc->fgPixel, gc->alu, gc->planemask);
    int i = hobraNextSpan(widths, 0, count);
    while (i < count) {
        int j = hobraNextSpan(widths, i + 1, count);
        if (j == count) {
            FifoSpaceWait(4);
            hobraSpan(&starts[i], widths[i]);
            return;
        }
        FifoSpaceWait(ibm::kFifoDepth);
        hobraSpan(&starts[i], widths[i]);
        hobraSpan(&starts[j], widths[j]);
        i = hobraNextSpan(widths, j + 1, count);
    }
}

void hobraFillZeroSeg(GCPtr pGC, DrawablePtr pDraw, int signdx, int signdy, int axis, int x1,
                      int y1, int e, int e1, int e2, int len) {
    /* A segment whose terms the error registers cannot hold goes to the
     * frame-buffer layer. */
    if (!ibm::lineTermsFit(e, e1, e2)) {
        genSolidZeroSeg(pGC, pDraw, signdx, signdy, axis, x1, y1, e, e1, e2, len);
        return;
    }
    // The length test comes after the fit test, so a segment the registers cannot hold goes to
    // genSolidZeroSeg whatever its length.
    if (len <= 0)
        return;
    nfbGCPrivPtr gc = NFB_GC_PRIV(pGC);
    // axis 0 selects the X-major line command. Each positive sign then sets the increment bit for
    // that direction.
    uint16_t cmd = axis == 0 ? ibm::kLineXMajor : ibm::kLineYMajor;
    if (signdx > 0)
        cmd |= ibm::kCmdIncX;
    if (signdy > 0)
        cmd |= ibm::kCmdIncY;
    FifoSpaceWait(ibm::kFifoDepth);
    outw(hobra::kWriteMask, (uint16_t)gc->planemask);
    outw(hobra::kReadMask, ALL_PLANES);
    outw(hobra::kMultiFunction, ibm::kPixCtlForeground);
    outw(hobra::kErrorTerm, (uint16_t)e);
    outw(hobra::kAxialStep, (uint16_t)e1);
    outw(hobra::kDiagonalStep, (uint16_t)e2);
    outw(hobra::kFgMix, hobraFillMix(gc->alu));
    outw(hobra::kFgColour, (uint16_t)gc->fgPixel);
    // Position, length and command go behind a second wait of 4, after the first full-FIFO batch
    // of eight set-up writes.
    FifoSpaceWait(4);
    outw(hobra::kMajorAxis, (uint16_t)(len & ibm::kPosMask));
    outw(hobra::kCurX, hobraPos(x1));
    outw(hobra::kCurY, hobraPos(y1));
    outw(ibm::kCommand, cmd);
}

/* ---- tiles ---- */

static int hobraReplicableAlu(int alu) {
    // For these four alus the result ignores the old destination pixel. Pixels already drawn into
    // a box can therefore be replicated across the rest of it and give the same picture.
    return alu == GXclear || alu == GXcopy || alu == GXcopyInverted || alu == GXset;
}

/* (v - origin) mod size, in 0 to size - 1. */
static int hobraPhase(int v, int origin, int size) {
    // C's % keeps the sign of v - origin. For example, v=3, origin=10, size=8 gives -7, and -7 + 8
    // = 1.
    int r = (v - origin) % size;
    return r < 0 ? r + size : r;
}

static void hobraCopyPart(int x1, int y1, int x2, int y2, DDXPointPtr src, int alu,
                          uint32_t planemask, DrawablePtr pDraw) {
    BoxRec b;
    b.x1 = (int16_t)x1;
    b.y1 = (int16_t)y1;
    b.x2 = (int16_t)x2;
    b.y2 = (int16_t)y2;
    hobraCopyRect(&b, src, alu, planemask, pDraw);
}

/* One band: columns of repW pixels from x1, each copied from the source. */
void hobraTileAreaSlowXExpand(BoxPtr box, DDXPointPtr src, int repW, int alu, uint32_t planemask,
                              DrawablePtr pDraw) {
    // For example, x1=0, x2=25 and repW=10 copy columns 0–10 and 10–20, then the 5-pixel remainder
    // 20–25.
    int x = box->x1;
    for (; x + repW <= box->x2; x += repW)
        hobraCopyPart(x, box->y1, x + repW, box->y2, src, alu, planemask, pDraw);
    if (x < box->x2)
        hobraCopyPart(x, box->y1, box->x2, box->y2, src, alu, planemask, pDraw);
}

/* Bands of repH lines from y1; every band and column starts in the tile's
 * phase, since repW and repH are whole tiles. */
void hobraTileAreaSlow(BoxPtr box, DDXPointPtr src, int repH, int repW, int alu, uint32_t planemask,
                       DrawablePtr pDraw) {
    BoxRec band = *box;
    int y = box->y1;
    for (; y + repH <= box->y2; y += repH) {
        band.y1 = (int16_t)y;
        band.y2 = (int16_t)(y + repH);
        hobraTileAreaSlowXExpand(&band, src, repW, alu, planemask, pDraw);
    }
    if (y < box->y2) {
        band.y1 = (int16_t)y;
        band.y2 = box->y2;
        hobraTileAreaSlowXExpand(&band, src, repW, alu, planemask, pDraw);
    }
}

void hobraTileRects(BoxPtr boxes, int count, uint8_t *tile, int tileStride, int tileWidth,
                    int tileHeight, DDXPointPtr patOrg, int alu, uint32_t planemask,
                    DrawablePtr pDraw) {
    hobraScreenPrivPtr priv = HOBRA_PRIV(pDraw->pScreen);
    const hobraRect *area = &priv->tileArea;
    // This counts how many whole tiles fit across the TileArea. A zero tile size gives 0, which
    // the next test sends to the fallback.
    uint32_t cols = tileWidth > 0 ? (uint32_t)area->width / (uint32_t)tileWidth : 0;
    uint32_t rows = tileHeight > 0 ? (uint32_t)area->height / (uint32_t)tileHeight : 0;
    // The TileArea is used only when it holds at least two tiles each way. A single box with a
    // replicable alu goes to genTileRects.
    if (cols < 2 || rows < 2 || (count < 2 && hobraReplicableAlu(alu))) {
        genTileRects(boxes, count, tile, tileStride, tileWidth, tileHeight, patOrg, alu, planemask,
                     pDraw);
        return;
    }
    // repW and repH are one tile short of the area. A source offset of up to tileWidth - 1 plus
    // repW then still fits: with an area 64 wide and 8-pixel tiles, 7 + 56 = 63.
    int repW = (int)(cols - 1) * tileWidth, repH = (int)(rows - 1) * tileHeight;

    BoxRec cell;
    cell.x1 = (int16_t)area->x;
    cell.y1 = (int16_t)area->y;
    cell.x2 = (int16_t)(area->x + tileWidth);
    cell.y2 = (int16_t)(area->y + tileHeight);
    BoxRec clip;
    // The clip opens to the full drawing space so the off-screen tile and its copies are not cut
    // by the current clip. It is restored before any box is drawn.
    hobraOpenScissors(priv, &clip);
    hobraDrawImage(&cell, tile, tileStride, GXcopy, ~0u, pDraw);

    int maxW = 0, maxH = 0;
    for (int i = 0; i < count; i++) {
        int w = boxes[i].x2 - boxes[i].x1, h = boxes[i].y2 - boxes[i].y1;
        maxW = w > maxW ? w : maxW;
        maxH = h > maxH ? h : maxH;
    }
    BoxRec staged = cell;
    // The staged area reaches the widest box plus one tile, to allow for the phase, but never past
    // the TileArea.
    staged.x2 =
        (int16_t)(area->x + (maxW + tileWidth < area->width ? maxW + tileWidth : area->width));
    staged.y2 =
        (int16_t)(area->y + (maxH + tileHeight < area->height ? maxH + tileHeight : area->height));
    nfbReplicateArea(&staged, tileWidth, tileHeight, ~0u, pDraw);
    hobraCloseScissors(priv, &clip);

    for (int i = 0; i < count; i++) {
        BoxPtr b = &boxes[i];
        int w = b->x2 - b->x1, h = b->y2 - b->y1;
        if (w <= 0 || h <= 0)
            continue;
        DDXPointRec src;
        // Each box reads the staged copy starting at the box corner's phase in the pattern. Every
        // box is then aligned to patOrg, whatever its position.
        src.x = (int16_t)(area->x + hobraPhase(b->x1, patOrg->x, tileWidth));
        src.y = (int16_t)(area->y + hobraPhase(b->y1, patOrg->y, tileHeight));
        // A box smaller than the staged block each way is done in one copy.
        if (w < repW && h < repH) {
            hobraCopyRect(b, &src, alu, planemask, pDraw);
        } else if (hobraReplicableAlu(alu)) {
            hobraCopyPart(b->x1, b->y1, b->x1 + (w < repW ? w : repW),
                          b->y1 + (h < repH ? h : repH), &src, alu, planemask, pDraw);
            nfbReplicateArea(b, repW, repH, planemask, pDraw);
        } else {
            // Other alus depend on the destination, so every band and column is copied from the
            // staged tile itself.
            hobraTileAreaSlow(b, &src, repH, repW, alu, planemask, pDraw);
        }
    }
}
